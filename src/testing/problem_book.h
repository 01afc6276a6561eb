#pragma once

// A problem book made in a test: an empty problem database created as the tools create
// one, then theme diagrams and their sequence rows written through SQL, as another
// program writing the tables would.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One tejun row; TNB and MNB are given by AddRows.
struct TMoveRow {
  int32_t TES, COL, PST, BFR, BTO;
};

// A tejun row as stored.
struct TStoredRow {
  int32_t TNB, TES, COL, PST, BFR, BTO;
  bool operator==(const TStoredRow&) const = default;
};

// The first thing the author check (tree_check.h) finds wrong with the rows of one theme
// diagram (in natural order), in English, or empty text when nothing is.
std::string TreeFault(const std::vector<TStoredRow>& rows);

class TProblemBook {
public:
  // Creates the problem database in `directory` (which need not exist).
  explicit TProblemBook(std::string directory);

  const std::string& Directory() const { return FDirectory; }

  // A temazu row; title and commentary are UTF-8 and stored in the tables' code page.
  void AddTheme(int32_t mnb, const std::string& title, const std::string& commentary = {});
  // Appends rows of theme diagram mnb, numbered TNB 1, 2, ... from `firstTNB`.
  void AddRows(int32_t mnb, const std::vector<TMoveRow>& rows, int32_t firstTNB = 1);
  // The tejun rows of theme diagram mnb in the table's natural order.
  std::vector<TStoredRow> Rows(int32_t mnb) const;
  // The MNB of every temazu row, in order of MNB.
  std::vector<int32_t> Themes() const;
  // Runs one SQL statement with positional values for its parameters.
  void Exec(const std::string& sql, const std::vector<int64_t>& numbers, const std::vector<std::string>& texts = {});

private:
  std::string FDirectory;
};

// The small book the trainer's controller and window tests play. Points are given as
// (column, row) from the top left, point = 19 * column + row + 1.
//   1000 "■第一章"  a top heading
//   1100 "■基本"    a middle heading with the problems 1101 and 1102
//   1101 "隅の石"   commentary "黒から打って白を取る問題です。"
//     set-up (TNB 1-4): black (1,0), white (0,0), white (5,5), black (6,6)       node 1
//     TNB 5-7   correct 1 -> 2: black (0,1) taking (0,0), white (3,3), black (4,4)
//     TNB 8-9   wrong   1 -> 3: black (2,2) (COL -1), white (0,1)
//     TNB 10    1 -> 4: white (10,10), a first move for White to play
//     TNB 11    correct 2 -> 5: white (7,7)
//     TNB 12    wrong   2 -> 6: white (8,8) (COL -2)
//     TNB 13    5 -> 7: black (9,9), the only continuation of node 5
//   1102 "石一つ"   a set-up of one black stone (3,3) and no sequences
//   1200 "■空の項目" a middle heading without problems
//   2000 "第二章"   a top heading outside the table of contents
void AddTrainingBook(TProblemBook& book);

}  // namespace testing_support
