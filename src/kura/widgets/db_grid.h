#pragma once

// The data-aware grid: TDBGridModel, a table model over a dataset seen through a data
// link, and TDBGrid, the QTableView that shows it.
//
// The model's rows are the link's window onto the dataset's buffer ring, never the whole
// dataset: the grid asks for as many buffers as it has visible rows, so a table of a
// million rows holds one screenful of records, and scrolling reads only what comes into
// view. The grid's current row is the dataset's active record; moving in the grid moves
// the dataset and the reverse. The vertical scroll bar stands for the record number
// (RecNo of RecordCount), not for the model's rows.
//
// Editing: typing into a cell puts the dataset into edit state (when its data source
// allows automatic editing) and writes the field when the cell editor closes; leaving the
// row posts. A write or post that fails shows the message (OnError), keeps the typed text
// in the cell and keeps the grid on the row, so that nothing typed is lost.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QTableView>

#include "kura/dataset/data_link.h"

class QScrollBar;

namespace kura {

class TDataSet;
class TField;

// One column of the grid: a field by name, with its title (the field's display name
// when empty), width in characters (the field's display width when 0) or in pixels
// (PixelWidth, when a window lays out its grid to the pixel), and whether it may be
// edited.
struct TGridColumn {
  std::string FieldName;
  QString Title;
  int Width = 0;
  bool ReadOnly = false;
  int PixelWidth = 0;
};

class TDBGridModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TDBGridModel(QObject* parent = nullptr);
  ~TDBGridModel() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  TDataSet* DataSet() const;
  // Empty: one column per visible field of the dataset.
  void SetColumns(std::vector<TGridColumn> columns);
  const std::vector<TGridColumn>& Columns() const { return FColumns; }
  // The columns shown now (the chosen ones, or one per visible field).
  const std::vector<TGridColumn>& ShownColumns() const { return FShown; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  // Records the grid shows (its window).
  void SetWindowSize(int rows);
  // The dataset's active record as a row of the model (-1 when inactive or empty).
  int ActiveRow() const;
  // The field of a column (null when the dataset has no such field).
  TField* ColumnField(int column) const;
  // Text typed into a cell of the active row that could not be written yet.
  bool HasPendingText() const { return !FPending.empty(); }
  // Reports failures; the grid installs its own.
  std::function<void(const QString& message)> OnError;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
  // The dataset's active record moved (or the records changed): the view follows.
  void ActiveRowChanged();
  // The dataset asks for pending values (a post is coming): the view commits its editor.
  void CommitRequested();

private:
  class TGridLink;
  friend class TGridLink;
  void Rebuild();
  void RowsChanged();
  void Report(std::exception_ptr error);

  std::unique_ptr<TGridLink> FLink;
  std::vector<TGridColumn> FColumns;
  std::vector<TGridColumn> FShown;
  std::vector<TField*> FFields;
  bool FReadOnly = false;
  int FRows = 0;
  // Column -> typed text not yet in the record (the write failed).
  std::map<int, QString> FPending;
};

class TDBGrid : public QTableView {
  Q_OBJECT

public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const { return FModel->DataSource(); }
  void SetColumns(std::vector<TGridColumn> columns);
  bool ReadOnly() const { return FModel->ReadOnly(); }
  void SetReadOnly(bool readOnly) { FModel->SetReadOnly(readOnly); }
  TDBGridModel& GridModel() const { return *FModel; }
  // Rows that fit the viewport: the window the grid asks the dataset for.
  int VisibleRows() const;
  // Shows a failed write or post; the default opens a message box.
  std::function<void(const QString& message)> OnError;
  // Writes a pending cell editor and posts the record; false (with the message shown)
  // when that failed and the grid must stay on its row.
  bool LeaveRow();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  int verticalOffset() const override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  // Moves the dataset by `distance` records after leaving the row; false when it stays.
  bool MoveRecords(int distance);
  void FollowDataSet();
  void SyncScrollBar();
  void ScrollBarAction(int action);
  void ScrollBarMove(TDataSet& dataSet, int action, int position);
  // Runs a step that reaches the dataset; a failure is shown, never thrown into Qt.
  void Guarded(const std::function<void()>& action);
  void CommitEditor();
  void ApplyColumnWidths();
  void ShowError(const QString& message);

  TDBGridModel* FModel;
  bool FSyncing = false;
  bool FCommitting = false;
};

}  // namespace kura
