// The data-aware controls on the offscreen platform: the grid as a window onto a large
// dataset, scrolling both ways, typing and posting (read back through a fresh cursor),
// failed writes and posts that keep the typed text, the edit and the memo, controls
// outliving their dataset, and the password dialog.

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "kura/base/engine_error.h"
#include "kura/dataset/data_link.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_session.h"
#include "kura/dataset/kura_table.h"
#include "kura/engine/data_cursor.h"
#include "kura/widgets/db_edit.h"
#include "kura/widgets/db_grid.h"
#include "kura/widgets/password_dialog.h"
#include "testing/temp_dir.h"
#include "testing/vector_dataset.h"

using namespace kura;
using kura::testing::TVectorDataSet;

namespace {

std::unique_ptr<TVectorDataSet> Numbers(int rows) {
  auto dataSet = std::make_unique<TVectorDataSet>(
      std::vector<TFieldDef>{{"ID", ftInteger, 0, 0, false, 1}, {"NAME", ftString, 20, 0, false, 2}});
  for (int k = 1; k <= rows; ++k) dataSet->AddRow({std::to_string(k), "n" + std::to_string(k)});
  return dataSet;
}

// A form with the grid, an edit and a memo over one data source, and a plain line edit
// to move the focus to.
struct TForm {
  TForm() {
    auto* layout = new QVBoxLayout(&Window);
    Grid = new TDBGrid;
    Edit = new TDBEdit;
    Memo = new TDBMemo;
    Other = new QLineEdit;
    layout->addWidget(Grid);
    layout->addWidget(Edit);
    layout->addWidget(Memo);
    layout->addWidget(Other);
    Window.resize(400, 420);
    for (auto* control : std::vector<std::function<void(const QString&)>*>{&Grid->OnError, &Edit->OnError, &Memo->OnError})
      *control = [this](const QString& message) { Errors.push_back(message); };
  }
  void Show() {
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
  }
  QWidget Window;
  TDBGrid* Grid;
  TDBEdit* Edit;
  TDBMemo* Memo;
  QLineEdit* Other;
  std::vector<QString> Errors;
};

// Types text into whatever has the focus (any characters, Japanese included).
void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::KeyAction::Click, widget, Qt::Key_unknown, QString(c), {});
}

}  // namespace

class TWidgetsTest : public QObject {
  Q_OBJECT

private:
  testing_support::TTempDir* Temp = nullptr;
  TKuraSession* Session = nullptr;

  std::unique_ptr<TKuraTable> Table() {
    auto table = std::make_unique<TKuraTable>();
    table->SetSessionName("Widgets");
    table->SetDatabaseName(Temp->Path().string());
    table->SetTableName("people");
    return table;
  }

  // The rows as a fresh cursor reads them: "id:name:note" in key order.
  std::string Stored() {
    auto table = Table();
    table->Open();
    std::string out;
    while (!table->Eof()) {
      if (!out.empty()) out += ' ';
      out += table->FieldByName("ID").AsString() + ":" + table->FieldByName("NAME").AsString();
      const std::string note = table->FieldByName("NOTE").AsString();
      if (!note.empty()) out += ":" + note;
      table->Next();
    }
    return out;
  }

  // The people table open under a shown form; FieldsBound also binds the edit to NAME
  // and the memo to NOTE.
  struct TOpenForm {
    std::unique_ptr<TKuraTable> Table;
    TDataSource Source;
    TForm Form;
  };
  std::unique_ptr<TOpenForm> OpenForm(bool fieldsBound = false) {
    auto open = std::make_unique<TOpenForm>();
    open->Table = Table();
    open->Source.SetDataSet(open->Table.get());
    open->Form.Show();
    open->Table->Open();
    if (fieldsBound) {
      open->Form.Edit->SetDataSource(&open->Source);
      open->Form.Edit->SetDataField("NAME");
      open->Form.Memo->SetDataSource(&open->Source);
      open->Form.Memo->SetDataField("NOTE");
    }
    return open;
  }

private slots:
  void init() {
    Temp = new testing_support::TTempDir;
    Session = new TKuraSession;
    Session->SetSessionName("Widgets");
    auto table = Table();
    table->FieldDefs().Add({"ID", ftInteger, 0, 0, true});
    table->FieldDefs().Add({"NAME", ftString, 20, 0, true});
    table->FieldDefs().Add({"NOTE", ftMemo});
    table->IndexDefs().Add({"", "ID", ixPrimary});
    table->CreateTable();
    table->Open();
    table->AppendRecord({1, "Ann"});
    table->AppendRecord({2, "Bea"});
    table->AppendRecord({3, "Cid"});
  }

  void cleanup() {
    delete Session;
    delete Temp;
  }

  void gridIsAWindowThatScrollsWithTheDataSet() {
    auto dataSet = Numbers(100'000);
    TDataSource source;
    source.SetDataSet(dataSet.get());
    TForm form;
    form.Show();
    dataSet->Open();
    form.Grid->SetDataSource(&source);
    const int rows = form.Grid->VisibleRows();
    QVERIFY(rows > 2);
    QCOMPARE(form.Grid->model()->rowCount(), rows);
    QVERIFY(dataSet->ReadCount() <= rows + 2);
    QCOMPARE(form.Grid->model()->index(0, 1).data().toString(), QStringLiteral("n1"));

    // The grid moves the dataset...
    form.Grid->setFocus();
    QTest::keyClick(form.Grid, Qt::Key_Down);
    QCOMPARE(dataSet->RecNo(), 2);
    QCOMPARE(form.Grid->currentIndex().row(), 1);
    QTest::keyClick(form.Grid, Qt::Key_PageDown);
    QCOMPARE(dataSet->RecNo(), 2 + rows);
    QCOMPARE(form.Grid->verticalScrollBar()->value(), 1 + rows);
    // ...and the dataset moves the grid.
    dataSet->MoveBy(-1);
    QCOMPARE(form.Grid->currentIndex().row(), form.Grid->GridModel().ActiveRow());
    dataSet->ResetReadCount();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(form.Grid, Qt::Key_End, Qt::ControlModifier);
    qInfo("grid over %d rows: to the end in %lld ms", dataSet->RowCount(), static_cast<long long>(timer.elapsed()));
    QCOMPARE(dataSet->RecNo(), 100'000);
    QVERIFY(dataSet->ReadCount() <= rows + 2);
    QCOMPARE(form.Grid->verticalScrollBar()->value(), 99'999);
    QCOMPARE(form.Grid->currentIndex().row(), rows - 1);
    QCOMPARE(form.Grid->model()->index(rows - 1, 1).data().toString(), QStringLiteral("n100000"));

    // Dragging the scroll bar goes to that record number.
    form.Grid->verticalScrollBar()->setSliderPosition(49'999);
    QCOMPARE(dataSet->RecNo(), 50'000);
    QCOMPARE(form.Grid->verticalScrollBar()->value(), 49'999);
    // A click on another row moves there.
    const QModelIndex below = form.Grid->model()->index(form.Grid->GridModel().ActiveRow() + 1, 0);
    QTest::mouseClick(form.Grid->viewport(), Qt::LeftButton, {}, form.Grid->visualRect(below).center());
    QCOMPARE(dataSet->RecNo(), 50'001);
  }

  void gridEditsPostWhenTheRowIsLeft() {
    auto open = OpenForm();
    auto& table = open->Table;
    TDataSource& source = open->Source;
    TForm& form = open->Form;
    form.Grid->SetDataSource(&source);
    form.Grid->setFocus();
    const QModelIndex name = form.Grid->model()->index(0, 1);
    form.Grid->setCurrentIndex(name);
    QTest::keyClick(form.Grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor != form.Grid);
    auto* line = qobject_cast<QLineEdit*>(editor);
    QVERIFY(line != nullptr);
    line->selectAll();
    TypeText(line, QStringLiteral("安奈"));
    QTest::keyClick(line, Qt::Key_Down);
    QVERIFY(form.Errors.empty());
    QCOMPARE(table->State(), dsBrowse);
    QCOMPARE(table->RecNo(), 2);
    // An open cell editor writes into its own record when the program moves the dataset.
    form.Grid->setCurrentIndex(form.Grid->model()->index(form.Grid->GridModel().ActiveRow(), 1));
    QTest::keyClick(form.Grid, Qt::Key_F2);
    auto* second = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(second != nullptr);
    second->selectAll();
    QTest::keyClicks(second, "Bo");
    table->Next();
    QCOMPARE(table->RecNo(), 3);
    QVERIFY2(Stored() == "1:\x88\xc0\x93\xde 2:Bo 3:Cid", Stored().c_str());
    table->Prior();
    // The table holds the name in its code page (932); shown, it is the typed text.

    table->First();
    QCOMPARE(form.Grid->model()->index(0, 1).data().toString(), QStringLiteral("安奈"));
  }

  void failedWritesAndPostsKeepTheTypedText() {
    auto open = OpenForm();
    auto& table = open->Table;
    TDataSource& source = open->Source;
    TForm& form = open->Form;
    form.Grid->SetDataSource(&source);
    form.Grid->setFocus();

    // Text into an integer column: the write fails, the text stays, the row stays.
    QVERIFY(form.Grid->model()->setData(form.Grid->model()->index(0, 0), QStringLiteral("x1")) == false);
    QCOMPARE(form.Errors.size(), std::size_t{1});
    QCOMPARE(form.Grid->model()->index(0, 0).data().toString(), QStringLiteral("x1"));
    QTest::keyClick(form.Grid, Qt::Key_Down);
    QCOMPARE(table->RecNo(), 1);
    QVERIFY(form.Errors.size() >= 2);
    QCOMPARE(form.Grid->model()->index(0, 0).data().toString(), QStringLiteral("x1"));

    // Text longer than the field holds is refused whole, not cut.
    form.Errors.clear();
    const QString longName = QString(21, QLatin1Char('z'));
    QVERIFY(form.Grid->model()->setData(form.Grid->model()->index(0, 1), longName) == false);
    QCOMPARE(form.Errors.size(), std::size_t{1});
    QVERIFY2(form.Errors[0].contains(QStringLiteral("20")), qPrintable(form.Errors[0]));
    QCOMPARE(form.Grid->model()->index(0, 1).data().toString(), longName);
    QVERIFY(form.Grid->model()->setData(form.Grid->model()->index(0, 1), QStringLiteral("Ann")));

    // A duplicate key: the post fails with the engine's message, the values stay.
    QVERIFY(form.Grid->model()->setData(form.Grid->model()->index(0, 0), QStringLiteral("2")));
    form.Errors.clear();
    QTest::keyClick(form.Grid, Qt::Key_Down);
    QCOMPARE(form.Errors.size(), std::size_t{1});
    QVERIFY2(form.Errors[0].contains(QStringLiteral("Duplicate key")), qPrintable(form.Errors[0]));
    QCOMPARE(table->State(), dsEdit);
    QCOMPARE(table->RecNo(), 1);
    QCOMPARE(form.Grid->model()->index(0, 0).data().toString(), QStringLiteral("2"));
    // Mended, it posts.
    QVERIFY(form.Grid->model()->setData(form.Grid->model()->index(0, 0), QStringLiteral("7")));
    QTest::keyClick(form.Grid, Qt::Key_Down);
    QCOMPARE(table->State(), dsBrowse);
    QCOMPARE(QString::fromStdString(Stored()), QStringLiteral("2:Bea 3:Cid 7:Ann"));

    // The edit: a required field left empty keeps the focus and the (empty) text.
    form.Edit->SetDataSource(&source);
    form.Edit->SetDataField("NAME");
    table->First();
    form.Edit->setFocus();
    form.Edit->selectAll();
    QTest::keyClick(form.Edit, Qt::Key_Delete);
    form.Errors.clear();
    form.Other->setFocus();
    QCOMPARE(form.Errors.size(), std::size_t{1});
    QCOMPARE(table->State(), dsEdit);
    QCOMPARE(form.Edit->text(), QString());
    table->Cancel();
    QCOMPARE(form.Edit->text(), QStringLiteral("Bea"));
  }

  void editAndMemoPostWhenTheFocusLeaves() {
    auto open = OpenForm(true);
    auto& table = open->Table;
    TForm& form = open->Form;
    QCOMPARE(form.Edit->text(), QStringLiteral("Ann"));
    form.Edit->setFocus();
    form.Edit->selectAll();
    QTest::keyClicks(form.Edit, "Anna");
    QCOMPARE(table->State(), dsEdit);
    QCOMPARE(form.Edit->text(), QStringLiteral("Anna"));
    QTest::keyClick(form.Edit, Qt::Key_Tab);
    QCOMPARE(table->State(), dsBrowse);
    QCOMPARE(QString::fromStdString(Stored()), QStringLiteral("1:Anna 2:Bea 3:Cid"));

    // The memo: Tab moves on instead of typing a tab.
    table->Next();
    form.Memo->setFocus();
    QTest::keyClicks(form.Memo, "line one");
    QTest::keyClick(form.Memo, Qt::Key_Return);
    QTest::keyClicks(form.Memo, "two");
    QTest::keyClick(form.Memo, Qt::Key_Tab);
    QVERIFY(!form.Memo->hasFocus());
    QVERIFY(!form.Memo->toPlainText().contains(QLatin1Char('\t')));
    QCOMPARE(table->State(), dsBrowse);
    QCOMPARE(QString::fromStdString(Stored()), QStringLiteral("1:Anna 2:Bea:line one\ntwo 3:Cid"));
    // Another record shows its own (empty) memo, and back again.
    table->Next();
    QCOMPARE(form.Memo->toPlainText(), QString());
    table->Prior();
    QCOMPARE(form.Memo->toPlainText(), QStringLiteral("line one\ntwo"));
  }

  void gridReadsOtherMemosWhileOneIsEdited() {
    auto open = OpenForm(true);
    auto& table = open->Table;
    TForm& form = open->Form;
    table->Edit();
    table->FieldByName("NOTE").SetAsString("first");
    table->Post();
    form.Grid->SetDataSource(&open->Source);
    table->Next();
    form.Memo->setFocus();
    QTest::keyClicks(form.Memo, "second");
    // The memo writes its BLOB into the edited record only; the grid still reads the
    // other records' memos.
    QVERIFY(form.Memo->UpdateRecord());
    QCOMPARE(table->State(), dsEdit);
    QCOMPARE(form.Grid->model()->index(0, 2).data().toString(), QStringLiteral("first"));
    QCOMPARE(form.Grid->model()->index(1, 2).data().toString(), QStringLiteral("second"));
    form.Other->setFocus();
    QCOMPARE(table->State(), dsBrowse);
    QVERIFY2(Stored() == "1:Ann:first 2:Bea:second 3:Cid", Stored().c_str());
    QVERIFY(form.Errors.empty());
  }

  void controlsOutliveTheirDataSet() {
    auto table = Table();
    TDataSource source;
    source.SetDataSet(table.get());
    TForm form;
    form.Show();
    form.Grid->SetDataSource(&source);
    form.Edit->SetDataSource(&source);
    form.Edit->SetDataField("NAME");
    form.Memo->SetDataSource(&source);
    form.Memo->SetDataField("NOTE");
    table->Open();
    QCOMPARE(form.Edit->text(), QStringLiteral("Ann"));
    table->Close();
    QCOMPARE(form.Edit->text(), QString());
    QVERIFY(form.Edit->isReadOnly());
    QCOMPARE(form.Grid->model()->rowCount(), 0);
    // Reopened with other fields: the edit finds no NAME, the grid shows the new ones.
    auto other = std::make_unique<TVectorDataSet>(std::vector<TFieldDef>{{"CODE", ftInteger, 0, 0, false, 1}});
    other->AddRow({"42"});
    source.SetDataSet(other.get());
    other->Open();
    QCOMPARE(form.Grid->model()->columnCount(), 1);
    QCOMPARE(form.Grid->model()->index(0, 0).data().toString(), QStringLiteral("42"));
    QCOMPARE(form.Edit->text(), QString());
    other.reset();
    QCOMPARE(form.Grid->model()->rowCount(), 0);
    source.SetDataSet(table.get());
    table->Open();
    QCOMPARE(form.Edit->text(), QStringLiteral("Ann"));
    table.reset();
    QCOMPARE(form.Edit->text(), QString());
  }

  void passwordDialogAddsPasswordsToTheSession() {
    TKuraPasswordDialog dialog(*Session);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter password"));
    QVERIFY(!dialog.OkButton()->isEnabled());
    QVERIFY(!dialog.AddButton()->isEnabled());
    QCOMPARE(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    dialog.PasswordEdit()->setText(QStringLiteral("one"));
    QVERIFY(dialog.AddButton()->isEnabled());
    dialog.AddButton()->click();
    QCOMPARE(dialog.PasswordEdit()->text(), QString());
    QVERIFY(dialog.OkButton()->isEnabled());
    QCOMPARE(Session->Engine().Passwords(), std::vector<std::string>{"one"});
    dialog.PasswordEdit()->setText(QStringLiteral("two"));
    dialog.OkButton()->click();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(Session->Engine().Passwords(), (std::vector<std::string>{"one", "two"}));
    TKuraPasswordDialog again(*Session);
    again.RemoveAllButton()->click();
    QVERIFY(Session->Engine().Passwords().empty());
  }
};

QTEST_MAIN(TWidgetsTest)
#include "widgets_test.moc"
