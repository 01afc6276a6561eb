// The mapping between SGF problems and theme diagrams: the rows an import writes, every
// convention of correct and wrong lines, the problems it refuses, the rows an export
// refuses, and round trips both ways.

#include "korvane/sgf/problem_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_reader.h"
#include "korvane/sgf/sgf_writer.h"
#include "korvane/sgf/theme_diagram_test_support.h"
#include "testing/error_message.h"

namespace korvane {
namespace {

using testing_sgf::SequenceVerdicts;
using testing_sgf::TreeRuleViolations;

TThemeDiagram ImportText(const std::string& text, std::size_t tree = 0) {
  return TProblemMapping::Import(TSgfReader::Read(text, "p.sgf").at(tree), "p.sgf", tree + 1);
}

// Export, write, read and import again.
TThemeDiagram AroundThroughSgf(const TThemeDiagram& diagram) {
  return ImportText(TSgfWriter::Write(TProblemMapping::Export(diagram)));
}

std::vector<std::string> Comments(const TThemeDiagram& diagram) {
  std::vector<std::string> comments;
  for (const TMoveRow& row : diagram.Rows) comments.push_back(row.CMT);
  return comments;
}

TEST(ProblemMappingTest, ImportWritesTheSetupRunThenTheSequencesDepthFirst) {
  // AE takes bb out of the rectangle ba:bb again; the white stone is listed first.
  const TThemeDiagram diagram = ImportText(
      "(;GN[直三]C[黒先]AW[ab]AB[ba:bb]AE[bb]PL[B]"
      "(;B[aa]C[c1];W[ca](;B[da]C[RIGHT])(;B[ea]C[x]))(;B[cb]))");
  EXPECT_EQ(diagram.Title, "直三");
  EXPECT_EQ(diagram.Commentary, "黒先");
  const std::vector<TMoveRow> expected = {
      {1, 0, 2, 2, 0, 9999, ""},  {2, 0, 1, 20, 1, 0, ""},  {3, 1, 1, 1, 0, 1, "c1"}, {4, 2, 2, 39, 2, 0, ""},
      {5, 3, 1, 58, 3, 2, ""},    {6, 3, -1, 77, 4, 2, "x"}, {7, 1, -1, 40, 5, 1, ""},
  };
  EXPECT_EQ(diagram.Rows, expected);
  EXPECT_EQ(diagram.SequenceCount(), 4);
  EXPECT_EQ(TreeRuleViolations(diagram), "");
}

struct TConventionCase {
  const char* Name;
  std::string Text;
  std::string Verdicts;
};

TEST(ProblemMappingTest, ImportReadsEveryConventionOfCorrectAndWrongLines) {
  const TConventionCase cases[] = {
      {"RIGHT in a leaf comment, every other leaf wrong",
       "(;AB[aa](;B[ca];W[da](;B[ea]C[Correct. RIGHT])(;B[fa]C[correct])(;B[ga]))(;B[cb]C[good]))", "ca+ ea+ fa- ga- cb-"},
      {"TE and BM on first moves", "(;AB[aa](;B[ca]TE[1];W[da])(;B[cb]BM[1];W[db]))", "ca+ cb-"},
      {"TE and BM on later moves", "(;AB[aa];B[ca];W[da](;B[ea]BM[2];W[fa])(;B[eb]TE[1];W[fb]))", "ca+ ea- eb+"},
      {"a mark in a line starts a sequence", "(;AB[aa];B[ca]TE[1];W[da];B[ea]BM[1];W[fa])", "ca+ ea-"},
      {"GB good for Black to play", "(;AB[aa](;B[ca];W[da]GB[1])(;B[cb];W[db]GW[1]))", "ca+ cb-"},
      {"GW good for White to play", "(;PL[W]AB[aa](;W[ca]GW[1])(;W[cb]GB[2]))", "ca+ cb-"},
      {"Japanese words", "(;AB[aa](;B[ca]C[正解！])(;B[cb]C[失敗です])(;B[cc]C[\n　正解]))", "ca+ cb- cc+"},
      {"English words in any case",
       "(;AB[aa](;B[ca]C[Correct!])(;B[cb]C[WRONG: no eye])(;B[cc]C[right])(;B[cd]C[Incorrect])"
       "(;B[ce]C[Rightmost]))",
       "ca+ cb- cc+ cd- ce-"},
      {"a correct leaf below makes a line correct",
       "(;AB[aa];B[ca];W[da](;B[ea]C[正解])(;B[fa]C[失敗]))", "ca+ ea+ fa-"},
      {"words before marks on the path", "(;AB[aa];B[ca];W[da](;B[ea]GW[1]C[正解])(;B[fa]GB[1]))", "ca+ ea+ fa+"},
      {"a bare solution", "(;AB[aa];B[ca];W[da];B[ea])", "ca+"},
      {"only the wrong lines marked", "(;AB[aa](;B[ca];W[da])(;B[cb]C[wrong]))", "ca+ cb-"},
      {"only the correct lines marked", "(;AB[aa](;B[ca]C[correct])(;B[cb]))", "ca+ cb-"},
      {"BM on a first move beats a correct leaf", "(;AB[aa](;B[ca]BM[1];W[da]C[correct])(;B[cb]C[correct]))",
       "ca- cb+"},
      {"TE on a first move beats the RIGHT convention", "(;AB[aa](;B[ca]TE[1]C[nope])(;B[cb]C[RIGHT]))", "ca+ cb+"},
      {"no answer at all", "(;AB[aa]AW[bb])", ""},
  };
  for (const TConventionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TThemeDiagram diagram = ImportText(c.Text);
    EXPECT_EQ(SequenceVerdicts(diagram), c.Verdicts);
    EXPECT_EQ(TreeRuleViolations(diagram), "");
  }
}

TEST(ProblemMappingTest, ImportTakesTheRightMarkOffCorrectLeavesOnly) {
  const TThemeDiagram diagram =
      ImportText("(;AB[aa](;B[ca]C[RIGHT])(;B[cb]C[fine\nRIGHT])(;B[cc]TE[1]C[RIGHT\nRIGHT])(;B[cd]BM[1]C[RIGHT]))");
  EXPECT_EQ(SequenceVerdicts(diagram), "ca+ cb+ cc+ cd-");
  EXPECT_EQ(Comments(diagram), (std::vector<std::string>{"", "", "fine", "RIGHT", "RIGHT"}));
}

struct TRefusedCase {
  const char* Name;
  std::string Text;
  std::size_t Offset;
  std::string Reason;
};

TEST(ProblemMappingTest, ImportRefusesWhatTheTablesCannotHold) {
  std::string kanji;
  for (int i = 0; i < 61; ++i) kanji += "碁";
  const TRefusedCase cases[] = {
      {"another board size", "(;GN[小]SZ[13]AB[aa])", 12, "problem 1 (\"小\"): board size 13; only 19x19 problems are supported"},
      {"another game", "(;GM[2]AB[aa])", 5, "problem 1: GM[2] is not a game of Go"},
      {"a move in the root", "(;AB[aa]B[bb])", 8, "problem 1: a move in the root node, which holds the set-up position"},
      {"no set-up stones", "(;GN[x];B[aa])", 1,
       "problem 1 (\"x\"): no set-up stones; a problem needs at least one (AB or AW in the root)"},
      {"set-up stones all emptied", "(;AB[aa]AE[aa])", 1,
       "problem 1: no set-up stones; a problem needs at least one (AB or AW in the root)"},
      {"a point set up twice", "(;AB[aa:ab]AW[ab])", 14, "problem 1: point \"ab\" is set up twice"},
      {"a set-up point off the board", "(;AB[aa:at])", 5, "problem 1: point \"at\" is off the 19x19 board"},
      {"a set-up value no point", "(;AB[a])", 5, "problem 1: \"a\" is not a point"},
      {"set-up outside the root", "(;AB[aa];B[bb]AW[cc])", 14, "problem 1: set-up property AW outside the root node"},
      {"PL outside the root", "(;AB[aa];B[bb]PL[W])", 14, "problem 1: set-up property PL outside the root node"},
      {"a node without a move", "(;AB[aa];B[bb];C[then])", 14, "problem 1: a node without a move (B or W)"},
      {"two moves in a node", "(;AB[aa];B[bb]W[cc])", 8, "problem 1: a node with both B and W"},
      {"a pass", "(;AB[aa];B[bb];W[])", 17, "problem 1: a pass move; a problem has no passes"},
      {"a pass as tt", "(;AB[aa];B[tt])", 11, "problem 1: a pass move; a problem has no passes"},
      {"a move off the board", "(;AB[aa];B[sz])", 11, "problem 1: point \"sz\" is off the 19x19 board"},
      {"a move no point", "(;AB[aa];B[b1])", 11, "problem 1: \"b1\" is not a point"},
      {"a bad PL", "(;AB[aa]PL[X])", 11, "problem 1: PL[X] names neither B nor W"},
      {"a first move against PL", "(;PL[W]AB[aa](;W[bb])(;B[cc]))", 22, "problem 1: a first move of Black, but White is to play"},
      {"first moves of both colours", "(;AB[aa](;B[bb])(;W[cc]))", 17, "problem 1: a first move of White, but Black is to play"},
      {"TE and BM in one node", "(;AB[aa];B[bb]TE[1]BM[1])", 8, "problem 1: TE and BM in one node"},
      {"GB and GW in one node", "(;AB[aa];B[bb]GB[1]GW[1])", 8, "problem 1: GB and GW in one node"},
      {"a title too long", "(;GN[" + kanji + "]AB[aa])", 5,
       "problem 1 (\"" + kanji + "\"): the title takes 122 bytes in Shift_JIS; at most 120 fit"},
  };
  for (const TRefusedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ImportText(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const ESgfError& error) {
      EXPECT_EQ(error.Offset(), c.Offset);
      EXPECT_EQ(error.Reason(), c.Reason);
      EXPECT_EQ(error.FileName(), "p.sgf");
    }
  }
  // Text without a code page 932 form, at its value; the problem counts from 1.
  try {
    ImportText("(;AB[aa])(;AB[aa];B[bb]C[ok 😀])", 1);
    ADD_FAILURE() << "no error";
  } catch (const ESgfError& error) {
    EXPECT_EQ(error.Offset(), 25u);
    EXPECT_EQ(error.Reason().rfind("problem 2: text the problem tables cannot hold (Shift_JIS): ", 0), 0u) << error.what();
  }
}

TEST(ProblemMappingTest, ExportWritesMarksAndRightAndReadsBackTheSameRows) {
  TThemeDiagram diagram;
  diagram.MNB = 1101;
  diagram.Title = "t";
  diagram.Commentary = "c";
  // White set-up first; S (correct) from the root and T (correct) its only continuation;
  // W (wrong, its comment "RIGHT") after T; U (wrong) from the root with V (correct)
  // after it. Depth first, nodes numbered in writing order.
  diagram.Rows = {{1, 0, 2, 20, 0, 9999, ""}, {2, 0, 1, 10, 1, 0, ""},       {3, 1, 1, 40, 2, 1, "S"},
                  {4, 2, 2, 41, 0, 2, ""},    {5, 3, 1, 42, 3, 0, ""},       {6, 4, -2, 60, 4, 3, "RIGHT"},
                  {7, 1, -1, 50, 5, 1, ""},   {8, 2, 2, 51, 6, 5, ""}};
  EXPECT_EQ(TSgfWriter::Write(TProblemMapping::Export(diagram)),
            "(;FF[4]GM[1]SZ[19]CA[UTF-8]GN[t]PL[B]\n"
            "C[c]\n"
            "AW[ba]\n"
            "AB[aj]\n"
            "(;B[cb]TE[1]C[S]\n"
            ";W[cc]TE[1]\n"
            ";B[cd]\n"
            ";W[dc]BM[1]C[RIGHT])\n"
            "(;B[cl]BM[1]\n"
            ";W[cm]TE[1]C[RIGHT]))\n");
  const TThemeDiagram back = AroundThroughSgf(diagram);
  EXPECT_EQ(back.Rows, diagram.Rows);
  EXPECT_EQ(back.Title, diagram.Title);
  EXPECT_EQ(back.Commentary, diagram.Commentary);

  // The same tree stored in another order (W last, as an editor appends it, with the
  // node numbers of that order) comes back depth first and numbered anew.
  TThemeDiagram appended = diagram;
  appended.Rows = {{1, 0, 2, 20, 0, 9999, ""}, {2, 0, 1, 10, 1, 0, ""}, {3, 1, 1, 40, 2, 1, "S"},
                   {4, 2, 2, 41, 0, 2, ""},    {5, 3, 1, 42, 3, 0, ""},  {6, 1, -1, 50, 4, 1, ""},
                   {7, 2, 2, 51, 5, 4, ""},    {8, 4, -2, 60, 6, 3, "RIGHT"}};
  EXPECT_EQ(AroundThroughSgf(appended).Rows, diagram.Rows);
}

TEST(ProblemMappingTest, SgfThroughTheRowsAndBackIsTheSameText) {
  const std::string texts[] = {
      "(;AB[aa](;B[ca];W[da](;B[ea]C[Correct. RIGHT])(;B[fa]C[correct\\]])(;B[ga]))(;B[cb]C[good]))",
      "(;PL[W]GN[題]C[白先\n生き]AW[aa:ab]AB[ba][bb](;W[ca]GW[1])(;W[cb]GB[2]))",
      "(;AB[aa];B[ca]TE[1];W[da];B[ea]BM[1];W[fa])",
      "(;AB[aa]AW[bb])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string once = TSgfWriter::Write(TProblemMapping::Export(ImportText(text)));
    const TThemeDiagram again = ImportText(once);
    EXPECT_EQ(TSgfWriter::Write(TProblemMapping::Export(again)), once);
    EXPECT_EQ(AroundThroughSgf(again).Rows, again.Rows);
  }
}

struct TBadRowsCase {
  const char* Name;
  std::vector<TMoveRow> Rows;
  std::string Message;
};

TEST(ProblemMappingTest, ExportRefusesRowsThatAreNoTree) {
  const TMoveRow setup = {1, 0, 1, 10, 1, 9999, ""};
  const TBadRowsCase cases[] = {
      {"no rows", {}, "problem 7: the rows do not begin with the set-up run (TES 0, BTO 9999)"},
      {"a move first", {{1, 1, 1, 10, 2, 1, ""}}, "problem 7: the rows do not begin with the set-up run (TES 0, BTO 9999)"},
      {"an open set-up run", {{1, 0, 1, 10, 0, 9999, ""}}, "problem 7: the set-up run has no last row (BFR 1)"},
      {"a set-up comment", {{1, 0, 1, 10, 1, 9999, "x"}},
       "problem 7: row 1 of the set-up run: a comment on a set-up stone, which an SGF problem cannot hold"},
      {"a set-up colour", {{1, 0, 3, 10, 1, 9999, ""}}, "problem 7: row 1 of the set-up run: colour (COL) 3"},
      {"a set-up point", {{1, 0, 1, 362, 1, 9999, ""}}, "problem 7: row 1: point (PST) 362 is off the board"},
      {"a continuation before its node", {setup, {2, 2, 2, 11, 2, 3, ""}, {3, 1, 1, 12, 3, 1, ""}},
       "problem 7: row 2: the sequence starts from node 3, which no earlier sequence reaches"},
      {"a node reached twice", {setup, {2, 1, 1, 11, 2, 1, ""}, {3, 1, 1, 12, 2, 1, ""}},
       "problem 7: row 3: node 2 is reached twice"},
      {"a wrong move number", {setup, {2, 2, 1, 11, 2, 1, ""}}, "problem 7: row 2: move number (TES) 2, expected 1"},
      {"a negated colour inside", {setup, {2, 1, 1, 11, 0, 1, ""}, {3, 2, -2, 12, 2, 0, ""}},
       "problem 7: row 3: colour (COL) -2"},
      {"an open sequence", {setup, {2, 1, 1, 11, 0, 1, ""}}, "problem 7: the sequence from row 2 has no last row (BFR)"},
      {"a row outside any sequence", {setup, {2, 1, 1, 11, 2, 1, ""}, {3, 2, 2, 12, 0, 0, ""}},
       "problem 7: row 3: BTO 0 where a sequence should start"},
      {"both sides first", {setup, {2, 1, 1, 11, 2, 1, ""}, {3, 1, 2, 12, 3, 1, ""}},
       "problem 7: first moves of both colours; an SGF problem has one side to play"},
  };
  for (const TBadRowsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TThemeDiagram diagram;
    diagram.MNB = 7;
    diagram.Rows = c.Rows;
    EXPECT_EQ(testing_support::ErrorMessageOf([&] { TProblemMapping::Export(diagram); }), c.Message);
  }
}

}  // namespace
}  // namespace korvane
