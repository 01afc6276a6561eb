#pragma once

// One theme diagram of the problem book as plain data: its temazu row and its tejun rows
// in the table's natural order, text in UTF-8 (the tables hold code page 932; the book
// database converts). The SGF mapping makes and reads it; the book database stores and
// loads it.
//
// The rows form the sequence tree that problem_schema.h describes: a set-up run (TES 0,
// first row BTO kSetupStart, last row BFR 1), then sequences, each a run of rows from a
// row with BTO n (the node it starts from) to a row with BFR m (the node it ends in,
// numbered 2, 3, ... in writing order by the mapping), COL negated on the first row of a
// wrong sequence.

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/board/stone_colour.h"
#include "korvane/store/problem_schema.h"

namespace korvane {


struct TMoveRow {
  int32_t TNB = 0;
  int32_t TES = 0;
  int32_t COL = 0;
  int32_t PST = 0;
  int32_t BFR = 0;
  int32_t BTO = 0;
  std::string CMT;  // empty: no comment (NULL in the table)

  bool operator==(const TMoveRow&) const = default;
};

struct TThemeDiagram {
  int32_t MNB = 0;
  std::string Title;       // CMT of temazu
  std::string Commentary;  // EXP of temazu; empty: NULL
  std::vector<TMoveRow> Rows;

  // The sequences among the rows (the set-up run not counted).
  int SequenceCount() const;
};

}  // namespace korvane
