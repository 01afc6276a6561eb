// The training screen as a player uses it, on the sample book the program ships with:
// every chapter and problem chosen from the lists, each problem's answer walked forward
// along its correct lines to the end, taken back sequence by sequence to the set-up, a
// wrong first move chosen, hand moves laid and taken back, and every capture taken back
// and played again. Only clicks on the window's own controls.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "korvane/sgf/book_importer.h"
#include "korvane/store/attempt_log.h"
#include "korvane/store/data_module.h"
#include "korvane/ui/board_widget.h"
#include "korvane/ui/cute_button.h"
#include "korvane/ui/main_window.h"
#include "korvane/ui/status_bar.h"
#include "korvane/ui/window_look.h"
#include "kura/widgets/db_edit.h"
#include "kura/widgets/db_grid.h"
#include "testing/korvane_fakes.h"
#include "testing/temp_dir.h"
#include "testing/window_driver.h"

using namespace korvane;

namespace {

const QString kMark = QStringLiteral("●");
const QColor kGreen(55, 255, 55);
const QColor kRed(255, 0, 0);

}  // namespace

class TrainingScreenTest : public QObject {
  Q_OBJECT

  testing_support::TTempDir FTemp;
  std::string FBook;
  std::unique_ptr<TDataModule1> FStore;
  testing_support::TRecordingWindowServices FServices;
  std::unique_ptr<TForm2> FForm;
  int FCapturesSeen = 0;

  template <typename T>
  T* Child(const char* name) { return Driver().Child<T>(name); }
  testing_support::TWindowDriver Driver() { return testing_support::TWindowDriver(*FForm); }
  kura::TDBGrid* ThemeList() { return Child<kura::TDBGrid>("DBGrid1"); }
  void Press(const char* button) { Driver().Press(button); }
  void ClickPoint(int32_t point, Qt::MouseButton button = Qt::LeftButton) { Driver().ClickPoint(point, button); }
  QString Message() { return Driver().Message(); }
  QString Text(int32_t point) { return FForm->PointLabel(point)->text(); }
  QColor Colour(int32_t point) { return FForm->PointLabel(point)->palette().color(QPalette::WindowText); }
  // The points that show a stone picture.
  std::set<int32_t> Stones() {
    std::set<int32_t> stones;
    for (int32_t p = 1; p <= kPointCount; ++p) {
      if (!FForm->PointImage(p)->pixmap().isNull()) stones.insert(p);
    }
    return stones;
  }
  std::set<int32_t> Numbered() {
    std::set<int32_t> numbered;
    for (int32_t p = 1; p <= kPointCount; ++p) {
      if (!Text(p).isEmpty() && Text(p) != kMark) numbered.insert(p);
    }
    return numbered;
  }
  // A marked point of that colour, or 0.
  int32_t Mark(const QColor& colour) {
    for (int32_t p = 1; p <= kPointCount; ++p) {
      if (Text(p) == kMark && Colour(p) == colour) return p;
    }
    return 0;
  }
  // The numbers in the theme list's first column, top to bottom of what it shows.
  std::vector<int32_t> ListedNumbers() {
    std::vector<int32_t> numbers;
    for (int row = 0; row < ThemeList()->model()->rowCount(); ++row)
      numbers.push_back(ThemeList()->model()->index(row, 0).data().toInt());
    return numbers;
  }
  void ClickListRow(int32_t number) {
    QVERIFY2(Driver().ClickRow("DBGrid1", number), qPrintable(QStringLiteral("no row %1 in the theme list").arg(number)));
  }
  // Every number of the current theme list (scrolling it with the keyboard).
  std::vector<int32_t> AllListed() {
    kura::TDBGrid* grid = ThemeList();
    std::set<int32_t> seen;
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    for (int step = 0; step < 200; ++step) {
      for (int32_t n : ListedNumbers()) seen.insert(n);
      const int before = FStore->KuraQuery1.RecNo();
      QTest::keyClick(grid, Qt::Key_Down);
      if (FStore->KuraQuery1.RecNo() == before) break;
    }
    return {seen.begin(), seen.end()};
  }
  // The first moves of the problem laid out, as the stored rows have them.
  std::vector<TCandidate> RootMoves() {
    kura::TKuraQuery& rows = FStore->KuraQuery2;
    const kura::TBookmark at = rows.GetBookmark();
    std::vector<TCandidate> moves;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      if (FStore->MoveField(TDataModule1::fBTO) != 1) continue;
      moves.push_back({FStore->MoveField(TDataModule1::fTNB), FStore->MoveField(TDataModule1::fTES),
                       FStore->MoveField(TDataModule1::fCOL), FStore->MoveField(TDataModule1::fPST)});
    }
    rows.GotoBookmark(at);
    return moves;
  }
  // The colour of the root's first moves, as the stored rows have it.
  int32_t SideOfProblem() {
    kura::TKuraQuery& rows = FStore->KuraQuery2;
    const kura::TBookmark at = rows.GetBookmark();
    int32_t side = 0;
    for (rows.First(); !rows.Eof() && side == 0; rows.Next()) {
      if (FStore->MoveField(TDataModule1::fBTO) == 1) side = std::abs(FStore->MoveField(TDataModule1::fCOL));
    }
    rows.GotoBookmark(at);
    return side;
  }

  // One step forward as the player takes it: "1手進む", and where marks appear a click
  // on a green one. A step that removes stones is taken back once ("１手戻す" brings them
  // back) and played again. True while the line goes on.
  bool StepAlongACorrectLine() {
    const std::set<int32_t> before = Stones();
    Press("CuteButton8");
    int32_t chosen = 0;
    if (Message() == QStringLiteral("緑丸か赤丸の一つを選んでください。")) {
      chosen = Mark(kGreen);
      if (chosen == 0) {
        QTest::qFail("marks without a green one", __FILE__, __LINE__);
        return false;
      }
      ClickPoint(chosen);
    }
    if (Message().endsWith(QStringLiteral("登録手順は終了です。")) && Stones() == before) return false;
    std::set<int32_t> removed;
    for (int32_t p : before)
      if (Stones().count(p) == 0) removed.insert(p);
    if (!removed.empty()) {
      ++FCapturesSeen;
      if (FCapturesSeen == 1) SaveShot("sample-capture.png");
      const std::set<int32_t> after = Stones();
      Press("CuteButton9");
      for (int32_t p : removed) {
        if (Stones().count(p) == 0) QTest::qFail("a captured stone not restored", __FILE__, __LINE__);
        if (!Text(p).isEmpty()) QTest::qFail("a restored stone with a text", __FILE__, __LINE__);
      }
      Press("CuteButton8");
      if (chosen != 0) ClickPoint(chosen);
      if (Stones() != after) QTest::qFail("the step played again differs", __FILE__, __LINE__);
    }
    // Only the newest stepped number stays.
    if (Numbered().size() != 1) {
      QString shown;
      for (int32_t p : Numbered()) shown += QStringLiteral(" %1:%2").arg(p).arg(Text(p));
      QTest::qFail(qPrintable(QStringLiteral("problem %1: numbers%2 (%3, chosen %4, %5 removed, row %6)")
                                  .arg(FStore->CurMNB)
                                  .arg(shown, Message())
                                  .arg(chosen)
                                  .arg(removed.size())
                                  .arg(FStore->MoveField(TDataModule1::fTNB))),
                   __FILE__, __LINE__);
    }
    return !Message().endsWith(QStringLiteral("登録手順は終了です。"));
  }

  void SaveShot(const char* name) { Driver().SaveShot(name); }


private slots:
  void initTestCase() {
    FBook = (FTemp.Path() / "DBtavimo").string();
    BuildBook(FBook, KORVANE_BOOKS_DIR "/book.txt", [](const std::string&) {});
  }
  void init() {
    FStore = std::make_unique<TDataModule1>(FBook);
    FServices = testing_support::TRecordingWindowServices();
    FForm = std::make_unique<TForm2>(*FStore, FServices);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
  }
  void cleanup() {
    FForm.reset();
    FStore.reset();
  }

  void TheContentsAtStartUp() {
    const std::vector<int32_t> contents = AllListed();
    QVERIFY(contents.size() >= 6);
    int chapters = 0;
    for (int32_t n : contents) chapters += n % 1000 == 0 ? 1 : 0;
    QVERIFY(chapters >= 3);
    QCOMPARE(FStore->CurMNB, contents.front());
    QVERIFY(Stones().empty());  // a chapter: nothing laid out
    QVERIFY(FServices.Errors.isEmpty());
    SaveShot("sample-contents.png");
  }

  void PlayingEveryProblem() {
    const std::vector<int32_t> contents = AllListed();
    int problems = 0;
    for (int32_t heading : contents) {
      if (heading % 1000 == 0) continue;
      Press("CuteButton15");
      ClickListRow(heading);
      QVERIFY(!Child<QLabel>("Label363")->text().isEmpty());
      for (int32_t problem : AllListed()) {
        ClickListRow(problem);
        QCOMPARE(FStore->CurMNB, problem);
        const std::set<int32_t> setup = Stones();
        QVERIFY2(!setup.empty(), qPrintable(QString::number(problem)));
        // The side of the problem's first moves; the other side has nothing to play.
        const int32_t side = SideOfProblem();
        const QString wanted = side == 1 ? QStringLiteral("黒番") : QStringLiteral("白番");
        if (Child<TCuteButton>("CuteButton13")->Caption() == wanted) Press("CuteButton13");
        Press("CuteButton8");
        QCOMPARE(Message(), (side == 1 ? QStringLiteral("白") : QStringLiteral("黒")) + QStringLiteral("番の手順はありません。"));
        Press("CuteButton13");
        QCOMPARE(Child<TCuteButton>("CuteButton13")->Caption(), wanted);

        // Forward along correct lines to the end of one.
        int steps = 0;
        while (StepAlongACorrectLine() && ++steps < 60) {
        }
        QVERIFY2(Message().endsWith(QStringLiteral("登録手順は終了です。")), qPrintable(QString::number(problem)));
        QVERIFY(FServices.Sounds.back() == TSound::LineEnd);
        // Back sequence by sequence to the set-up.
        for (int back = 0; back < 30 && Message() != QStringLiteral("もう戻せません。"); ++back) Press("CuteButton16");
        QCOMPARE(Message(), QStringLiteral("もう戻せません。"));
        QCOMPARE(Stones(), setup);

        // A wrong first move: a red number.
        Press("CuteButton8");
        // Every problem has a correct and a wrong first move: the root is marked.
        const int32_t red = Mark(kRed);
        QVERIFY2(red != 0, qPrintable(QString::number(problem)));
        if (problems == 0) SaveShot("sample-marks.png");
        ClickPoint(red);
        QCOMPARE(Text(red), QStringLiteral("1"));
        QCOMPARE(Colour(red), kRed);
        // Hand moves go back first, newest first, before the stored move.
        std::vector<int32_t> hand;
        // Two points in the open, away from every stone (the problems sit in corners
        // and on edges), so that they capture nothing.
        const std::set<int32_t> stones = Stones();
        for (int32_t c = 6; c <= 12 && hand.size() < 2; c += 6) {
          bool open = true;
          for (int32_t dc = -2; dc <= 2; ++dc)
            for (int32_t dr = -2; dr <= 2; ++dr) open = open && stones.count(19 * (c + dc) + (9 + dr) + 1) == 0;
          if (open) hand.push_back(19 * c + 9 + 1);
        }
        QCOMPARE(hand.size(), std::size_t{2});
        for (int32_t p : hand) ClickPoint(p, Qt::RightButton);
        for (auto p = hand.rbegin(); p != hand.rend(); ++p) {
          Press("CuteButton9");
          QVERIFY(Stones().count(*p) == 0);
          QVERIFY(Stones().count(red) == 1);
        }
        Press("CuteButton9");
        QCOMPARE(Stones(), setup);
        ++problems;
      }
    }
    QVERIFY(problems >= 10);
    QVERIFY2(FCapturesSeen > 0, "no capture anywhere in the correct lines");
    QVERIFY(FServices.Errors.isEmpty());
  }

  // Solve mode on the book's problems: a correct line answered by the book up to
  // "正解です。", a wrong first move refuted up to "失敗です。", a move outside the tree, a
  // hint, a step back and a second try; every attempt in kaito; the statistics.
  void SolvingProblems() {
    const auto waitForTurn = [this] {
      // The book answers after its pause; the player's turn or a verdict ends the wait.
      QTRY_VERIFY_WITH_TIMEOUT(Message() == QStringLiteral("次の手を打ってください。") ||
                                   Message().startsWith(QStringLiteral("正解です。")) ||
                                   Message().startsWith(QStringLiteral("失敗です。")),
                               10000);
    };
    QVERIFY(Driver().ClickRow("DBGrid1", 1100));
    QVERIFY(Driver().ClickRow("DBGrid1", 1101));
    Child<QAction>("SolveMode")->trigger();
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Korvane - 解答モード"));
    QVERIFY(Message().startsWith(QStringLiteral("解答モード：")));
    const std::set<int32_t> setup = Stones();

    // Outside the tree: not played.
    int32_t outside = 19 * 9 + 9 + 1;
    ClickPoint(outside);
    QCOMPARE(Message(), QStringLiteral("その手は登録されていません。"));
    QVERIFY(Stones().count(outside) == 0);

    // A wrong first move: the book refutes it.
    int32_t wrong = 0;
    for (const TCandidate& c : RootMoves()) {
      if (c.COL < 0) wrong = c.PST;
    }
    QVERIFY(wrong != 0);
    ClickPoint(wrong);
    QCOMPARE(Text(wrong), QStringLiteral("1"));
    QCOMPARE(Colour(wrong), kRed);
    waitForTurn();
    QVERIFY2(Message().startsWith(QStringLiteral("失敗です。")), qPrintable(Message()));
    SaveShot("solve-failed.png");
    // Back and again, with hints: each of the player's moves is a marked one.
    Press("CuteButton9");
    QCOMPARE(Stones(), setup);
    for (int move = 0; move < 20 && !Message().startsWith(QStringLiteral("正解です。")); ++move) {
      Child<QAction>("HintItem")->trigger();
      const int32_t hinted = Mark(kGreen);
      QVERIFY2(hinted != 0, qPrintable(Message()));
      ClickPoint(hinted);
      waitForTurn();
    }
    QCOMPARE(Message(), QStringLiteral("正解です。"));
    QVERIFY(FServices.Sounds.back() == TSound::LineEnd);
    SaveShot("solve-solved.png");
    const std::vector<TAttempt> attempts = TAttemptLog(FBook).All();
    QCOMPARE(attempts.size(), std::size_t{2});
    QCOMPARE(attempts[0].Solved, false);
    QCOMPARE(attempts[0].FirstWrong, wrong);
    QCOMPARE(attempts[1].Solved, true);
    QVERIFY(attempts[1].Hints >= 1);

    // The statistics of the middle headings.
    Child<QAction>("StatisticsItem")->trigger();
    auto* dialog = FForm->findChild<QDialog*>(QStringLiteral("StatisticsDialog"));
    QVERIFY(dialog != nullptr);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("StatisticsTable"));
    QVERIFY(table->rowCount() >= 7);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("1"));  // one problem attempted under the first heading
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("50%"));
    const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (!dir.isEmpty()) dialog->grab().save(dir + QStringLiteral("/solve-statistics.png"));
    dialog->close();
    Child<QAction>("SolveMode")->trigger();
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Korvane"));
  }

  void CommentaryAndHeadings() {
    // Before any middle heading: nothing.
    Press("CuteButton7");
    QCOMPARE(Child<TCuteButton>("CuteButton7")->Caption(), QStringLiteral("解説表示"));
    std::vector<int32_t> contents = AllListed();
    int32_t heading = 0;
    for (int32_t n : contents) {
      if (n % 1000 != 0 && heading == 0) heading = n;
    }
    ClickListRow(heading);
    Press("CuteButton7");
    QCOMPARE(Child<TCuteButton>("CuteButton7")->Caption(), QStringLiteral("解説消去"));
    QVERIFY(!Child<kura::TDBMemo>("DBMemo1")->toPlainText().isEmpty());
    // A chapter: the board empties and nothing else is shown.
    Press("CuteButton15");
    ClickListRow(contents.front());
    QVERIFY(Stones().empty());
    QCOMPARE(AllListed(), contents);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PrepareApplication(app);
  TrainingScreenTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "training_screen_test.moc"
