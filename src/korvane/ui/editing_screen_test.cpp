// The editing screen as an author uses it: a small book made from an empty problem
// database through the window's own buttons, lists and board, checked row by row in the
// tables after every step.

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "korvane/sgf/book_database.h"
#include "korvane/sgf/book_exporter.h"
#include "korvane/sgf/book_importer.h"
#include "korvane/sgf/sgf_writer.h"
#include "korvane/store/data_module.h"
#include "korvane/ui/board_widget.h"
#include "korvane/ui/cute_button.h"
#include "korvane/ui/main_window.h"
#include "korvane/ui/status_bar.h"
#include "korvane/ui/window_look.h"
#include "kura/widgets/db_grid.h"
#include "testing/korvane_fakes.h"
#include "testing/problem_book.h"
#include "testing/temp_dir.h"
#include "testing/window_driver.h"

using namespace korvane;
using testing_support::TStoredRow;

namespace {

constexpr int32_t Pt(int32_t column, int32_t row) { return kBoardLines * column + row + 1; }

}  // namespace

class EditingScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing_support::TTempDir> FTemp;
  std::unique_ptr<testing_support::TProblemBook> FBook;
  std::unique_ptr<TDataModule1> FStore;
  testing_support::TRecordingWindowServices FServices;
  std::unique_ptr<TForm2> FForm;

  template <typename T>
  T* Child(const char* name) { return Driver().Child<T>(name); }
  testing_support::TWindowDriver Driver() { return testing_support::TWindowDriver(*FForm); }
  void Press(const char* button) { Driver().Press(button); }
  void ClickPoint(int32_t point, Qt::MouseButton button = Qt::LeftButton) { Driver().ClickPoint(point, button); }
  static void TypeText(QWidget* widget, const QString& text) { testing_support::TWindowDriver::TypeText(widget, text); }
  // Types into the current row of the theme list: the number, Tab, the title.
  void TypeTheme(const QString& number, const QString& title) {
    auto* grid = Child<kura::TDBGrid>("DBGrid1");
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), 0));
    TypeText(grid, number);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TypeText(QApplication::focusWidget(), title);
  }
  void ClickRow(const char* gridName, int key) {
    QVERIFY2(Driver().ClickRow(gridName, key), qPrintable(QStringLiteral("no row %1 in %2").arg(key).arg(gridName)));
  }
  QString Message() { return Driver().Message(); }
  // Every error shown so far in the error box (by the lists, the comment field and the
  // window's operations).
  QString Errors() { return FServices.Errors.join(QLatin1Char('\n')); }
  std::vector<TStoredRow> Rows(int32_t mnb) { return FBook->Rows(mnb); }
  // The book made here, exported to SGF and imported into a new book: the same tree
  // (imported sequences are stored depth first, so the order of the rows may differ,
  // never what they hold), and the new book exports to the same text.
  void ExportAndImportBack() {
    std::string text;
    {
      TBookDatabase made(FBook->Directory());
      text = TSgfWriter::Write(TBookExporter::Collection(made, 1100, 1199));
    }
    const std::filesystem::path file = FTemp->Path() / "book.sgf";
    std::ofstream(file, std::ios::binary) << text;
    testing_support::TProblemBook copy((FTemp->Path() / "copy").string());
    {
      TBookDatabase database(copy.Directory());
      TBookImporter(database).Store({1000, "■第一章", 1100, "■基本"}, TBookImporter::ReadFile(file));
      QCOMPARE(TSgfWriter::Write(TBookExporter::Collection(database, 1100, 1199)), text);
    }
    const auto moves = [](std::vector<TStoredRow> rows) {
      std::vector<std::tuple<int32_t, int32_t, int32_t>> out;
      for (const TStoredRow& r : rows) out.emplace_back(r.TES, r.COL, r.PST);
      std::sort(out.begin(), out.end());
      return out;
    };
    QCOMPARE(moves(copy.Rows(1101)), moves(Rows(1101)));
    QCOMPARE(testing_support::TreeFault(copy.Rows(1101)), std::string());
  }
  void SaveShot(const char* name) { Driver().SaveShot(name); }


private slots:
  void init() {
    FTemp = std::make_unique<testing_support::TTempDir>();
    FBook = std::make_unique<testing_support::TProblemBook>((FTemp->Path() / "DBtavimo").string());
    FStore = std::make_unique<TDataModule1>(FBook->Directory());
    FServices = testing_support::TRecordingWindowServices();
    FForm = std::make_unique<TForm2>(*FStore, FServices);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    Child<QAction>("N3")->trigger();
  }
  void cleanup() {
    FForm.reset();
    FStore.reset();
    FBook.reset();
    FTemp.reset();
  }

  void MakingABookFromNothing() {
    // Two headings: each registered alone, then the registration ended.
    const struct {
      const char* number;
      const char* title;
    } headings[] = {{"1000", "■第一章"}, {"1100", "■基本"}};
    for (const auto& h : headings) {
      Press("CuteButton4");
      QCOMPARE(Message(), QStringLiteral("テーマ図を並べ、テーマ図リストに入力してください。"));
      TypeTheme(QString::fromLatin1(h.number), QString::fromUtf8(h.title));
      Press("CuteButton1");
      QCOMPARE(Message(), QStringLiteral("登録しました。"));
      Press("CuteButton14");
    }
    QCOMPARE(FBook->Themes(), (std::vector<int32_t>{1000, 1100}));

    // A problem with its set-up: black, black, white.
    Press("CuteButton4");
    QVERIFY(Child<TCuteButton>("CuteButton1")->isEnabled());
    QVERIFY(!Child<TCuteButton>("CuteButton5")->isEnabled());
    TypeTheme(QStringLiteral("1101"), QStringLiteral("隅の死活"));
    ClickPoint(Pt(0, 2));
    ClickPoint(Pt(1, 2));
    ClickPoint(Pt(2, 1), Qt::RightButton);
    SaveShot("registration.png");
    QVERIFY(!Child<TCuteButton>("CuteButton5")->isEnabled());  // no sequence during a registration
    Press("CuteButton1");
    QCOMPARE(Message(), QStringLiteral("登録しました。"));
    QVERIFY(!Child<TCuteButton>("CuteButton1")->isEnabled());
    QVERIFY(Child<TCuteButton>("CuteButton5")->isEnabled());
    QCOMPARE(Rows(1101), (std::vector<TStoredRow>{
                             {1, 0, 1, Pt(0, 2), 0, 9999}, {2, 0, 1, Pt(1, 2), 0, 0}, {3, 0, 2, Pt(2, 1), 1, 0}}));

    // A correct line from the set-up, a second correct one (a branch), a wrong one.
    ClickPoint(Pt(1, 0));
    ClickPoint(Pt(0, 1), Qt::RightButton);
    Press("CuteButton5");
    ClickRow("DBGrid2", 3);  // the set-up's last row: the set-up position
    ClickPoint(Pt(0, 1));
    Press("CuteButton5");
    ClickRow("DBGrid2", 3);
    ClickPoint(Pt(2, 0));
    Press("CuteButton6");
    QCOMPARE(Message(), QStringLiteral("登録しました。"));
    // A continuation of the first line, after a click on its first row: the position
    // at the end of that line.
    ClickRow("DBGrid2", 4);
    QCOMPARE(FForm->PointLabel(Pt(0, 1))->text(), QStringLiteral("2"));
    ClickPoint(Pt(0, 0));
    Press("CuteButton5");
    std::vector<TStoredRow> expected = {
        {1, 0, 1, Pt(0, 2), 0, 9999}, {2, 0, 1, Pt(1, 2), 0, 0}, {3, 0, 2, Pt(2, 1), 1, 0},
        {4, 1, 1, Pt(1, 0), 0, 1},    {5, 2, 2, Pt(0, 1), 2, 0}, {6, 1, 1, Pt(0, 1), 3, 1},
        {7, 1, -1, Pt(2, 0), 4, 1},   {8, 3, 1, Pt(0, 0), 5, 2}};
    QCOMPARE(Rows(1101), expected);
    QCOMPARE(testing_support::TreeFault(Rows(1101)), std::string());
    ExportAndImportBack();

    // "手順削除" on a set-up row asks nothing and deletes nothing.
    ClickRow("DBGrid2", 2);
    Press("CuteButton3");
    QVERIFY(FServices.Questions.isEmpty());
    QCOMPARE(Rows(1101).size(), expected.size());
    // The first line with its continuation.
    ClickRow("DBGrid2", 5);
    Press("CuteButton3");
    QCOMPARE(FServices.Questions.back(), QStringLiteral("手数 2 を含む手順と継続する全ての手順を削除していいですか？"));
    QCOMPARE(Message(), QStringLiteral("削除しました。"));
    QCOMPARE(Rows(1101), (std::vector<TStoredRow>{{1, 0, 1, Pt(0, 2), 0, 9999},
                                                  {2, 0, 1, Pt(1, 2), 0, 0},
                                                  {3, 0, 2, Pt(2, 1), 1, 0},
                                                  {4, 1, 1, Pt(0, 1), 3, 1},
                                                  {5, 1, -1, Pt(2, 0), 4, 1}}));
    // Nodes 1, 3, 4 in use: the next line ends in node 2.
    ClickRow("DBGrid2", 3);
    ClickPoint(Pt(3, 0));
    Press("CuteButton6");
    QCOMPARE(Rows(1101).back(), (TStoredRow{6, 1, -1, Pt(3, 0), 2, 1}));
    QCOMPARE(testing_support::TreeFault(Rows(1101)), std::string());

    // The theme diagram, with all its rows.
    ClickRow("DBGrid1", 1101);
    Press("CuteButton2");
    QCOMPARE(FServices.Questions.back(), QStringLiteral("テーマ図 1101 番を削除していいですか？\r\n後続手順も全て削除します。"));
    QVERIFY(Rows(1101).empty());
    QCOMPARE(FBook->Themes(), (std::vector<int32_t>{1000, 1100}));
    QCOMPARE(Errors(), QString());

    // The author check of what is left: the headings only, nothing wrong.
    Child<QAction>("CheckItem")->trigger();
    auto* findings = FForm->findChild<QPlainTextEdit*>(QStringLiteral("FindingsText"));
    QVERIFY(findings != nullptr);
    QCOMPARE(findings->toPlainText(), QStringLiteral("問題は見つかりませんでした。"));
  }

  // What the author types wrong in the theme list comes back as a message; the row
  // keeps what was typed until it is corrected.
  void BadInputInTheThemeList() {
    Press("CuteButton4");
    TypeTheme(QStringLiteral("12x"), QStringLiteral("題"));
    ClickPoint(Pt(5, 5));
    Press("CuteButton1");
    QTRY_VERIFY(!Errors().isEmpty());
    QVERIFY2(Errors().contains(QStringLiteral("'12x' は項目 'MNB' の値として正しくありません")), qPrintable(Errors()));
    QVERIFY(FBook->Themes().empty());
    QCOMPARE(FStore->KuraQuery1.State(), kura::dsInsert);
    // A title longer than 120 bytes (61 double-byte characters).
    FServices.Errors.clear();
    TypeTheme(QStringLiteral("1101"), QString(61, QChar(0x77F3)));
    Press("CuteButton1");
    QTRY_VERIFY(!Errors().isEmpty());
    QVERIFY2(Errors().contains(QStringLiteral("120 バイトまで")), qPrintable(Errors()));
    QVERIFY(FBook->Themes().empty());
    // Corrected, it goes through.
    TypeTheme(QStringLiteral("1101"), QStringLiteral("石"));
    Press("CuteButton1");
    QCOMPARE(FBook->Themes(), std::vector<int32_t>{1101});
    QCOMPARE(Rows(1101).size(), std::size_t{1});
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PrepareApplication(app);
  EditingScreenTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "editing_screen_test.moc"
