#pragma once

// The author check of a whole problem book: the rows of every theme diagram of a range
// checked as tree_check.h describes.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/store/tree_check.h"

namespace korvane {

struct TBookCheck {
  int32_t Problems = 0;                // theme diagrams checked (headings not counted)
  std::vector<TTreeFinding> Findings;  // by problem number, then as CheckTree orders them
};

// The tejun rows of each of `problems` (each problem's in natural order), read in one
// pass over the table. Raises the engine's errors when the table cannot be read.
std::unordered_map<int32_t, std::vector<TCheckRow>> ReadCheckRows(const std::string& directory,
                                                                  const std::vector<int32_t>& problems);

// Checks the problems numbered `from` to `to` (both included) of the book in
// `directory`: every temazu row in the range but the headings (numbers that are
// multiples of 100, which hold no rows), with its tejun rows in natural order. Only the
// rows' numbers are read (not their comments). Raises EBookError when the directory
// holds no problem database, and the engine's errors when the tables cannot be read;
// nothing is written.
TBookCheck CheckBook(const std::string& directory, int32_t from, int32_t to);

}  // namespace korvane
