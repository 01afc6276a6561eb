// The problem store over a small book made in the test: the theme list's conditions,
// the sequence rows, node numbers, and every walk of the sequence tree.

#include "korvane/store/data_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/store/problem_schema.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_query.h"
#include "kura/dataset/kura_session.h"
#include "testing/child_process.h"
#include "testing/problem_book.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

using testing_support::TTempDir;

using testing_support::TMoveRow;
using testing_support::TProblemBook;

// The book: theme diagrams in temazu, and the rows of problem 1101 in tejun:
//   TNB 1-3   set-up run (node 1)
//   TNB 4-6   correct 1 -> 2 (black first)
//   TNB 7     wrong 1 -> 3 (black first)
//   TNB 8     a continuation of node 4 stored before node 4 exists
//   TNB 9-10  correct 2 -> 4
//   TNB 11    1 -> 5 with a white first move
//   TNB 12-13 99 -> 6 (its start node has no end row)
class DataModuleTest : public ::testing::Test {
protected:
  DataModuleTest() {
    Book.AddTheme(0, "表紙");
    Book.AddTheme(1000, "■第一章");
    Book.AddTheme(1100, "中項目");
    Book.AddTheme(1101, "問題一");
    Book.AddTheme(1102, "問題二");
    Book.AddTheme(1200, "\uE000目次");
    Book.AddRows(1101, {{0, 1, 10, 0, 9999}, {0, 2, 20, 0, 0}, {0, 1, 30, 1, 0},
                        {1, 1, 40, 0, 1},    {2, 2, 41, 0, 0}, {3, 1, 42, 2, 0},
                        {1, -1, 50, 3, 1},
                        {6, 1, 80, 7, 4},
                        {4, 2, 60, 0, 2},    {5, 1, 61, 4, 0},
                        {1, 2, 70, 5, 1},
                        {7, 1, 90, 0, 99},   {8, 2, 91, 6, 0}});
    Book.AddRows(1102, {{0, 1, 5, 0, 9999}, {0, 1, 6, 1, 0}, {1, 1, 7, 2, 1}, {1, 1, 8, 4, 1}});
  }

  std::string Directory() const { return Book.Directory(); }
  void Exec(const std::string& sql) { Book.Exec(sql, {}); }

  // The MNB of each row of the theme list.
  std::string Themes() {
    std::string out;
    kura::TKuraQuery& list = Store.KuraQuery1;
    for (list.First(); !list.Eof(); list.Next()) out += list.Fields()[0].AsString() + " ";
    return out;
  }

  // Puts the sequence query on the row of that TNB.
  void GoTo(int tnb) {
    Store.KuraQuery2.First();
    Store.KuraQuery2.MoveBy(tnb - 1);
    ASSERT_EQ(Store.MoveField(TDataModule1::fTNB), tnb);
  }

  TTempDir Temp;
  TProblemBook Book{(Temp.Path() / "DBtavimo").string()};
  TDataModule1 Store{Directory()};
};

TEST_F(DataModuleTest, TheQueriesStartClosedWithTheirDesignSettings) {
  for (kura::TKuraQuery* query : {&Store.KuraQuery1, &Store.KuraQuery2, &Store.KuraQuery3, &Store.KuraQuery4}) {
    EXPECT_FALSE(query->Active());
    EXPECT_TRUE(query->RequestLive);
    EXPECT_EQ(query->MaxRowCount(), -1);
    EXPECT_EQ(query->ParamCount(), 0);
    EXPECT_EQ(query->EngineVersion(), "3.30");
  }
  EXPECT_EQ(Store.KuraQuery3.SQL()[0], "select * from tejun ");
  EXPECT_EQ(Store.DataSource2.DataSet(), &Store.KuraQuery2);
  // A second database in the same place is refused: the tables exist.
  EXPECT_THROW(CreateProblemDatabase(Directory()), std::exception);
}

TEST_F(DataModuleTest, TheThemeListShowsTheContentsAHeadingOrEverything) {
  Store.OpenThemeList(TThemeListKind::TableOfContents);
  EXPECT_EQ(Themes(), "1000 1200 ");
  Store.CurMNB = 1100;
  Store.OpenThemeList(TThemeListKind::UnderHeading);
  EXPECT_EQ(Store.KuraQuery1.ParamCount(), 2);
  EXPECT_EQ(Themes(), "1101 1102 ");
  Store.OpenThemeList(TThemeListKind::All);
  EXPECT_EQ(Themes(), "1000 1100 1101 1102 1200 ");
  // The list is live: a title changed through it is in the table.
  int checks = 0;
  Store.OnCheckSetup = [&] { ++checks; };
  Store.CurMNB = 1101;
  Store.KuraQuery1.Locate("MNB", {1101}, 0);
  Store.KuraQuery1.Edit();
  EXPECT_EQ(Store.EditMNB, 1101);
  Store.KuraQuery1.FieldByName("CMT").SetAsString("問題一改");
  Store.KuraQuery1.Post();
  EXPECT_EQ(checks, 1);
  Store.OpenThemeList(TThemeListKind::All);
  Store.KuraQuery1.Locate("MNB", {1101}, 0);
  EXPECT_EQ(Store.KuraQuery1.Fields()[1].AsString(), "問題一改");
}

TEST_F(DataModuleTest, SequencesComeInStoredOrderAndNodesAreNumberedFromTheFirstGap) {
  Store.OpenSequences(1101);
  EXPECT_EQ(Store.KuraQuery2.RecordCount(), 13);
  Store.KuraQuery2.First();
  EXPECT_EQ(Store.MoveField(TDataModule1::fBTO), 9999);
  Store.OpenSequences(4242);
  EXPECT_TRUE(Store.KuraQuery2.IsEmpty());
  EXPECT_EQ(Store.MoveField(TDataModule1::fTNB), 0);

  EXPECT_EQ(Store.FirstFreeBFR(1101), 8);  // 1 to 7 are used
  EXPECT_EQ(Store.FirstFreeBFR(1102), 3);  // 1, 2, 4
  EXPECT_EQ(Store.FirstFreeBFR(4242), 1);
}

TEST_F(DataModuleTest, WalksAlongAndBackInTheTree) {
  Store.OpenSequences(1101);
  GoTo(4);
  EXPECT_EQ(Store.SeekSequenceEnd(), 3);
  EXPECT_EQ(Store.MoveField(TDataModule1::fTNB), 6);
  Store.SeekSequenceStart();
  EXPECT_EQ(Store.MoveField(TDataModule1::fTNB), 4);

  struct TCase {
    int From;
    int To;
  };
  for (const TCase c : {TCase{5, 4}, TCase{9, 6}, TCase{4, 3}, TCase{12, 3}}) {
    SCOPED_TRACE(c.From);
    GoTo(c.From);
    Store.StepBackRow();
    EXPECT_EQ(Store.MoveField(TDataModule1::fTNB), c.To);
  }
}

TEST_F(DataModuleTest, ContinuationsAreFoundFromTheCurrentRowForTheSideToPlay) {
  EXPECT_EQ(Store.Side, 2);  // White to play at start
  Store.Side = 1;
  Store.OpenSequences(1101);
  GoTo(3);
  EXPECT_EQ(Store.CollectContinuations(1), 2);
  EXPECT_EQ(Store.Candidates[0].TNB, 4);
  EXPECT_EQ(Store.Candidates[1].TNB, 7);
  EXPECT_EQ(Store.Candidates[1].COL, -1);
  EXPECT_EQ(Store.Candidates[2].TNB, 0);
  EXPECT_EQ(Store.MoveField(TDataModule1::fTNB), 3);
  // White to play: the black first moves are no continuations of the root.
  Store.Side = 2;
  EXPECT_EQ(Store.CollectContinuations(1), 1);
  EXPECT_EQ(Store.Candidates[0].PST, 70);
  Store.Side = 1;
  // Node 4's continuation stands before node 4's end row: from there it is not found.
  GoTo(10);
  EXPECT_EQ(Store.CollectContinuations(4), 0);

  struct TCase {
    int Row;
    int Kind;
  };
  for (const TCase c : {TCase{4, 1}, TCase{6, 2}, TCase{3, 3}, TCase{7, 0}}) {
    SCOPED_TRACE(c.Row);
    GoTo(c.Row);
    EXPECT_EQ(Store.NextStepKind(), c.Kind);
    EXPECT_EQ(Store.MoveField(TDataModule1::fTNB), c.Row);
  }
}

TEST_F(DataModuleTest, AnEleventhContinuationIsReportedOnceAndNotListed) {
  std::vector<TMoveRow> rows = {{0, 1, 1, 1, 9999}};
  for (int k = 0; k < 12; ++k) rows.push_back({1, 1, 100 + k, 2 + k, 1});
  Book.AddRows(1300, rows);
  Store.Side = 1;
  std::vector<std::string> messages;
  Store.OnMessage = [&](const std::string& message) { messages.push_back(message); };
  Store.OpenSequences(1300);
  Store.KuraQuery2.First();
  EXPECT_EQ(Store.CollectContinuations(1), kMaxCandidates);
  EXPECT_EQ(Store.Candidates[9].PST, 109);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("局面 1 "), std::string::npos);
}

TEST_F(DataModuleTest, RenumberingMakesEveryTnbItsPosition) {
  Exec("UPDATE tejun SET TNB = 50 WHERE MNB = 1101");
  Store.OpenSequences(1101);
  Store.RenumberTNB();
  EXPECT_EQ(Store.KuraQuery2.State(), kura::dsBrowse);
  kura::TKuraQuery check;
  check.SetDatabaseName(Directory());
  check.SQL().Add("Select TNB From tejun Where MNB = 1101");
  check.Open();
  int position = 1;
  for (check.First(); !check.Eof(); check.Next()) EXPECT_EQ(check.Fields()[0].AsInteger(), position++);
  EXPECT_EQ(position, 14);
}

TEST_F(DataModuleTest, RowsAppendedThroughTheSequenceQueryReachTheTableForOtherProcesses) {
  Store.OpenSequences(1500);
  kura::TKuraQuery& rows = Store.KuraQuery2;
  for (int k = 0; k < 3; ++k) {
    rows.Append();
    rows.Fields()[TDataModule1::fTNB].SetAsInteger(0);
    rows.Fields()[TDataModule1::fMNB].SetAsInteger(1500);
    rows.Fields()[TDataModule1::fTES].SetAsInteger(k);
    rows.Fields()[TDataModule1::fCOL].SetAsInteger(1);
    rows.Fields()[TDataModule1::fPST].SetAsInteger(200 + k);
    rows.Fields()[TDataModule1::fBFR].SetAsInteger(k == 2 ? 1 : 0);
    rows.Fields()[TDataModule1::fBTO].SetAsInteger(k == 0 ? 9999 : 0);
    rows.Post();
  }
  Store.RenumberTNB();

  // Another process reads the rows in the table's natural order: appended last, in the
  // order they were posted, numbered by position.
  const pid_t child = testing_support::SpawnChild([directory = Directory()] {
    kura::TKuraSession session;
    session.SetSessionName("Reader");
    kura::TKuraQuery query;
    query.SetSessionName("Reader");
    query.SetDatabaseName(directory);
    query.SQL().Add("Select TNB, PST From tejun Where MNB = 1500");
    query.Open();
    int expected = 1;
    for (query.First(); !query.Eof(); query.Next(), ++expected) {
      if (query.Fields()[0].AsInteger() != expected || query.Fields()[1].AsInteger() != 199 + expected) return 1;
    }
    return expected == 4 ? 0 : 2;
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(testing_support::WaitChild(child), 0);
}

}  // namespace
}  // namespace korvane
