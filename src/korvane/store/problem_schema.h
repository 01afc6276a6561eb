#pragma once

// The problem database "DBtavimo" in one place: its tables, their fields, and the SQL
// definition statements that create an empty one.
//
// temazu, one row per theme diagram (a problem or a heading of the problem book):
//   MNB  INTEGER    the diagram's number; the primary index (unique, ascending). The
//                   theme list's "order by MNB" is a live, editable result only because
//                   this index leads with MNB.
//   CMT  CHAR(120)  the title. Titles of real books run to about 60 Japanese characters,
//                   which code page 932 stores in two bytes each.
//   EXP  MEMO       the commentary: free text of any length.
// tejun, the stored moves (set-up stones and the tree of sequences), in natural order:
//   TNB, MNB, TES, COL, PST, BFR, BTO  INTEGER, read and written by position;
//   CMT  MEMO       the row's comment. Comments run to a few hundred characters, more
//                   than the 250 bytes of the longest CHAR field.
//   No primary index: appends must come last in the natural order (a table with a
//   primary index reuses deleted slots), which the sequence tree relies on. The
//   secondary index ByMNB serves "Where MNB = :MNB" without a scan of the whole book.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

inline constexpr char kProblemDatabase[] = "DBtavimo";

// The set-up run of a theme diagram: its first row's BTO, and its last row's BFR (the
// root node of the sequence tree).
inline constexpr int32_t kSetupStart = 9999;
inline constexpr int32_t kRootNode = 1;
inline constexpr char kThemeTable[] = "temazu";
inline constexpr char kMoveTable[] = "tejun";

// The definition statements of an empty problem database, in order.
const std::vector<std::string>& ProblemSchemaStatements();

// Creates the directory (if missing) and the empty tables in it. Raises the engine's
// errors (an existing table: KURA_TABLEEXISTS).
void CreateProblemDatabase(const std::string& directory);

}  // namespace korvane
