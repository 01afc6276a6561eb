// kura-browse DIR TABLE [--field NAME] [--memo NAME] [--last] [--screenshot FILE]
//
// A window onto one table: the grid over all its fields, an edit for one field (the
// first text field unless --field names another) and a memo for a memo field (the first
// one unless --memo names another). Edits post when the row or the control is left.
// --last starts on the last record. With --screenshot the window is drawn into FILE
// (PNG) and the program ends.

#include <cstdio>
#include <exception>
#include <string>

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "kura/dataset/data_link.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_session.h"
#include "kura/dataset/kura_table.h"
#include "kura/widgets/db_edit.h"
#include "kura/widgets/db_grid.h"
#include "kura/widgets/field_text.h"
#include "kura/widgets/password_dialog.h"

namespace {

constexpr char kUsage[] = "usage: kura-browse DIR TABLE [--field NAME] [--memo NAME] [--last] [--screenshot FILE]\n";

struct TOptions {
  QString Directory;
  QString Table;
  QString Field;
  QString Memo;
  QString Screenshot;
  bool Last = false;
};

bool ParseOptions(const QStringList& arguments, TOptions& options) {
  QStringList positional;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString* target = nullptr;
    if (argument == QLatin1String("--field")) target = &options.Field;
    if (argument == QLatin1String("--memo")) target = &options.Memo;
    if (argument == QLatin1String("--screenshot")) target = &options.Screenshot;
    if (argument == QLatin1String("--last")) {
      options.Last = true;
    } else if (target != nullptr) {
      if (++i >= arguments.size()) return false;
      *target = arguments[i];
    } else if (argument.startsWith(QLatin1String("--"))) {
      return false;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) return false;
  options.Directory = positional[0];
  options.Table = positional[1];
  return true;
}

// The field to show in a control: the named one, else the first of the wanted kind.
kura::TField* ChooseField(kura::TDataSet& dataSet, const QString& name, bool memo) {
  if (!name.isEmpty()) return &dataSet.FieldByName(name.toStdString());
  for (const auto& field : dataSet.Fields()) {
    const kura::TDataType type = field->DataType();
    if (memo ? kura::IsMemoType(type) : (type == kura::ftString || type == kura::ftFixedChar)) return field.get();
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TOptions options;
  if (!ParseOptions(QApplication::arguments(), options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  kura::InstallPasswordDialog();

  kura::TKuraTable table;
  table.SetDatabaseName(options.Directory.toStdString());
  table.SetTableName(options.Table.toStdString());
  kura::TDataSource source;
  source.SetDataSet(&table);
  QWidget window;
  window.setWindowTitle(QStringLiteral("kura-browse — %1").arg(options.Table));
  auto* grid = new kura::TDBGrid;
  auto* edit = new kura::TDBEdit;
  auto* memo = new kura::TDBMemo;
  auto* position = new QLabel;
  auto* fields = new QFormLayout;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(grid, 3);
  layout->addLayout(fields);
  layout->addWidget(position);

  try {
    table.Open();
    if (kura::TField* field = ChooseField(table, options.Field, false)) {
      edit->SetDataSource(&source);
      edit->SetDataField(field->FieldName());
      fields->addRow(QString::fromStdString(field->DisplayName()), edit);
    } else {
      delete edit;
    }
    if (kura::TField* field = ChooseField(table, options.Memo, true)) {
      memo->SetDataSource(&source);
      memo->SetDataField(field->FieldName());
      fields->addRow(QString::fromStdString(field->DisplayName()), memo);
    } else {
      delete memo;
    }
  } catch (...) {
    std::fprintf(stderr, "kura-browse: %s\n", kura::ErrorMessage(std::current_exception()).toUtf8().constData());
    return 1;
  }
  grid->SetDataSource(&source);
  if (options.Last) table.Last();
  const auto showPosition = [&] {
    position->setText(table.Active() ? QStringLiteral("%1 / %2").arg(table.RecNo()).arg(table.RecordCount()) : QString());
  };
  source.OnDataChange = [&](kura::TDataSource&, kura::TField*) { showPosition(); };
  showPosition();
  window.resize(720, 520);
  window.show();

  if (!options.Screenshot.isEmpty()) {
    QTimer::singleShot(0, &window, [&] {
      const bool saved = window.grab().save(options.Screenshot, "PNG");
      if (!saved) std::fprintf(stderr, "kura-browse: cannot write %s\n", options.Screenshot.toUtf8().constData());
      application.exit(saved ? 0 : 1);
    });
  }
  const int result = QApplication::exec();
  // A pending edit is posted before the table closes (closing alone would drop it).
  try {
    if (table.Active()) table.CheckBrowseMode();
    table.Close();
  } catch (...) {
    std::fprintf(stderr, "kura-browse: %s\n", kura::ErrorMessage(std::current_exception()).toUtf8().constData());
    return 1;
  }
  return result;
}
