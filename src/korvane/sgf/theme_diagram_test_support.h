#pragma once

// Checks on theme diagrams for the SGF tests, written from the rules of the sequence
// tree and not from the mapping's code.

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "korvane/sgf/board_point.h"
#include "korvane/sgf/theme_diagram.h"

namespace korvane::testing_sgf {

// The rules the rows break, one line each; empty when they form a sequence tree:
// TNB is the position; the rows begin with the one set-up run (TES 0, first row BTO 9999
// and the only one, last row BFR 1); every later row belongs to a sequence of
// consecutive rows from a row with BTO n to a row with BFR m, where n is the root or the
// end of an earlier sequence, m is the smallest number not used before, TES counts on
// from n's depth, and only the first row's COL may be negated.
inline std::string TreeRuleViolations(const TThemeDiagram& diagram) {
  std::string out;
  const auto& rows = diagram.Rows;
  auto bad = [&](std::size_t i, const std::string& what) { out += "row " + std::to_string(i + 1) + ": " + what + "\n"; };
  int setupStarts = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].TNB != static_cast<int32_t>(i) + 1) bad(i, "TNB " + std::to_string(rows[i].TNB));
    if (rows[i].TES == 0 && rows[i].BTO == kSetupStart) ++setupStarts;
  }
  if (setupStarts != 1) out += std::to_string(setupStarts) + " set-up starts\n";
  std::size_t i = 0;
  for (; i < rows.size(); ++i) {
    const TMoveRow& row = rows[i];
    if (row.TES != 0 || (row.COL != kBlack && row.COL != kWhite)) bad(i, "not a set-up stone");
    if (row.BTO != (i == 0 ? kSetupStart : 0)) bad(i, "set-up BTO " + std::to_string(row.BTO));
    if (row.BFR != 0) {
      if (row.BFR != kRootNode) bad(i, "set-up BFR " + std::to_string(row.BFR));
      break;
    }
  }
  if (i == rows.size()) return out + "no end of the set-up run\n";
  std::map<int32_t, int32_t> depth{{kRootNode, 0}};
  std::set<int32_t> used{kRootNode};
  for (++i; i < rows.size();) {
    const std::size_t first = i;
    const int32_t start = rows[first].BTO;
    if (depth.count(start) == 0) bad(first, "starts from node " + std::to_string(start) + ", not reached before");
    const int32_t from = depth.count(start) != 0 ? depth[start] : 0;
    for (;; ++i) {
      if (i == rows.size()) return out + "sequence from row " + std::to_string(first + 1) + " has no end\n";
      const TMoveRow& row = rows[i];
      if (row.TES != from + static_cast<int32_t>(i - first) + 1) bad(i, "TES " + std::to_string(row.TES));
      const int32_t colour = i == first ? std::abs(row.COL) : row.COL;
      if (colour != kBlack && colour != kWhite) bad(i, "COL " + std::to_string(row.COL));
      if (i > first && row.BTO != 0) bad(i, "BTO inside a sequence");
      if (row.BFR != 0) {
        int32_t smallest = 1;
        while (used.count(smallest) != 0) ++smallest;
        if (row.BFR != smallest) bad(i, "BFR " + std::to_string(row.BFR) + ", not " + std::to_string(smallest));
        used.insert(row.BFR);
        depth[row.BFR] = row.TES;
        ++i;
        break;
      }
    }
  }
  return out;
}

// Each sequence's first move and verdict in row order: "ca+ cb-".
inline std::string SequenceVerdicts(const TThemeDiagram& diagram) {
  std::string out;
  for (const TMoveRow& row : diagram.Rows) {
    if (row.BTO == 0 || row.BTO == kSetupStart) continue;
    if (!out.empty()) out += ' ';
    out += TBoardPoint::FromNumber(row.PST)->SgfText() + (row.COL > 0 ? "+" : "-");
  }
  return out;
}

}  // namespace korvane::testing_sgf
