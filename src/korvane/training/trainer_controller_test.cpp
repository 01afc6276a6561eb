#include "korvane/training/trainer_controller.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <string>
#include <vector>

#include "korvane/store/attempt_log.h"
#include "korvane/store/cp932_codec.h"
#include "korvane/store/data_module.h"
#include "testing/problem_book.h"
#include "testing/temp_dir.h"
#include "testing/trainer_fakes.h"

namespace korvane {
namespace {

using testing_support::TRecordingTrainerView;

constexpr int32_t Pt(int32_t column, int32_t row) { return kBoardLines * column + row + 1; }

const std::string kMark = "\u25CF";  // "●"

std::string CaptionLine(TButton button, const std::string& caption) {
  return "caption " + std::to_string(static_cast<int>(button)) + " " + caption;
}

class TrainerControllerTest : public ::testing::Test {
protected:
  TTrainerState& State() { return TTrainerControllerProbe::State(Controller); }

  // Stones, texts and marks on both sides of the board, a hand move, and a message.
  void FillBoard() {
    Controller.Board().PlayUserMove(Pt(2, 2), kWhite);
    Controller.Board().PlaceStone(3, kBlack, 300, pmNumbered, 0);
    for (int32_t p : {5, 247, 248, 361}) View.SetPointText(p, kMark);
    View.ReportMessage("old message");
  }

  testing_support::TTempDir Temp;
  testing_support::TProblemBook Book{(Temp.Path() / "DBtavimo").string()};
  TRecordingTrainerView View;
  TDataModule1 Store{Book.Directory()};
  TTrainerController Controller{View, Store};
};

TEST_F(TrainerControllerTest, FirstStateIsAnEmptyTrainingScreen) {
  FillBoard();
  State() = {2, 1, 1};
  Store.Side = 1;
  View.Log.clear();
  Controller.ShowFirstState();

  EXPECT_EQ(Controller.State().Screen, 1);
  EXPECT_EQ(Store.Side, 2);
  EXPECT_EQ(Controller.State().ExpShown, 2);
  EXPECT_EQ(Controller.State().Registering, 0);
  EXPECT_TRUE(View.Stones.empty());
  EXPECT_TRUE(View.Texts.empty());
  EXPECT_EQ(Controller.Board().PendingCount(), 0);
  const std::vector<std::string> expected = {
      "memo colour",
      "heading ",
      CaptionLine(TButton::Commentary, "解説表示"),
      "training layout",
      CaptionLine(TButton::Side, "白番"),
  };
  EXPECT_EQ(View.Log, expected);
}

TEST_F(TrainerControllerTest, ClearPositionEmptiesTheBoardAndEndsRegistration) {
  FillBoard();
  State() = {2, 1, 1};
  Store.CurMNB = 1105;
  Store.Side = 1;
  View.Log.clear();
  Controller.ClearPosition();

  for (int32_t p = 1; p <= kPointCount; ++p) ASSERT_EQ(Controller.Board().PointColour(p), kEmpty) << p;
  EXPECT_TRUE(View.Stones.empty());
  EXPECT_TRUE(View.Texts.empty());  // marks and numbers on every column
  EXPECT_EQ(Controller.Board().PendingCount(), 0);
  EXPECT_EQ(Controller.Board().CaptureCount(), 0);
  EXPECT_EQ(Controller.State().Registering, 0);
  EXPECT_EQ(Controller.State().ExpShown, 2);
  // The screen, the side and the theme diagram stay; no caption or message changes.
  EXPECT_EQ(Controller.State().Screen, 2);
  EXPECT_EQ(Store.Side, 1);
  EXPECT_EQ(Store.CurMNB, 1105);
  EXPECT_EQ(View.Log, std::vector<std::string>{"memo colour"});
}

TEST_F(TrainerControllerTest, PressesLayHandMoves) {
  struct Case {
    TPointerButton button;
    int32_t colour;
  };
  const Case cases[] = {{TPointerButton::Left, kBlack}, {TPointerButton::Other, kWhite}};
  for (const Case& c : cases) {
    Controller.ClearPosition();
    // Every screen, during a registration too, and on an occupied point.
    for (int32_t screen : {1, 2}) {
      State().Screen = screen;
      State().Registering = screen - 1;
      View.ReportMessage("old message");
      View.Log.clear();
      for (int32_t point : {1, 181, 361, Pt(14, 3)}) Controller.PointPressed(point, c.button);
      for (int32_t point : {1, 181, 361, Pt(14, 3)}) {
        EXPECT_EQ(Controller.Board().PointColour(point), c.colour) << point;
        EXPECT_EQ(View.Stones[point], c.colour) << point;
      }
      EXPECT_EQ(View.Message, "");
      for (const std::string& line : View.Log) EXPECT_EQ(line, "message ") << "no sound, no other message";
    }
    EXPECT_EQ(Controller.Board().PendingCount(), 8);
  }
}

TEST_F(TrainerControllerTest, PressOnAMarkChoosesItAndNeverLaysAStone) {
  FillBoard();
  View.SetPointText(200, kMark);
  View.SetPointTextColour(200, TPointTextColour::Green);
  const int32_t pending = Controller.Board().PendingCount();
  Controller.PointPressed(200, TPointerButton::Left);

  EXPECT_EQ(Controller.Board().PointColour(200), kEmpty);
  EXPECT_EQ(View.Stones.count(200), 0u);
  EXPECT_EQ(Controller.Board().PendingCount(), pending);
  // Marks on empty points go, on every column; a stone keeps its number.
  for (int32_t p : {5, 200, 247, 248, 361}) EXPECT_EQ(View.GetPointText(p), "") << p;
  EXPECT_EQ(View.GetPointText(300), "3");
  EXPECT_EQ(View.Stones[300], kBlack);
  EXPECT_EQ(View.Stones[Pt(2, 2)], kWhite);
  // Nothing is laid out, so nothing follows: the after-step report says so.
  EXPECT_EQ(View.Message, " 登録手順は終了です。");
  EXPECT_EQ(View.Log.back(), "sound 2");
}

TEST_F(TrainerControllerTest, ClearEmptyMarksCoversEveryColumn) {
  FillBoard();
  View.SetPointText(Pt(2, 2), "1");
  Controller.ClearEmptyMarks();
  for (int32_t p : {5, 247, 248, 361}) EXPECT_EQ(View.GetPointText(p), "") << p;
  EXPECT_EQ(View.GetPointText(300), "3");
  EXPECT_EQ(View.GetPointText(Pt(2, 2)), "1");
  EXPECT_EQ(View.Stones.size(), 2u);
  EXPECT_EQ(View.Message, "");
}

TEST_F(TrainerControllerTest, FiftyFirstHandMoveIsRefusedWithAMessage) {
  for (int32_t p = 1; p <= kMaxPendingMoves; ++p) Controller.PointPressed(p * 7, TPointerButton::Left);
  EXPECT_EQ(View.Message, "");
  Controller.PointPressed(2, TPointerButton::Other);
  EXPECT_EQ(Controller.Board().PointColour(2), kEmpty);
  EXPECT_EQ(Controller.Board().PendingCount(), kMaxPendingMoves);
  EXPECT_EQ(View.Message, "これ以上は石を置けません（手で置けるのは50手までです）");
  // The next press starts with an empty panel again.
  Controller.PointPressed(7, TPointerButton::Other);
  EXPECT_EQ(View.Message, "これ以上は石を置けません（手で置けるのは50手までです）");
  EXPECT_EQ(View.Log.end()[-2], "message ");
}


// ---- Training over a small book ----------------------------------------------------------

class TrainingTest : public TrainerControllerTest {
protected:
  TrainingTest() {
    testing_support::AddTrainingBook(Book);
    Controller.ShowFirstState();
  }

  // The MNB of each row of the theme list.
  std::string Themes() {
    std::string out;
    for (Store.KuraQuery1.First(); !Store.KuraQuery1.Eof(); Store.KuraQuery1.Next())
      out += std::to_string(Store.ThemeNumber()) + " ";
    return out;
  }
  // Chooses the row of that number in the current theme list, as a click on it does.
  void Choose(int32_t mnb) {
    ASSERT_TRUE(Store.LocateTheme(mnb)) << mnb;
    Controller.ThemeRowChosen();
  }
  // Lays out problem 1101 with Black to play.
  void LayOutProblemForBlack() {
    Controller.ShowFirstListing();
    Choose(1100);
    Controller.ToggleSide();
    View.Log.clear();
  }
  int32_t CurrentRow() const { return Store.MoveField(TDataModule1::fTNB); }
  std::string LastSound() const {
    for (auto it = View.Log.rbegin(); it != View.Log.rend(); ++it)
      if (it->rfind("sound ", 0) == 0) return *it;
    return "no sound";
  }
  // The stones on the board, as the view shows them.
  std::map<int32_t, int32_t> Stones() const { return View.Stones; }

  const std::map<int32_t, int32_t> kSetup = {{Pt(1, 0), kBlack}, {Pt(0, 0), kWhite}, {Pt(5, 5), kWhite}, {Pt(6, 6), kBlack}};
};

TEST_F(TrainingTest, FirstListingShowsTheContentsAndItsFirstRow) {
  Controller.ShowFirstListing();
  EXPECT_EQ(Themes(), "1000 1100 1200 ");
  // The first row is a top heading: nothing is laid out.
  Store.KuraQuery1.First();
  EXPECT_EQ(Store.CurMNB, 1000);
  EXPECT_TRUE(View.Stones.empty());
  EXPECT_EQ(Controller.HeadingText(), "");
}

TEST_F(TrainingTest, ChoosingRowsOfTheList) {
  Controller.ShowFirstListing();
  // A middle heading: its title, its problems, the first of them laid out.
  Choose(1100);
  EXPECT_EQ(Controller.HeadingText(), "■基本");
  EXPECT_EQ(Themes(), "1101 1102 ");
  Store.KuraQuery1.First();
  EXPECT_EQ(Store.CurMNB, 1101);
  EXPECT_EQ(Stones(), kSetup);
  EXPECT_TRUE(View.Texts.empty());
  EXPECT_EQ(CurrentRow(), 4);  // the set-up run's end, node 1
  EXPECT_FALSE(View.CommentaryBound);
  // A problem of the list.
  Choose(1102);
  EXPECT_EQ(Store.CurMNB, 1102);
  EXPECT_EQ(Stones(), (std::map<int32_t, int32_t>{{Pt(3, 3), kBlack}}));
  // A top heading clears the board and shows nothing else; nothing follows it, not even
  // the moves of the problem shown before.
  Choose(1101);
  Controller.OneMoveForward();  // White to play: its one first move
  ASSERT_EQ(View.Stones.count(Pt(10, 10)), 1u);
  Controller.StepBack();
  Controller.ShowContents();
  EXPECT_EQ(Controller.HeadingText(), "");
  Controller.OneMoveForward();
  EXPECT_TRUE(View.Stones.empty());
  Choose(1000);
  EXPECT_TRUE(View.Stones.empty());
  Controller.OneMoveForward();
  EXPECT_TRUE(View.Stones.empty());
  EXPECT_EQ(View.Message, "登録手順は終了です。");
  EXPECT_EQ(Themes(), "1000 1100 1200 ");
  // A middle heading without problems: an empty list and an empty board.
  Choose(1200);
  EXPECT_EQ(Themes(), "");
  EXPECT_EQ(Store.CurMNB, 0);
  EXPECT_TRUE(View.Stones.empty());
  // A registration in progress lays nothing out.
  Controller.SwitchToTraining();
  TTrainerControllerProbe::State(Controller).Registering = 1;
  Choose(1102);
  EXPECT_TRUE(View.Stones.empty());
}

TEST_F(TrainingTest, WalkingTheAnswerForwardAndBack) {
  LayOutProblemForBlack();
  // Two continuations at the root: a green and a red mark.
  Controller.OneMoveForward();
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), kMark);
  EXPECT_EQ(View.Colours[Pt(0, 1)], TPointTextColour::Green);
  EXPECT_EQ(View.GetPointText(Pt(2, 2)), kMark);
  EXPECT_EQ(View.Colours[Pt(2, 2)], TPointTextColour::Red);
  EXPECT_EQ(View.Message, "緑丸か赤丸の一つを選んでください。");
  EXPECT_EQ(LastSound(), "sound 1");
  EXPECT_EQ(CurrentRow(), 4);

  // The green one: it captures the white corner stone.
  Controller.PointPressed(Pt(0, 1), TPointerButton::Other);
  EXPECT_EQ(View.Stones[Pt(0, 1)], kBlack);
  EXPECT_EQ(View.Stones.count(Pt(0, 0)), 0u);
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), "1");
  EXPECT_EQ(View.Colours[Pt(0, 1)], TPointTextColour::White);
  EXPECT_EQ(View.GetPointText(Pt(2, 2)), "");
  EXPECT_EQ(View.Message, " 進めてください。");
  EXPECT_EQ(CurrentRow(), 5);
  EXPECT_EQ(Controller.Board().PendingCount(), 0);

  // Along the sequence: only the newest number stays.
  Controller.OneMoveForward();
  EXPECT_EQ(View.Stones[Pt(3, 3)], kWhite);
  EXPECT_EQ(View.GetPointText(Pt(3, 3)), "2");
  EXPECT_EQ(View.Colours[Pt(3, 3)], TPointTextColour::Black);
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), "");
  Controller.OneMoveForward();
  EXPECT_EQ(View.GetPointText(Pt(4, 4)), "3");
  EXPECT_EQ(View.Message, " 進めてください。");
  EXPECT_EQ(CurrentRow(), 7);
  Controller.OneMoveForward();
  EXPECT_EQ(View.Colours[Pt(7, 7)], TPointTextColour::Green);
  EXPECT_EQ(View.Colours[Pt(8, 8)], TPointTextColour::Red);

  // The red one: a red number, and the line ends there.
  Controller.PointPressed(Pt(8, 8), TPointerButton::Left);
  EXPECT_EQ(View.Stones[Pt(8, 8)], kWhite);
  EXPECT_EQ(View.GetPointText(Pt(8, 8)), "4");
  EXPECT_EQ(View.Colours[Pt(8, 8)], TPointTextColour::Red);
  EXPECT_EQ(View.GetPointText(Pt(7, 7)), "");
  EXPECT_EQ(View.Message, " 登録手順は終了です。");
  EXPECT_EQ(LastSound(), "sound 2");
  Controller.OneMoveForward();
  EXPECT_EQ(View.Message, "登録手順は終了です。");
  EXPECT_EQ(LastSound(), "sound 2");

  // Back, one stored move at a time, to the set-up; the capture comes back with the
  // move that made it.
  const int32_t expectedRows[] = {7, 6, 5, 4};
  const int32_t removed[] = {Pt(8, 8), Pt(4, 4), Pt(3, 3), Pt(0, 1)};
  for (int i = 0; i < 4; ++i) {
    Controller.StepBack();
    EXPECT_EQ(View.Stones.count(removed[i]), 0u) << i;
    EXPECT_EQ(CurrentRow(), expectedRows[i]) << i;
    EXPECT_EQ(LastSound(), "sound 1");
  }
  EXPECT_EQ(Stones(), kSetup);
  EXPECT_EQ(View.GetPointText(Pt(0, 0)), "");
  View.Log.clear();
  Controller.StepBack();
  EXPECT_EQ(View.Message, "もう戻せません。");
  EXPECT_EQ(Stones(), kSetup);
  EXPECT_EQ(CurrentRow(), 4);
}

TEST_F(TrainingTest, ACaptureIsRestoredWhenItsMoveIsTakenBack) {
  LayOutProblemForBlack();
  Controller.OneMoveForward();
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  ASSERT_EQ(View.Stones.count(Pt(0, 0)), 0u);
  Controller.StepBack();
  EXPECT_EQ(Stones(), kSetup);
  EXPECT_EQ(View.GetPointText(Pt(0, 0)), "");
  EXPECT_EQ(Controller.Board().CaptureCount(), 0);
}

TEST_F(TrainingTest, TheSideToPlayDecidesTheRootsContinuations) {
  Controller.ShowFirstListing();
  Choose(1100);
  // White to play (the start): the one white first move is taken at once.
  Controller.OneMoveForward();
  EXPECT_EQ(View.Stones[Pt(10, 10)], kWhite);
  EXPECT_EQ(View.GetPointText(Pt(10, 10)), "1");
  EXPECT_EQ(View.Message, " 登録手順は終了です。");
  EXPECT_EQ(CurrentRow(), 10);

  struct Case {
    bool toggle;
    const char* caption;
    const char* message;
  };
  const Case cases[] = {{false, "白番", "白番の手順はありません。"}, {true, "黒番", "黒番の手順はありません。"}};
  for (const Case& c : cases) {
    if (c.toggle) Controller.ToggleSide();
    EXPECT_EQ(View.Captions[TButton::Side], c.caption);
    Choose(1102);
    Controller.OneMoveForward();
    EXPECT_EQ(View.Message, c.message);
    EXPECT_EQ(LastSound(), "sound 2");
    EXPECT_EQ(View.Stones.size(), 1u);
  }
}

TEST_F(TrainingTest, HandMovesAreTakenBackFirstNewestFirst) {
  LayOutProblemForBlack();
  Controller.OneMoveForward();
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  for (int32_t p : {Pt(12, 12), Pt(13, 13), Pt(14, 14)}) Controller.PointPressed(p, TPointerButton::Left);
  for (int32_t p : {Pt(14, 14), Pt(13, 13), Pt(12, 12)}) {
    Controller.StepBack();
    EXPECT_EQ(View.Stones.count(p), 0u) << p;
    EXPECT_EQ(View.Stones[Pt(0, 1)], kBlack);
  }
  Controller.StepBack();
  EXPECT_EQ(Stones(), kSetup);
}

TEST_F(TrainingTest, BackOneSequence) {
  LayOutProblemForBlack();
  Controller.OneMoveForward();
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  for (int i = 0; i < 3; ++i) Controller.OneMoveForward();
  Controller.PointPressed(Pt(7, 7), TPointerButton::Left);
  ASSERT_EQ(CurrentRow(), 11);

  // To the end of the sequence it started from: numbered to its end, its continuations
  // marked.
  Controller.BackOneSequence();
  EXPECT_EQ(CurrentRow(), 7);
  std::map<int32_t, int32_t> expected = kSetup;
  expected.erase(Pt(0, 0));
  expected.insert({{Pt(0, 1), kBlack}, {Pt(3, 3), kWhite}, {Pt(4, 4), kBlack}});
  EXPECT_EQ(Stones(), expected);
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), "1");
  EXPECT_EQ(View.GetPointText(Pt(3, 3)), "2");
  EXPECT_EQ(View.GetPointText(Pt(4, 4)), "3");
  EXPECT_EQ(View.GetPointText(Pt(7, 7)), kMark);
  EXPECT_EQ(View.GetPointText(Pt(8, 8)), kMark);
  EXPECT_EQ(View.Message, "１手順戻しました。");
  // The capture replayed comes back when its move is taken back.
  for (int i = 0; i < 3; ++i) Controller.StepBack();
  EXPECT_EQ(Stones(), kSetup);

  // From the first sequence: the set-up, with the root's continuations marked.
  Controller.OneMoveForward();
  Controller.PointPressed(Pt(2, 2), TPointerButton::Left);
  EXPECT_EQ(View.GetPointText(Pt(2, 2)), "1");
  EXPECT_EQ(View.Colours[Pt(2, 2)], TPointTextColour::Red);
  Controller.BackOneSequence();
  EXPECT_EQ(Stones(), kSetup);
  EXPECT_EQ(CurrentRow(), 4);
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), kMark);
  EXPECT_EQ(View.Message, "１手順戻しました。");
  Controller.BackOneSequence();
  EXPECT_EQ(View.Message, "もう戻せません。");
  EXPECT_EQ(LastSound(), "sound 1");
}

TEST_F(TrainingTest, ReplayFollowsAPathDeeperThanTenSequences) {
  // Problem 1103: the set-up, then a chain of 12 one-move sequences, node k -> k + 1.
  Book.AddTheme(1103, "長い手順");
  std::vector<testing_support::TMoveRow> rows = {{0, 1, Pt(18, 18), 1, 9999}};
  for (int32_t k = 1; k <= 12; ++k) rows.push_back({k, 2 - k % 2, Pt(k, 10), k + 1, k});
  Book.AddRows(1103, rows);
  Controller.ShowFirstListing();
  Choose(1100);
  Choose(1103);
  Store.GotoRow(13);
  Controller.BackOneSequence();
  EXPECT_EQ(CurrentRow(), 12);
  EXPECT_EQ(View.Stones.size(), 12u);  // the set-up and 11 moves
  for (int32_t k = 1; k <= 11; ++k) {
    EXPECT_EQ(View.Stones[Pt(k, 10)], 2 - k % 2) << k;
    EXPECT_EQ(View.GetPointText(Pt(k, 10)), k == 11 ? "11" : "") << k;
  }
}

TEST_F(TrainingTest, CommentaryShowsOnlyUnderAHeading) {
  Controller.ShowFirstListing();
  View.Log.clear();
  Controller.ToggleCommentary();
  EXPECT_TRUE(View.Log.empty());
  Choose(1100);
  Controller.ToggleCommentary();
  EXPECT_TRUE(View.CommentaryBound);
  EXPECT_EQ(View.Captions[TButton::Commentary], "解説消去");
  EXPECT_EQ(Controller.State().ExpShown, 1);
  Controller.ToggleCommentary();
  EXPECT_FALSE(View.CommentaryBound);
  EXPECT_EQ(View.Captions[TButton::Commentary], "解説表示");
  // A new layout hides it without changing the caption; the next press shows it.
  Controller.ToggleCommentary();
  Choose(1102);
  EXPECT_FALSE(View.CommentaryBound);
  EXPECT_EQ(View.Captions[TButton::Commentary], "解説消去");
  Controller.ToggleCommentary();
  EXPECT_TRUE(View.CommentaryBound);
}

TEST_F(TrainingTest, ScreenSwitchesKeepTheThemeDiagram) {
  struct Case {
    int32_t side;
    const char* sideCaption;
  };
  const Case cases[] = {{1, "黒番"}, {2, "白番"}};
  Controller.ShowFirstListing();
  Choose(1100);
  Choose(1102);
  for (const Case& c : cases) {
    Store.Side = c.side;
    Controller.SwitchToEditing();
    EXPECT_EQ(Controller.State().Screen, 2);
    EXPECT_EQ(Themes().substr(0, 5), "1000 ");
    EXPECT_EQ(Store.CurMNB, 1102);
    EXPECT_EQ(View.Stones[Pt(3, 3)], kBlack);
    View.Log.clear();
    Controller.SwitchToTraining();
    EXPECT_EQ(Controller.State().Screen, 1);
    EXPECT_EQ(View.Log.front(), "training layout");
    EXPECT_EQ(View.Captions[TButton::Side], c.sideCaption);
    EXPECT_EQ(Store.CurMNB, 1102);
    EXPECT_EQ(View.Stones.size(), 1u);
  }
}


// A trainer in the middle of a problem while an author in another process stores a new
// line from its root and deletes the wrong line: the trainer's next steps and listing see
// the changed tree.
TEST_F(TrainingTest, AnAuthorInAnotherProcessChangesTheProblemBeingTrained) {
  LayOutProblemForBlack();
  Controller.OneMoveForward();
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);  // the correct line, move 1
  Controller.OneMoveForward();                             // move 2 (row 6)

  const std::string program = AUTHOR_PROCESS;
  const std::string mnb = "1101";
  const std::string point = std::to_string(Pt(12, 12));
  const std::string row = "8";  // the wrong line from the root
  const pid_t author = fork();
  ASSERT_GE(author, 0);
  if (author == 0) {
    execl(program.c_str(), program.c_str(), Book.Directory().c_str(), mnb.c_str(), point.c_str(), row.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(author, &status, 0), author);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto rows = Book.Rows(1101);
  ASSERT_EQ(testing_support::TreeFault(rows), "");
  ASSERT_EQ(rows.size(), 12u);

  // On along the line: the branch at its end is found where the rows are now.
  Controller.OneMoveForward();
  EXPECT_EQ(View.GetPointText(Pt(4, 4)), "3");
  Controller.OneMoveForward();
  EXPECT_EQ(View.GetPointText(Pt(7, 7)), kMark);
  EXPECT_EQ(View.GetPointText(Pt(8, 8)), kMark);
  Controller.PointPressed(Pt(7, 7), TPointerButton::Left);
  EXPECT_EQ(View.Stones[Pt(7, 7)], kWhite);
  EXPECT_EQ(Store.MoveField(TDataModule1::fPST), Pt(7, 7));
  // Back to the root: the new line is there, the deleted one is not.
  Controller.BackOneSequence();
  Controller.BackOneSequence();
  EXPECT_EQ(View.Message, "１手順戻しました。");
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), kMark);
  EXPECT_EQ(View.GetPointText(Pt(12, 12)), kMark);
  EXPECT_EQ(View.Colours[Pt(12, 12)], TPointTextColour::Green);
  EXPECT_EQ(View.GetPointText(Pt(2, 2)), "");
  // And the listing shows the problem as stored now.
  Controller.ShowContents();
  Choose(1100);
  EXPECT_EQ(Stones(), kSetup);
}

// Faults found in review, each as a user would meet it.
TEST_F(TrainingTest, HandMovesNeverBringBackAStoredMovesCaptures) {
  LayOutProblemForBlack();
  Controller.OneMoveForward();
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);  // captures (0,0), move 1
  Controller.PointPressed(Pt(15, 15), TPointerButton::Left);  // a hand move, height 1
  Controller.StepBack();
  EXPECT_EQ(View.Stones.count(Pt(15, 15)), 0u);
  EXPECT_EQ(View.Stones.count(Pt(0, 0)), 0u);  // still captured
  EXPECT_EQ(View.Stones[Pt(0, 1)], kBlack);
  // Forgotten by a forward step, hand moves' captures can never come back either.
  Controller.StepBack();
  EXPECT_EQ(Stones(), kSetup);
}

TEST_F(TrainingTest, SteppingBackKeepsToTheProblemOnTheBoard) {
  LayOutProblemForBlack();
  Controller.OneMoveForward();
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  Controller.OneMoveForward();
  // The theme list moves (keyboard, wheel) without laying anything out.
  ASSERT_TRUE(Store.LocateTheme(1102));
  Controller.BackOneSequence();
  EXPECT_EQ(Stones(), kSetup);
  EXPECT_EQ(Store.CurMNB, 1101);
  EXPECT_EQ(CurrentRow(), 4);
  // At the set-up nothing moves: neither the board nor the current row.
  Controller.BackOneSequence();
  EXPECT_EQ(View.Message, "もう戻せません。");
  EXPECT_EQ(CurrentRow(), 4);
  Controller.StepBack();
  EXPECT_EQ(View.Message, "もう戻せません。");
  EXPECT_EQ(Stones(), kSetup);
  EXPECT_EQ(Store.CurMNB, 1101);
}

// ---- Editing ---------------------------------------------------------------------------

class EditingTest : public TrainingTest {
protected:
  EditingTest() {
    Controller.ShowFirstListing();
    Controller.SwitchToEditing();
  }
  // What the author types into the new row of the theme list.
  void TypeTheme(int32_t mnb, const std::string& title) {
    Store.KuraQuery1.Fields()[0].SetAsInteger(mnb);
    Store.KuraQuery1.Fields()[1].SetAsString(Utf8ToCp932(title));
  }
  void Register(int32_t mnb, const std::string& title, const std::vector<std::pair<int32_t, TPointerButton>>& stones) {
    Controller.StartRegistration();
    TypeTheme(mnb, title);
    for (const auto& [point, button] : stones) Controller.PointPressed(point, button);
    Controller.ExecuteRegistration();
  }
  // Hand moves in turn, the first one black.
  void Lay(const std::vector<int32_t>& points) {
    bool black = true;
    for (int32_t p : points) {
      Controller.PointPressed(p, black ? TPointerButton::Left : TPointerButton::Other);
      black = !black;
    }
  }
  std::vector<testing_support::TStoredRow> Rows(int32_t mnb) { return Book.Rows(mnb); }
  void ExpectSoundTree(int32_t mnb) {
    const auto rows = Rows(mnb);
    EXPECT_EQ(testing_support::TreeFault(rows), "") << "problem " << mnb;
  }
};

TEST_F(EditingTest, RegisteringAProblemWritesItsSetUpRun) {
  const auto L = TPointerButton::Left;
  Register(1105, "新しい問題", {{Pt(2, 2), L}, {Pt(2, 3), L}, {Pt(3, 2), TPointerButton::Other}});
  EXPECT_EQ(View.Message, "登録しました。");
  EXPECT_EQ(LastSound(), "sound 1");
  EXPECT_EQ(Controller.State().Registering, 0);
  EXPECT_EQ(Store.CurMNB, 1105);
  const std::vector<testing_support::TStoredRow> expected = {
      {1, 0, 1, Pt(2, 2), 0, 9999}, {2, 0, 1, Pt(2, 3), 0, 0}, {3, 0, 2, Pt(3, 2), 1, 0}};
  EXPECT_EQ(Rows(1105), expected);
  EXPECT_TRUE(View.Enabled[TButton::RegisterCorrectSequence]);
  EXPECT_FALSE(View.Enabled[TButton::ExecuteRegistration]);
}

TEST_F(EditingTest, TheNumberPostedDecidesBetweenHeadingAndProblem) {
  // Right after a heading was laid out (nothing on the board, CurMNB a heading), a
  // problem is registered: its set-up is stored all the same.
  Store.LocateTheme(1000);
  Controller.LoadThemeDiagram();
  ASSERT_EQ(Store.CurMNB, 1000);
  Register(1103, "見出しの後", {{Pt(4, 4), TPointerButton::Left}});
  EXPECT_EQ(Rows(1103).size(), 1u);
  EXPECT_EQ(Controller.State().Registering, 0);
  // A heading stores no rows; the registration stays open until cancelled.
  Register(1300, "■第三節", {});
  EXPECT_EQ(View.Message, "登録しました。");
  EXPECT_EQ(Controller.State().Registering, 1);
  EXPECT_TRUE(Rows(1300).empty());
  EXPECT_EQ(Book.Themes(), (std::vector<int32_t>{1000, 1100, 1101, 1102, 1103, 1200, 1300, 2000}));
  Controller.CancelRegistration();
  EXPECT_TRUE(View.Enabled[TButton::RequestRegistration]);
}

TEST_F(EditingTest, AProblemWithoutStonesIsNotRegistered) {
  Controller.StartRegistration();
  EXPECT_EQ(View.Message, "テーマ図を並べ、テーマ図リストに入力してください。");
  EXPECT_TRUE(View.Enabled[TButton::ExecuteRegistration]);
  EXPECT_FALSE(View.Enabled[TButton::DeleteThemeDiagram]);
  TypeTheme(1104, "石なし");
  Controller.ExecuteRegistration();
  EXPECT_EQ(View.Boxes, std::vector<std::string>{"テーマ図を並べてください"});
  EXPECT_EQ(Store.KuraQuery1.State(), kura::dsInsert);  // what was typed is kept
  EXPECT_EQ(Controller.State().Registering, 1);
  // Stones laid, the same registration goes through.
  Controller.PointPressed(Pt(5, 5), TPointerButton::Left);
  Controller.ExecuteRegistration();
  EXPECT_EQ(Rows(1104).size(), 1u);
  // Cancelling drops the new row and empties the board.
  Controller.StartRegistration();
  TypeTheme(1106, "取り消し");
  Controller.PointPressed(Pt(6, 6), TPointerButton::Left);
  Controller.CancelRegistration();
  EXPECT_EQ(Store.KuraQuery1.State(), kura::dsBrowse);
  EXPECT_TRUE(View.Stones.empty());
  EXPECT_EQ(Book.Themes().size(), 7u);
}

TEST_F(EditingTest, SequencesBecomeBranchesOfTheTree) {
  // Problem 1102: the set-up of one stone, node 1.
  Store.LocateTheme(1102);
  Controller.ThemeRowChosen();
  // During a registration only the reminder.
  Controller.StartRegistration();
  Controller.RegisterSequence(1);
  EXPECT_EQ(View.Message, "問題登録をクリックしてください。");
  Controller.CancelRegistration();
  Store.LocateTheme(1102);  // the new row went to the end of the list
  Controller.ThemeRowChosen();
  // Nothing laid: nothing stored.
  Controller.RegisterSequence(1);
  EXPECT_EQ(View.Message, "登録する手を盤上に置いてください。");

  Lay({Pt(4, 4), Pt(4, 5)});
  Controller.RegisterSequence(1);
  EXPECT_EQ(View.Message, "登録しました。");
  Controller.ThemeRowChosen();
  Lay({Pt(7, 7)});
  Controller.RegisterSequence(-1);
  EXPECT_EQ(View.Colours[Pt(7, 7)], TPointTextColour::Red);
  using R = testing_support::TStoredRow;
  std::vector<R> expected = {{1, 0, 1, Pt(3, 3), 1, 9999},
                             {2, 1, 1, Pt(4, 4), 0, 1},
                             {3, 2, 2, Pt(4, 5), 2, 0},
                             {4, 1, -1, Pt(7, 7), 3, 1}};
  EXPECT_EQ(Rows(1102), expected);

  // A continuation of the correct line after choosing its row in the sequence list:
  // the position at the end of that sequence, then the moves from there.
  Store.GotoRow(2);
  Controller.SequenceRowChosen();
  EXPECT_EQ(View.GetPointText(Pt(4, 5)), "2");
  EXPECT_EQ(CurrentRow(), 2);
  Lay({Pt(5, 5)});
  Controller.RegisterSequence(1);
  expected.push_back({5, 3, 1, Pt(5, 5), 4, 2});
  EXPECT_EQ(Rows(1102), expected);
  ExpectSoundTree(1102);

  // Nodes 1, 2, 4 in use (node 3's sequence deleted): the next one ends in 3.
  Store.GotoRow(4);
  View.Questions.clear();
  Controller.DeleteSequence();
  EXPECT_EQ(View.Questions, std::vector<std::string>{"手数 1 を含む手順と継続する全ての手順を削除していいですか？"});
  EXPECT_EQ(View.Message, "削除しました。");
  Controller.ThemeRowChosen();
  Lay({Pt(8, 8)});
  Controller.RegisterSequence(-1);
  EXPECT_EQ(Rows(1102).back(), (R{5, 1, -1, Pt(8, 8), 3, 1}));
  ExpectSoundTree(1102);
}

TEST_F(EditingTest, DeletingASequenceTakesEverythingThatContinuesFromIt) {
  Store.LocateTheme(1101);
  Controller.ThemeRowChosen();
  // A set-up row: no question, nothing deleted.
  Store.GotoRow(2);
  Controller.DeleteSequence();
  EXPECT_TRUE(View.Questions.empty());
  EXPECT_EQ(Rows(1101).size(), 13u);
  // No: nothing deleted.
  Store.GotoRow(6);
  View.Answer = false;
  Controller.DeleteSequence();
  EXPECT_EQ(Rows(1101).size(), 13u);
  // The correct line from the root (rows 5-7), its two continuations (11, 12) and the
  // continuation of one of them (13).
  View.Answer = true;
  Store.GotoRow(6);
  Controller.DeleteSequence();
  EXPECT_EQ(View.Questions.back(), "手数 2 を含む手順と継続する全ての手順を削除していいですか？");
  using R = testing_support::TStoredRow;
  const std::vector<R> rest = {{1, 0, 1, Pt(1, 0), 0, 9999}, {2, 0, 2, Pt(0, 0), 0, 0}, {3, 0, 2, Pt(5, 5), 0, 0},
                               {4, 0, 1, Pt(6, 6), 1, 0},   {5, 1, -1, Pt(2, 2), 0, 1}, {6, 2, 2, Pt(0, 1), 3, 0},
                               {7, 1, 2, Pt(10, 10), 4, 1}};
  EXPECT_EQ(Rows(1101), rest);
  // The board shows the position of the row before the deleted sequence: the set-up.
  EXPECT_EQ(Stones(), kSetup);
}

TEST_F(EditingTest, ANodeWithMoreContinuationsThanTheListHoldsLosesThemAll) {
  Book.AddTheme(1103, "枝の多い問題");
  std::vector<testing_support::TMoveRow> rows = {{0, 1, Pt(18, 18), 1, 9999}, {1, 1, Pt(0, 0), 2, 1}};
  for (int32_t k = 0; k < 12; ++k) rows.push_back({2, 2, Pt(1, k), 3 + k, 2});
  rows.push_back({3, 1, Pt(2, 0), 20, 3});  // a continuation of the first branch
  rows.push_back({1, 1, Pt(5, 5), 21, 1});  // another line from the root, kept
  Book.AddRows(1103, rows);
  Store.OpenThemeList(TThemeListKind::All);
  Store.LocateTheme(1103);
  Controller.ThemeRowChosen();
  Store.GotoRow(2);
  Controller.DeleteSequence();
  const std::vector<testing_support::TStoredRow> rest = {{1, 0, 1, Pt(18, 18), 1, 9999}, {2, 1, 1, Pt(5, 5), 21, 1}};
  EXPECT_EQ(Rows(1103), rest);
}

TEST_F(EditingTest, DeletingAThemeDiagramDeletesTheRowsOfItsOwnNumber) {
  Store.LocateTheme(1101);
  Controller.ThemeRowChosen();
  // The list moved to 1102 without laying it out (the keyboard in the grid).
  Store.LocateTheme(1102);
  View.Answer = false;
  Controller.DeleteThemeDiagram();
  EXPECT_EQ(View.Questions.back(), "テーマ図 1102 番を削除していいですか？\r\n後続手順も全て削除します。");
  EXPECT_EQ(Rows(1102).size(), 1u);
  View.Answer = true;
  Controller.DeleteThemeDiagram();
  EXPECT_TRUE(Rows(1102).empty());
  EXPECT_EQ(Rows(1101).size(), 13u);
  EXPECT_EQ(Book.Themes(), (std::vector<int32_t>{1000, 1100, 1101, 1200, 2000}));
  EXPECT_TRUE(View.Stones.empty());
}

TEST_F(EditingTest, TheSetUpCheckAsksOnlyForANewProblem) {
  // A title changed in the list of a problem laid out, with no stone laid: posted as it is.
  Store.LocateTheme(1101);
  Controller.ThemeRowChosen();
  Store.KuraQuery1.Edit();
  Store.KuraQuery1.Fields()[1].SetAsString(Utf8ToCp932("隅の石（改）"));
  Store.KuraQuery1.Post();
  EXPECT_TRUE(View.Boxes.empty());
  // A new problem row posted some other way than "登録実行" (the list moved on) asks.
  Controller.StartRegistration();
  TypeTheme(1107, "移動で確定");
  Store.KuraQuery1.Post();
  EXPECT_EQ(View.Boxes, std::vector<std::string>{"テーマ図を並べてください"});
}

TEST_F(EditingTest, BadInputInTheThemeListKeepsWhatWasTyped) {
  struct Case {
    const char* number;  // as typed; empty: nothing typed
    const char* title;
    const char* message;  // a part of the message
  };
  const Case cases[] = {
      {"", "番号なし", "項番を入力してください。"},
      {"0", "零番", "項番は 1 以上の数にしてください。"},
      {"-5", "負の番号", "項番は 1 以上の数にしてください。"},
      {"1108", "", "テーマ図の題を入力してください。"},
      {"1101", "重複", "Duplicate key"},  // the engine's own message
  };
  Controller.StartRegistration();
  Controller.PointPressed(Pt(9, 9), TPointerButton::Left);
  for (const Case& c : cases) {
    Store.KuraQuery1.Fields()[0].SetAsString(c.number);
    Store.KuraQuery1.Fields()[1].SetAsString(Utf8ToCp932(c.title));
    try {
      Controller.ExecuteRegistration();
      ADD_FAILURE() << "posted: " << c.number;
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(Store.KuraQuery1.State(), kura::dsInsert) << c.number;
    EXPECT_EQ(Store.KuraQuery1.Fields()[0].AsString(), c.number);
    EXPECT_EQ(Controller.State().Registering, 1);
    EXPECT_EQ(Controller.Board().PendingCount(), 1);
  }
  // Corrected, the same registration goes through; nothing stored before was touched.
  TypeTheme(1108, "直した問題");
  Controller.ExecuteRegistration();
  EXPECT_EQ(Rows(1108).size(), 1u);
  EXPECT_EQ(Rows(1101).size(), 13u);
  EXPECT_EQ(Book.Themes(), (std::vector<int32_t>{1000, 1100, 1101, 1102, 1108, 1200, 2000}));
}

TEST_F(EditingTest, AStoredSequenceWithAFaultIsAskedAboutFirst) {
  Store.LocateTheme(1102);
  Controller.ThemeRowChosen();
  // A move laid on the set-up stone: storing it would put a stone on a stone.
  Controller.PointPressed(Pt(3, 3), TPointerButton::Left);
  View.Answer = false;
  Controller.RegisterSequence(1);
  ASSERT_EQ(View.Questions.size(), 1u);
  EXPECT_NE(View.Questions[0].find("1102 TNB 2"), std::string::npos) << View.Questions[0];
  EXPECT_NE(View.Questions[0].find("登録していいですか？"), std::string::npos);
  EXPECT_EQ(Rows(1102).size(), 1u);  // nothing stored
  EXPECT_EQ(Controller.Board().PendingCount(), 1);
  View.Answer = true;
  Controller.RegisterSequence(1);
  EXPECT_EQ(Rows(1102).size(), 2u);
  // A sequence without a fault is stored without a question.
  View.Questions.clear();
  Controller.ThemeRowChosen();
  Lay({Pt(5, 5)});
  Controller.RegisterSequence(1);
  EXPECT_TRUE(View.Questions.empty());
  EXPECT_EQ(Rows(1102).size(), 3u);
}

TEST_F(EditingTest, TheBookCheckListsWhatIsWrong) {
  Controller.CheckBook();
  ASSERT_GE(View.Findings.size(), 2u);
  EXPECT_EQ(View.Findings[0].rfind("2 題を点検し", 0), 0u) << View.Findings[0];
  bool problem1102 = false;
  for (const std::string& line : View.Findings) problem1102 = problem1102 || line.rfind("1102", 0) == 0;
  EXPECT_TRUE(problem1102);  // no correct answer stored
  // Rows damaged through SQL: a first move stored twice from the root, and a sequence
  // from a node nothing ends in.
  Book.Exec("INSERT INTO tejun VALUES (14, 1101, 1, 1, :P, 8, 1, NULL)", {Pt(0, 1)});
  Book.Exec("INSERT INTO tejun VALUES (15, 1101, 4, 2, :P, 9, 42, NULL)", {Pt(11, 11)});
  Controller.CheckBook();
  std::string all;
  for (const std::string& line : View.Findings) all += line + "\n";
  EXPECT_NE(all.find("1101 TNB 14:"), std::string::npos) << all;
  EXPECT_NE(all.find("1101 TNB 15:"), std::string::npos) << all;
  Book.Exec("DELETE FROM tejun WHERE MNB = 1101 AND TNB > 13", {});
  // A book without faults says so.
  Book.Exec("DELETE FROM temazu WHERE MNB = 1102", {});
  Book.Exec("DELETE FROM tejun WHERE MNB = 1102", {});
  Controller.CheckBook();
  EXPECT_EQ(View.Findings, std::vector<std::string>{"問題は見つかりませんでした。"});
}

TEST_F(EditingTest, ARegistrationGoesOnWhenTheListPostedTheRowItself) {
  Controller.StartRegistration();
  // During the registration there are no rows to step along.
  Controller.OneMoveForward();
  EXPECT_TRUE(View.Stones.empty());
  TypeTheme(1105, "先に確定");
  Controller.PointPressed(Pt(2, 2), TPointerButton::Left);
  Store.KuraQuery1.Post();  // Enter in the list
  Controller.ExecuteRegistration();
  EXPECT_EQ(View.Message, "登録しました。");
  EXPECT_EQ(Rows(1105).size(), 1u);
  EXPECT_EQ(Controller.State().Registering, 0);
}

TEST_F(EditingTest, SwitchingScreensEndsARegistration) {
  Controller.StartRegistration();
  TypeTheme(1105, "途中");
  Controller.SwitchToTraining();
  EXPECT_EQ(Controller.State().Registering, 0);
  EXPECT_TRUE(View.Enabled[TButton::RequestRegistration]);
  Choose(1102);
  EXPECT_EQ(Stones(), (std::map<int32_t, int32_t>{{Pt(3, 3), kBlack}}));
}

TEST_F(EditingTest, AfterDeletingASequenceTheBoardShowsWhereItStarted) {
  Store.LocateTheme(1101);
  Controller.ThemeRowChosen();
  Store.GotoRow(10);  // the white line from the root, after the wrong line (rows 8-9)
  Controller.DeleteSequence();
  EXPECT_EQ(Stones(), kSetup);  // the root, not the end of the wrong line
  EXPECT_EQ(CurrentRow(), 4);
  Lay({Pt(12, 12)});
  Controller.RegisterSequence(1);
  EXPECT_EQ(Rows(1101).back().BTO, 1);
}

// ---- Solve mode ----------------------------------------------------------------------------

class SolveTest : public TrainingTest {
protected:
  SolveTest() {
    Controller.ShowFirstListing();
    Choose(1100);           // problem 1101 laid out
    Controller.ToggleSide();  // its root has first moves of both sides: Black is chosen
    Controller.ToggleSolveMode();
  }
  std::vector<TAttempt> Attempts() { return TAttemptLog(Book.Directory()).All(); }
};

TEST_F(SolveTest, ACorrectLineWithTheBooksAnswers) {
  EXPECT_EQ(View.Title, "Korvane - 解答モード");
  EXPECT_EQ(View.Message, "解答モード：黒番です。正解と思う点に打ってください。");
  View.Now += 1000;
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), "1");
  EXPECT_EQ(View.Stones.count(Pt(0, 0)), 0u);  // captured
  EXPECT_EQ(View.Stones.count(Pt(3, 3)), 0u);  // the answer waits for its pause
  EXPECT_EQ(View.Log.back(), "after 450");
  Controller.PointPressed(Pt(4, 4), TPointerButton::Left);  // ignored while the book is to answer
  EXPECT_EQ(View.Stones.count(Pt(4, 4)), 0u);
  View.RunPending();
  EXPECT_EQ(View.Stones[Pt(3, 3)], kWhite);
  EXPECT_EQ(View.GetPointText(Pt(3, 3)), "2");
  EXPECT_EQ(View.Message, "次の手を打ってください。");
  Controller.PointPressed(Pt(4, 4), TPointerButton::Left);
  View.RunPending();  // the book's reply at the branch, then the player's turn
  EXPECT_EQ(View.Stones[Pt(7, 7)], kWhite);
  EXPECT_EQ(View.Message, "次の手を打ってください。");
  View.Now += 5000;
  Controller.PointPressed(Pt(9, 9), TPointerButton::Left);
  View.RunPending();
  EXPECT_EQ(View.Message, "正解です。");
  EXPECT_EQ(LastSound(), "sound 2");
  const std::vector<TAttempt> expected = {{1101, 1'800'000'000'000, true, 0, 6000, 0}};
  EXPECT_EQ(Attempts(), expected);
  // Nothing more is played after the verdict.
  Controller.PointPressed(Pt(15, 15), TPointerButton::Left);
  EXPECT_EQ(View.Stones.count(Pt(15, 15)), 0u);
}

TEST_F(SolveTest, AWrongMoveIsRefutedAndTheLineCommented) {
  Book.Exec("UPDATE tejun SET CMT = :C WHERE MNB = 1101 AND TNB = 9", {}, {Utf8ToCp932("白に取られます。")});
  Controller.PointPressed(Pt(2, 2), TPointerButton::Left);
  EXPECT_EQ(View.GetPointText(Pt(2, 2)), "1");
  EXPECT_EQ(View.Colours[Pt(2, 2)], TPointTextColour::Red);
  View.RunPending();
  EXPECT_EQ(View.Stones[Pt(0, 1)], kWhite);
  EXPECT_EQ(View.Message, "失敗です。 白に取られます。");
  EXPECT_EQ(LastSound(), "sound 2");
  ASSERT_EQ(Attempts().size(), 1u);
  EXPECT_FALSE(Attempts()[0].Solved);
  EXPECT_EQ(Attempts()[0].FirstWrong, Pt(2, 2));
  // Back to try again: both moves go, the player plays the right one.
  Controller.StepBack();
  EXPECT_EQ(View.Stones.count(Pt(2, 2)), 0u);
  EXPECT_EQ(View.Stones.count(Pt(0, 1)), 0u);
  EXPECT_EQ(View.Message, "次の手を打ってください。");
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  View.RunPending();
  Controller.StepBack();  // the answer and the move, with the capture restored
  EXPECT_EQ(Stones(), kSetup);
}

TEST_F(SolveTest, MovesOutsideTheTreeAndIllegalMovesAreNotPlayed) {
  Controller.PointPressed(Pt(15, 15), TPointerButton::Left);
  EXPECT_EQ(View.Message, "その手は登録されていません。");
  EXPECT_EQ(View.Stones.count(Pt(15, 15)), 0u);
  Controller.PointPressed(Pt(1, 0), TPointerButton::Left);  // occupied
  EXPECT_EQ(View.Message, "そこには打てません。");
  EXPECT_TRUE(Attempts().empty());
  // Giving up ("クリア") after a try records a failure.
  Controller.ClearPressed();
  ASSERT_EQ(Attempts().size(), 1u);
  EXPECT_FALSE(Attempts()[0].Solved);
  EXPECT_TRUE(View.Stones.empty());
  // So does leaving the mode; without a try nothing is recorded.
  Choose(1101);
  Controller.ToggleSolveMode();
  EXPECT_EQ(View.Title, "Korvane");
  EXPECT_EQ(Attempts().size(), 1u);
}

TEST_F(SolveTest, HintsMarkOneCorrectMoveThenAllAndAreCounted) {
  Controller.Hint();
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), kMark);
  EXPECT_EQ(View.Colours[Pt(0, 1)], TPointTextColour::Green);
  EXPECT_EQ(View.GetPointText(Pt(2, 2)), "");  // a wrong move is never hinted
  EXPECT_EQ(View.Message, "ヒント：緑丸の点が正解の一つです。");
  Controller.Hint();
  EXPECT_EQ(View.Message, "ヒント：緑丸の点がすべて正解です。");
  // The marked point is played like any other.
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  EXPECT_EQ(View.GetPointText(Pt(0, 1)), "1");
  View.RunPending();
  Controller.PointPressed(Pt(4, 4), TPointerButton::Left);
  View.RunPending();
  Controller.PointPressed(Pt(9, 9), TPointerButton::Left);
  View.RunPending();
  ASSERT_EQ(Attempts().size(), 1u);
  EXPECT_TRUE(Attempts()[0].Solved);
  EXPECT_EQ(Attempts()[0].Hints, 2);
}

TEST_F(SolveTest, ReviewLaysOutTheProblemMostInNeedAndStatisticsCountIt) {
  Controller.PointPressed(Pt(2, 2), TPointerButton::Left);
  View.RunPending();  // 1101 failed
  Choose(1102);       // a problem without answers: nothing to solve
  EXPECT_EQ(View.Message, "解答モード：問題を選んでください。");
  Controller.Review();
  EXPECT_EQ(Store.CurMNB, 1101);
  EXPECT_EQ(View.Message, "解答モード：黒番です。正解と思う点に打ってください。");
  Controller.ShowStatistics();
  ASSERT_EQ(View.Statistics.size(), 2u);  // 1100 and 1200
  EXPECT_EQ(View.Statistics[0].Heading, 1100);
  EXPECT_EQ(View.Statistics[0].Problems, 2);
  EXPECT_EQ(View.Statistics[0].Attempted, 1);
  EXPECT_EQ(View.Statistics[0].FirstTrySolved, 0);
  EXPECT_EQ(View.Statistics[1].Problems, 0);
}

TEST_F(SolveTest, TheBookAnswersWithACorrectReplyAndOnlyThePlayerLoses) {
  // 1103: black to play; the black move's node has a white reply stored as wrong first,
  // then one stored as correct.
  Book.AddTheme(1103, "応手の選択");
  Book.AddRows(1103, {{0, 2, Pt(18, 0), 1, 9999},
                      {1, 1, Pt(0, 0), 2, 1},
                      {2, -2, Pt(1, 1), 0, 2},
                      {3, 1, Pt(2, 2), 3, 0},
                      {2, 2, Pt(3, 3), 0, 2},
                      {3, 1, Pt(4, 4), 4, 0}});
  Store.OpenThemeList(TThemeListKind::All);
  Store.LocateTheme(1103);
  Controller.ThemeRowChosen();
  Controller.PointPressed(Pt(0, 0), TPointerButton::Left);
  View.RunPending();
  EXPECT_EQ(View.Stones[Pt(3, 3)], kWhite);  // the correct reply
  Controller.PointPressed(Pt(4, 4), TPointerButton::Left);
  View.RunPending();
  EXPECT_EQ(View.Message, "正解です。");
  // The same problem answered with the wrong reply (the only one left): the player
  // still solves it.
  Book.Exec("DELETE FROM tejun WHERE MNB = 1103 AND TNB >= 5", {});
  Controller.ThemeRowChosen();
  Controller.PointPressed(Pt(0, 0), TPointerButton::Left);
  View.RunPending();
  EXPECT_EQ(View.Stones[Pt(1, 1)], kWhite);
  Controller.PointPressed(Pt(2, 2), TPointerButton::Left);
  View.RunPending();
  EXPECT_EQ(View.Message, "正解です。");
}

TEST_F(SolveTest, AnAnswerOnItsWayIsDroppedWhenTheModeEnds) {
  Controller.PointPressed(Pt(0, 1), TPointerButton::Left);
  ASSERT_EQ(View.Pending.size(), 1u);
  Controller.ToggleSolveMode();  // off
  Controller.ToggleSolveMode();  // on again: a new attempt from the set-up
  View.RunPending();
  EXPECT_EQ(View.Stones.count(Pt(3, 3)), 0u);
  EXPECT_EQ(View.Message, "解答モード：黒番です。正解と思う点に打ってください。");
}

}  // namespace
}  // namespace korvane
