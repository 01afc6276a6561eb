#include "korvane/store/tree_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "korvane/board/board_model.h"
#include "korvane/store/problem_schema.h"

namespace korvane {

// Failures show findings as the listing does.
void PrintTo(const TTreeFinding& finding, std::ostream* out) { *out << FindingLine(finding, true); }

namespace {

constexpr int32_t Pt(int32_t column, int32_t row) { return kBoardLines * column + row + 1; }
constexpr int32_t B = kBlack;
constexpr int32_t W = kWhite;
constexpr int32_t S = kSetupStart;
constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();

// A row; TNB 0 stands for its position.
struct R {
  int32_t TES, COL, PST, BFR = 0, BTO = 0, TNB = 0;
};

std::vector<TCheckRow> Rows(const std::vector<R>& rows) {
  std::vector<TCheckRow> out;
  for (const R& r : rows) {
    const int32_t position = static_cast<int32_t>(out.size()) + 1;
    out.push_back({r.TNB == 0 ? position : r.TNB, r.TES, r.COL, r.PST, r.BFR, r.BTO});
  }
  return out;
}

std::vector<R> Join(std::vector<R> a, const std::vector<R>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A ko on the right: white's lone stone on X has its last liberty on Y, where black's
// stone would stand alone among white stones. Top left, a white stone in the corner.
constexpr int32_t X = Pt(11, 11);
constexpr int32_t Y = Pt(12, 11);
const std::vector<R> kSetup = {
    {0, B, Pt(1, 0), 0, S}, {0, W, Pt(0, 0)},  {0, B, Pt(11, 10)}, {0, B, Pt(10, 11)},  {0, B, Pt(11, 12)},
    {0, W, X},              {0, W, Pt(12, 10)}, {0, W, Pt(13, 11)}, {0, W, Pt(12, 12), 1}};
// One correct move from the root, far from everything: a tree that is whole.
const std::vector<R> kAnswer = {{1, B, Pt(9, 9), 2, 1}};

// A tree with every shape the checks must accept: a ko taken and retaken after an
// exchange elsewhere, a capture whose point a later move of the line fills, a wrong
// sequence, continuations of inner nodes, a node continued from later in the rows.
const std::vector<R> kCleanTree = Join(kSetup, {
    {1, B, Y, 0, 1}, {2, W, Pt(3, 3)}, {3, B, Pt(4, 4)}, {4, W, X, 2},      // 10-13: 1 -> 2
    {1, -B, Pt(0, 1), 0, 1}, {2, W, Pt(5, 5)}, {3, B, Pt(0, 0), 3},         // 14-16: wrong, 1 -> 3
    {5, B, Pt(6, 6), 4, 2},                                                  // 17: 2 -> 4
    {4, W, Pt(7, 7), 0, 3}, {5, B, Pt(8, 8), 5},                             // 18-19: 3 -> 5
    {1, W, Pt(15, 15), 6, 1},                                                // 20: white's first move
});

// `count` first moves of `colour` from the root on the bottom line, ending in nodes
// from `firstNode` on.
std::vector<R> FirstMoves(int32_t colour, int32_t count, int32_t column, int32_t firstNode) {
  std::vector<R> rows;
  for (int32_t k = 0; k < count; ++k) rows.push_back({1, colour, Pt(column + k, 18), firstNode + k, 1});
  return rows;
}

TEST(TreeCheck, AWholeTreeHasNoFindings) {
  EXPECT_EQ(CheckTree(1101, Rows(kCleanTree)), std::vector<TTreeFinding>{});
  EXPECT_EQ(CheckTree(1101, Rows(Join(kSetup, kAnswer))), std::vector<TTreeFinding>{});
  // A snapback is no ko: black's capturing stone joins a stone in atari, and white takes
  // both back at once.
  EXPECT_EQ(CheckTree(1101, Rows({{0, W, Pt(18, 18), 0, S}, {0, B, Pt(17, 18)}, {0, B, Pt(18, 16)}, {0, W, Pt(17, 17)},
                                  {0, W, Pt(17, 16)}, {0, W, Pt(18, 15), 1},
                                  {1, B, Pt(18, 17), 0, 1}, {2, W, Pt(18, 18), 2}})),
            std::vector<TTreeFinding>{});
  // The trainer lists the root's continuations of one side at a time.
  EXPECT_EQ(CheckTree(1101, Rows(Join(Join(kSetup, FirstMoves(B, 10, 0, 2)), FirstMoves(W, 10, 0, 12)))),
            std::vector<TTreeFinding>{});
}

struct TFaultCase {
  const char* Name;
  std::vector<R> Rows;
  std::vector<std::pair<TFindingKind, int32_t>> Expected;  // kind and row, in listing order
  const char* Japanese;  // in the first finding's text
  const char* English;
};

std::vector<TFaultCase> FaultCases() {
  using K = TFindingKind;
  return {
      // ---- The set-up ----
      {"no rows", {}, {{K::SetupMissing, 0}, {K::NoCorrectAnswer, 0}}, "行が一つもありません", "no rows"},
      {"no set-up run", {{1, B, Pt(9, 9), 2, 1}}, {{K::SetupMissing, 1}}, "配置の始まり", "does not begin the set-up"},
      {"a set-up run without its last row",
       {{0, B, Pt(1, 0), 0, S}, {0, W, Pt(0, 0)}, {1, B, Pt(9, 9), 2, 1}},
       {{K::SetupMissing, 1}}, "最後の行（BFR 1）", "no last row (BFR 1)"},
      {"a set-up run ending in node 2", {{0, B, Pt(1, 0), 2, S}, {1, B, Pt(9, 9), 3, 1}},
       {{K::SetupMissing, 1}}, "BFR が 2 です", "ends in node 2 (BFR)"},
      {"a second set-up run", Join(Join(kSetup, kAnswer), {{0, B, Pt(15, 15), 1, S}}),
       {{K::SetupTwice, 11}}, "配置（BTO 9999）", "set-up run (BTO 9999)"},
      {"a set-up stone on a set-up stone",
       {{0, B, Pt(1, 0), 0, S}, {0, W, Pt(0, 0)}, {0, B, Pt(1, 0), 1}, {1, B, Pt(9, 9), 2, 1}},
       {{K::SetupOccupied, 3}}, "PST 20 の点には TNB 1 の配置石", "PST 20, which the set-up stone of TNB 1"},
      {"a set-up stone captured by a later one",
       {{0, W, Pt(0, 0), 0, S}, {0, B, Pt(1, 0)}, {0, B, Pt(0, 1), 1}, {1, B, Pt(9, 9), 2, 1}},
       {{K::SetupNoLiberty, 1}}, "PST 1 にダメがありません（TNB 3 の配置石で取られます）",
       "PST 1 has no liberty: the set-up stone of TNB 3 captures it"},
      {"a set-up group left without a liberty",
       {{0, B, Pt(2, 0), 0, S}, {0, B, Pt(1, 1)}, {0, B, Pt(0, 2)}, {0, W, Pt(0, 0)}, {0, W, Pt(0, 1)},
        {0, W, Pt(1, 0), 1}, {1, B, Pt(9, 9), 2, 1}},
       {{K::SetupNoLiberty, 4}}, "配置石 PST 1 の石群", "group of the set-up stone on PST 1"},
      // ---- Moves ----
      {"a move on a stone that was not captured",
       Join(kSetup, {{1, B, Pt(0, 2), 0, 1}, {2, W, Pt(5, 5)}, {3, B, Pt(0, 0), 2}}),
       {{K::Occupied, 12}}, "PST 1 には TNB 2 の石があります", "PST 1, where the stone of TNB 2 still stands"},
      {"a move on a stone of an earlier sequence",
       Join(kSetup, {{1, B, Pt(5, 5), 2, 1}, {2, W, Pt(5, 5), 3, 2}}),
       {{K::Occupied, 11}}, "PST 101 には TNB 10 の石", "PST 101, where the stone of TNB 10"},
      {"a suicide of two stones",
       {{0, B, Pt(2, 0), 0, S}, {0, B, Pt(1, 1)}, {0, B, Pt(0, 1)}, {0, W, Pt(0, 0), 1}, {1, W, Pt(1, 0), 2, 1}},
       {{K::Suicide, 5}}, "PST 20 は自殺手", "a suicide on PST 20"},
      {"a ko retaken at once", Join(kSetup, {{1, B, Y, 0, 1}, {2, W, X, 2}}),
       {{K::KoRecapture, 11}}, "PST 221 でコウをすぐに取り返しています（TNB 10", "PST 221 retakes the ko at once, right after TNB 10"},
      {"a ko retaken at once across sequences", Join(kSetup, {{1, B, Y, 2, 1}, {2, W, X, 3, 2}}),
       {{K::KoRecapture, 11}}, "コウ", "retakes the ko"},
      // ---- Row fields ----
      {"a point off the board", Join(kSetup, {{1, B, 0, 0, 1}, {2, W, 362, 2}}),
       {{K::BadPoint, 10}, {K::BadPoint, 11}}, "PST 0 は盤上の点ではありません", "PST 0 is not a point"},
      {"no colour", Join(kSetup, {{1, B, Pt(9, 9), 0, 1}, {2, 3, Pt(8, 8)}, {3, B, Pt(7, 7), 2}}),
       {{K::BadColour, 11}}, "COL 3 は石の色ではありません", "COL 3 is no colour"},
      {"a negated colour inside a sequence", Join(kSetup, {{1, B, Pt(9, 9), 0, 1}, {2, -W, Pt(8, 8), 2}}),
       {{K::BadColour, 11}}, "COL -2：", "COL -2: only the first row"},
      {"a negated set-up colour", {{0, -B, Pt(1, 0), 1, S}, {1, B, Pt(9, 9), 2, 1}},
       {{K::BadColour, 1}}, "COL -1", "COL -1: only the first row"},
      {"a negative end node", Join(kSetup, {{1, B, Pt(9, 9), -3, 1}}), {{K::BadNode, 10}},
       "BFR -3 はノード番号ではありません", "BFR -3 is no node number"},
      {"a negative start node", Join(Join(kSetup, kAnswer), {{1, B, Pt(8, 8), 3, -1}}), {{K::BadNode, 11}},
       "BTO -1", "BTO -1 is no node number"},
      {"one colour twice in a sequence", Join(kSetup, {{1, B, Pt(9, 9), 0, 1}, {2, B, Pt(8, 8), 2}}),
       {{K::ColourOrder, 11}}, "COL 1 は直前の手（TNB 10）と同じ色", "COL 1 is the colour of the move before it (TNB 10)"},
      {"a continuation of the colour that ended its node",
       Join(kSetup, {{1, B, Pt(9, 9), 2, 1}, {2, -B, Pt(8, 8), 3, 2}}),
       {{K::ColourOrder, 11}}, "TNB 10", "COL -1 is the colour of the move before it (TNB 10)"},
      {"a move number skipped", Join(kSetup, {{1, B, Pt(9, 9), 0, 1}, {3, W, Pt(8, 8), 2}}),
       {{K::MoveNumber, 11}}, "TES 3 は 2 のはずです", "TES 3, expected 2"},
      {"a first move numbered from the wrong node", Join(Join(kSetup, kAnswer), {{3, W, Pt(8, 8), 3, 2}}),
       {{K::MoveNumber, 11}}, "TES 3 は 2", "TES 3, expected 2"},
      {"a set-up stone with a move number", {{0, B, Pt(1, 0), 0, S}, {1, W, Pt(0, 0), 1}, {1, B, Pt(9, 9), 2, 1}},
       {{K::MoveNumber, 2}}, "TES 1 は 0", "TES 1, expected 0"},
      {"values no row should hold",
       Join(kSetup, {{kMost, kLeast, kLeast, 0, 1}, {kLeast, W, Pt(8, 8), 2}}),
       {{K::BadColour, 10}, {K::BadPoint, 10}, {K::MoveNumber, 10}, {K::MoveNumber, 11}, {K::NoCorrectAnswer, 0}},
       "COL -2147483648 は石の色ではありません", "COL -2147483648 is no colour"},
      // ---- The tree ----
      {"a sequence cut by the next one", Join(kSetup, {{1, B, Pt(9, 9), 0, 1}, {1, B, Pt(8, 8), 2, 1}}),
       {{K::SequenceOpen, 10}}, "最後の行（BFR）がありません", "has no last row (BFR)"},
      {"a sequence cut by the end of the rows", Join(Join(kSetup, kAnswer), {{2, W, Pt(8, 8), 0, 2}}),
       {{K::SequenceOpen, 11}}, "最後の行（BFR）", "no last row"},
      {"rows after a sequence's end", Join(Join(kSetup, kAnswer), {{2, W, Pt(8, 8)}, {3, B, Pt(7, 7), 3}}),
       {{K::RowOutsideSequence, 11}}, "どの手順にも属さない行", "a row of no sequence"},
      {"a start node nothing ends in", Join(Join(kSetup, kAnswer), {{2, W, Pt(8, 8), 3, 7}}),
       {{K::UnknownStartNode, 11}}, "ノード 7 で終わる手順がこれより前にありません", "starts from node 7, which no earlier"},
      {"a start node that only a later sequence ends in",
       Join(kSetup, {{2, W, Pt(8, 8), 4, 2}, {1, B, Pt(9, 9), 2, 1}, {3, B, Pt(7, 7), 5, 4}}),
       {{K::UnknownStartNode, 10}}, "ノード 2", "from node 2"},
      {"two sequences ending in one node", Join(Join(kSetup, kAnswer), {{1, B, Pt(8, 8), 2, 1}}),
       {{K::NodeTwice, 11}}, "ノード 2 で終わる手順が二つあります（TNB 10 も）", "two sequences end in node 2 (TNB 10 too)"},
      {"a sequence ending in the root", Join(Join(kSetup, kAnswer), {{1, B, Pt(8, 8), 1, 1}}),
       {{K::NodeTwice, 11}}, "ノード 1 で終わっています", "ends in node 1"},
      {"one first move stored twice", Join(Join(kSetup, kAnswer), {{1, -B, Pt(9, 9), 3, 1}}),
       {{K::DuplicateFirstMove, 11}}, "ノード 1 からの手 PST 181 は TNB 10 にも",
       "the move on PST 181 from node 1 is stored twice (TNB 10 too)"},
      {"no correct answer", Join(kSetup, {{1, -B, Pt(9, 9), 2, 1}}), {{K::NoCorrectAnswer, 0}},
       "正解手順がありません", "no correct answer"},
      {"an eleventh continuation", [] {
         std::vector<R> rows = Join(kSetup, kAnswer);
         for (int32_t k = 0; k < 11; ++k) rows.push_back({2, W, Pt(k, 18), 3 + k, 2});
         return rows;
       }(),
       {{K::TooManyContinuations, 21}}, "ノード 2 の続きが 10 通りを超えています", "node 2 has more than 10"},
      {"an eleventh first move of white", Join(kSetup, FirstMoves(W, 11, 0, 2)),
       {{K::TooManyContinuations, 20}}, "白番の初手が 10 通り", "more than 10 first moves of white"},
      {"row numbers out of step", Join(Join(kSetup, kAnswer), {{1, -B, Pt(8, 8), 0, 1, 13}, {2, W, Pt(7, 7), 3, 0, 14}}),
       {{K::RowNumber, 11}}, "TNB 13 が行の位置 11 と違います（違う行は 2 行）", "TNB 13 on row 11"},
  };
}

class TreeCheckFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(TreeCheckFaults, AreFoundAtTheirRowWithTheirMessage) {
  const TFaultCase& c = GetParam();
  const std::vector<TTreeFinding> found = CheckTree(1101, Rows(c.Rows));
  std::vector<std::pair<TFindingKind, int32_t>> kinds;
  for (const TTreeFinding& f : found) kinds.emplace_back(f.Kind, f.TNB);
  ASSERT_EQ(kinds, c.Expected) << (found.empty() ? std::string("nothing found") : found[0].English);
  EXPECT_EQ(found[0].MNB, 1101);
  EXPECT_NE(found[0].Text.find(c.Japanese), std::string::npos) << found[0].Text;
  EXPECT_NE(found[0].English.find(c.English), std::string::npos) << found[0].English;
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeCheckFaults, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<TFaultCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.Name)) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
                           }
                           return name;
                         });

// What the editing screen asks before it stores a sequence: only what the new rows bring.
TEST(TreeCheck, AddedRowsAreCheckedAgainstTheStoredTree) {
  const std::vector<TCheckRow> stored = Rows(kCleanTree);
  // From node 4 (black's TES 5 on PST 6,6): white on that very stone.
  const std::vector<TTreeFinding> onStone = CheckAddedRows(1101, stored, Rows({{6, W, Pt(6, 6), 7, 4}}));
  ASSERT_EQ(onStone.size(), 1u);
  EXPECT_EQ(onStone[0].Kind, TFindingKind::Occupied);
  EXPECT_EQ(onStone[0].TNB, 21);
  EXPECT_EQ(FindingGroup(onStone[0].Kind), TFindingGroup::Play);
  EXPECT_EQ(CheckAddedRows(1101, stored, Rows({{6, W, Pt(16, 16), 0, 4}, {7, B, Pt(16, 17), 7}})),
            std::vector<TTreeFinding>{});
  // A fault of the stored rows alone is not the new rows' business.
  std::vector<TCheckRow> faulty = Rows(Join(kSetup, {{1, -B, Pt(9, 9), 2, 1}, {3, W, Pt(8, 8), 3, 2}}));
  ASSERT_EQ(CheckTree(1101, faulty).size(), 2u);
  EXPECT_EQ(CheckAddedRows(1101, faulty, Rows({{4, B, Pt(7, 7), 4, 3}})), std::vector<TTreeFinding>{});
  // Nor is a whole-diagram finding, which only FindingsOfRows leaves out.
  EXPECT_EQ(FindingsOfRows(CheckTree(1101, faulty), 1, 10), std::vector<TTreeFinding>{});
  EXPECT_EQ(FindingsOfRows(CheckTree(1101, faulty), 11, 11).size(), 1u);
}

TEST(TreeCheck, ListingLinesNameTheProblemAndTheRow) {
  const TTreeFinding row{1101, 7, TFindingKind::Suicide, "自殺手", "suicide"};
  EXPECT_EQ(FindingLine(row, false), "1101 TNB 7: 自殺手");
  EXPECT_EQ(FindingLine(row, true), "1101 TNB 7: suicide");
  const TTreeFinding whole{1102, 0, TFindingKind::NoCorrectAnswer, "正解", "correct"};
  EXPECT_EQ(FindingLine(whole, false), "1102: 正解");
}

}  // namespace
}  // namespace korvane
