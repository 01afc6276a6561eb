#include "kura/widgets/db_grid.h"

#include <algorithm>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>

#include "kura/base/database_error.h"
#include "kura/dataset/dataset.h"
#include "kura/dataset/field.h"
#include "kura/widgets/field_text.h"
#include "kura/widgets/widget_texts.h"

namespace kura {

namespace {

// A memo cell shows the start of its first line.
constexpr int kMemoPreview = 80;

bool IsNumeric(TDataType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint: return true;
    default: return false;
  }
}

// Makes another row of the link's window the dataset's active record for a read, and
// puts the old one back.
class TRowScope {
public:
  TRowScope(TDataLink& link, int row) : FLink(link), FOld(link.ActiveRecord()) { FLink.SetActiveRecord(row); }
  ~TRowScope() { FLink.SetActiveRecord(FOld); }
  TRowScope(const TRowScope&) = delete;
  TRowScope& operator=(const TRowScope&) = delete;

private:
  TDataLink& FLink;
  int FOld;
};

}  // namespace

// ---- The link ------------------------------------------------------------------------------------

class TDBGridModel::TGridLink : public TDataLink {
public:
  explicit TGridLink(TDBGridModel& model) : FModel(model) {}

protected:
  void ActiveChanged() override { FModel.Rebuild(); }
  void LayoutChanged() override { FModel.Rebuild(); }
  void DataSetChanged() override { FModel.RowsChanged(); }
  void DataSetScrolled(int) override { FModel.RowsChanged(); }
  void RecordChanged(TField*) override {
    const int row = FModel.ActiveRow();
    if (row < 0) return;
    emit FModel.dataChanged(FModel.index(row, 0), FModel.index(row, std::max(FModel.columnCount() - 1, 0)));
  }
  void EditingChanged() override {
    if (!Editing()) FModel.FPending.clear();
    emit FModel.headerDataChanged(Qt::Vertical, 0, std::max(FModel.rowCount() - 1, 0));
  }
  void UpdateData() override {
    emit FModel.CommitRequested();
    // Typed texts that could not be written must not be lost by a post without them: each
    // is tried again, and the first that still fails stops the post.
    while (!FModel.FPending.empty()) {
      const auto [column, text] = *FModel.FPending.begin();
      if (TField* field = FModel.ColumnField(column)) SetFieldText(*field, text);
      FModel.FPending.erase(column);
    }
  }
  void CheckBrowseMode() override {
    // The dataset is about to move or post: an open cell editor writes first, into the
    // record it was opened on.
    emit FModel.CommitRequested();
  }

private:
  TDBGridModel& FModel;
};

// ---- The model -----------------------------------------------------------------------------------

TDBGridModel::TDBGridModel(QObject* parent) : QAbstractTableModel(parent), FLink(std::make_unique<TGridLink>(*this)) {}

TDBGridModel::~TDBGridModel() {
  FLink->SetDataSource(nullptr);
}

void TDBGridModel::SetDataSource(TDataSource* source) {
  FLink->SetDataSource(source);
  Rebuild();
}

TDataSource* TDBGridModel::DataSource() const {
  return FLink->DataSource();
}

TDataSet* TDBGridModel::DataSet() const {
  return FLink->DataSet();
}

void TDBGridModel::SetColumns(std::vector<TGridColumn> columns) {
  FColumns = std::move(columns);
  Rebuild();
}

void TDBGridModel::SetWindowSize(int rows) {
  FLink->SetBufferCount(std::max(rows, 1));
  RowsChanged();
}

int TDBGridModel::ActiveRow() const {
  if (!FLink->Active() || FLink->RecordCount() == 0) return -1;
  return FLink->ActiveRecord();
}

TField* TDBGridModel::ColumnField(int column) const {
  if (column < 0 || column >= static_cast<int>(FFields.size())) return nullptr;
  return FFields[static_cast<std::size_t>(column)];
}

void TDBGridModel::Rebuild() {
  beginResetModel();
  FPending.clear();
  FShown.clear();
  FFields.clear();
  TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
  if (!FColumns.empty()) {
    FShown = FColumns;
  } else if (dataSet != nullptr) {
    for (const auto& field : dataSet->Fields()) {
      if (!field->Visible()) continue;
      TGridColumn column;
      column.FieldName = field->FieldName();
      FShown.push_back(std::move(column));
    }
  }
  for (const TGridColumn& column : FShown) FFields.push_back(dataSet != nullptr ? dataSet->FindField(column.FieldName) : nullptr);
  FRows = FLink->RecordCount();
  endResetModel();
  emit ActiveRowChanged();
}

void TDBGridModel::RowsChanged() {
  const int rows = FLink->RecordCount();
  if (rows != FRows) {
    beginResetModel();
    FRows = rows;
    endResetModel();
  } else if (rows > 0) {
    emit dataChanged(index(0, 0), index(rows - 1, std::max(columnCount() - 1, 0)));
    emit headerDataChanged(Qt::Vertical, 0, rows - 1);
  }
  if (!FLink->Editing()) FPending.clear();
  emit ActiveRowChanged();
}

void TDBGridModel::Report(std::exception_ptr error) {
  if (OnError) OnError(ErrorMessage(error));
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRows;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FShown.size());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRows) return {};
  TField* field = ColumnField(index.column());
  if (field == nullptr) return {};
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (IsNumeric(field->DataType()) ? Qt::AlignRight : Qt::AlignLeft));
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (index.row() == ActiveRow()) {
    const auto pending = FPending.find(index.column());
    if (pending != FPending.end()) return pending->second;
  }
  try {
    TRowScope scope(*FLink, index.row());
    if (field->IsBlob() && !IsMemoType(field->DataType())) return field->IsNull() ? QString() : QStringLiteral("(BLOB)");
    QString text = FieldText(*field);
    if (role == Qt::DisplayRole && IsMemoType(field->DataType())) {
      text = text.section(QLatin1Char('\n'), 0, 0).left(kMemoPreview);
    }
    return text;
  } catch (...) {
    // Painting must go on; the value itself shows what went wrong.
    return QStringLiteral("#") + ErrorMessage(std::current_exception());
  }
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  TField* field = ColumnField(index.column());
  if (!FReadOnly && field != nullptr && !FShown[static_cast<std::size_t>(index.column())].ReadOnly &&
      field->CanModify() && (!field->IsBlob() || IsMemoType(field->DataType())) && !FLink->ReadOnly())
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() != ActiveRow()) return false;
  TField* field = ColumnField(index.column());
  if (field == nullptr) return false;
  const QString text = value.toString();
  // An unchanged cell does not start an edit.
  if (FPending.count(index.column()) == 0 && !FLink->Editing()) {
    try {
      if (FieldText(*field) == text) return false;
    } catch (...) {
      // Unreadable: write it.
    }
  }
  try {
    if (!FLink->Edit()) return false;
    SetFieldText(*field, text);
    FPending.erase(index.column());
    emit dataChanged(index, index);
    return true;
  } catch (...) {
    FPending[index.column()] = text;
    emit dataChanged(index, index);
    Report(std::current_exception());
    return false;
  }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= static_cast<int>(FShown.size())) return {};
    const TGridColumn& column = FShown[static_cast<std::size_t>(section)];
    if (!column.Title.isEmpty()) return column.Title;
    const TField* field = ColumnField(section);
    return QString::fromStdString(field != nullptr ? field->DisplayName() : column.FieldName);
  }
  if (section != ActiveRow()) return QString();
  switch (FLink->DataSource()->State()) {
    case dsEdit: return QString::fromUtf8(texts::kEditRowMark);
    case dsInsert: return QString::fromUtf8(texts::kInsertRowMark);
    default: return QString::fromUtf8(texts::kCurrentRowMark);
  }
}

// ---- The view --------------------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), FModel(new TDBGridModel(this)) {
  setModel(FModel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // The rows never scroll inside the view: the window is the visible rows, and the
  // scroll bar stands for the record number.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("▶▶")));
  FModel->OnError = [this](const QString& message) { ShowError(message); };
  connect(FModel, &TDBGridModel::ActiveRowChanged, this, &TDBGrid::FollowDataSet);
  connect(FModel, &TDBGridModel::CommitRequested, this, &TDBGrid::CommitEditor);
  connect(FModel, &QAbstractItemModel::modelReset, this, &TDBGrid::ApplyColumnWidths);
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &TDBGrid::ScrollBarAction);
}

TDBGrid::~TDBGrid() {
  // The link goes before the view's parts: no notice may reach a half-destroyed view.
  FModel->SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(TDataSource* source) {
  FModel->SetDataSource(source);
  Guarded([this] { FModel->SetWindowSize(VisibleRows()); });
}

void TDBGrid::SetColumns(std::vector<TGridColumn> columns) {
  FModel->SetColumns(std::move(columns));
}

int TDBGrid::VisibleRows() const {
  return std::max(1, viewport()->height() / std::max(verticalHeader()->defaultSectionSize(), 1));
}

void TDBGrid::ApplyColumnWidths() {
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int column = 0; column < FModel->columnCount(); ++column) {
    const TGridColumn& shown = FModel->ShownColumns()[static_cast<std::size_t>(column)];
    if (shown.PixelWidth > 0) {
      setColumnWidth(column, shown.PixelWidth);
      continue;
    }
    int chars = shown.Width;
    if (chars <= 0) {
      const TField* field = FModel->ColumnField(column);
      chars = field != nullptr ? std::clamp(field->DisplayWidth(), 4, 40) : 10;
    }
    setColumnWidth(column, chars * digit + 8);
  }
}

void TDBGrid::ShowError(const QString& message) {
  if (OnError) {
    OnError(message);
    return;
  }
  // The box opens after the event at hand is over: a modal loop inside an editor's
  // commit or a scroll-bar action would run them again under our feet.
  QTimer::singleShot(0, this, [this, message] {
    QMessageBox::warning(this, QString::fromUtf8(texts::kDataErrorTitle), message);
  });
}

void TDBGrid::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    ShowError(ErrorMessage(std::current_exception()));
  }
}

void TDBGrid::CommitEditor() {
  if (FCommitting || state() != QAbstractItemView::EditingState) return;
  QPointer<QWidget> editor = QApplication::focusWidget();
  if (editor == nullptr || !viewport()->isAncestorOf(editor)) editor = indexWidget(currentIndex());
  if (editor == nullptr) return;
  FCommitting = true;
  commitData(editor);
  // Writing may have run other events; the editor may be gone by now.
  if (editor != nullptr) closeEditor(editor, QAbstractItemDelegate::NoHint);
  FCommitting = false;
}

bool TDBGrid::LeaveRow() {
  CommitEditor();
  TDataSet* dataSet = FModel->DataSet();
  if (dataSet == nullptr || !dataSet->Active()) return true;
  try {
    dataSet->CheckBrowseMode();
  } catch (...) {
    ShowError(ErrorMessage(std::current_exception()));
    return false;
  }
  return true;
}

bool TDBGrid::MoveRecords(int distance) {
  TDataSet* dataSet = FModel->DataSet();
  if (dataSet == nullptr || !dataSet->Active() || !LeaveRow()) return false;
  try {
    dataSet->MoveBy(distance);
  } catch (...) {
    ShowError(ErrorMessage(std::current_exception()));
  }
  return true;
}

void TDBGrid::FollowDataSet() {
  if (FSyncing) return;
  FSyncing = true;
  const int row = FModel->ActiveRow();
  const int column = std::max(currentIndex().column(), 0);
  if (row >= 0 && FModel->columnCount() > 0) {
    setCurrentIndex(FModel->index(row, std::min(column, FModel->columnCount() - 1)));
  } else {
    setCurrentIndex({});
  }
  FSyncing = false;
  SyncScrollBar();
}

void TDBGrid::SyncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const QSignalBlocker blocker(bar);
  TDataSet* dataSet = FModel->DataSet();
  if (dataSet == nullptr || !dataSet->Active() || dataSet->IsEmpty()) {
    bar->setRange(0, 0);
    return;
  }
  int count = 0;
  try {
    count = dataSet->IsSequenced() ? dataSet->RecordCount() : 0;
  } catch (...) {
    // The count could not be read now (a lock): the bar shows the ends only.
    count = 0;
    ShowError(ErrorMessage(std::current_exception()));
  }
  if (count > 0) {
    bar->setRange(0, std::max(count - 1, 0));
    bar->setPageStep(VisibleRows());
    bar->setValue(std::max(dataSet->RecNo() - 1, 0));
  } else {
    // Without record numbers: top, middle or bottom.
    bar->setRange(0, 2);
    bar->setPageStep(1);
    bar->setValue(dataSet->Bof() ? 0 : (dataSet->Eof() ? 2 : 1));
  }
}

void TDBGrid::ScrollBarAction(int action) {
  TDataSet* dataSet = FModel->DataSet();
  if (dataSet == nullptr || !dataSet->Active()) return;
  const int position = verticalScrollBar()->sliderPosition();
  Guarded([&] { ScrollBarMove(*dataSet, action, position); });
  // The slider shows where the dataset went, not where it was dragged to.
  SyncScrollBar();
}

void TDBGrid::ScrollBarMove(TDataSet& dataSet, int action, int position) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: MoveRecords(1); break;
    case QAbstractSlider::SliderSingleStepSub: MoveRecords(-1); break;
    case QAbstractSlider::SliderPageStepAdd: MoveRecords(VisibleRows()); break;
    case QAbstractSlider::SliderPageStepSub: MoveRecords(-VisibleRows()); break;
    case QAbstractSlider::SliderToMinimum:
      if (LeaveRow()) dataSet.First();
      break;
    case QAbstractSlider::SliderToMaximum:
      if (LeaveRow()) dataSet.Last();
      break;
    case QAbstractSlider::SliderMove:
      if (!LeaveRow()) break;
      if (dataSet.IsSequenced()) {
        dataSet.SetRecNo(position + 1);
      } else if (position == 0) {
        dataSet.First();
      } else if (position == 2) {
        dataSet.Last();
      }
      break;
    default: break;
  }
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  TDataSet* dataSet = FModel->DataSet();
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  if (dataSet != nullptr && dataSet->Active()) {
    switch (event->key()) {
      case Qt::Key_Up: MoveRecords(-1); return;
      case Qt::Key_Down: MoveRecords(1); return;
      case Qt::Key_PageUp: MoveRecords(-VisibleRows()); return;
      case Qt::Key_PageDown: MoveRecords(VisibleRows()); return;
      case Qt::Key_Home:
      case Qt::Key_End:
        if (!control) break;
        Guarded([&] {
          if (LeaveRow()) event->key() == Qt::Key_Home ? dataSet->First() : dataSet->Last();
        });
        return;
      case Qt::Key_Escape:
        if (state() != QAbstractItemView::EditingState &&
            (dataSet->State() == dsEdit || dataSet->State() == dsInsert)) {
          Guarded([&] { dataSet->Cancel(); });
          return;
        }
        break;
      default: break;
    }
  }
  QTableView::keyPressEvent(event);
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) MoveRecords(-3 * steps);
  event->accept();
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  Guarded([this] { FModel->SetWindowSize(VisibleRows()); });
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (FSyncing || !current.isValid()) return;
  const int active = FModel->ActiveRow();
  if (active < 0 || current.row() == active) return;
  // A click on another row: the dataset follows, unless the row cannot be left.
  if (!MoveRecords(current.row() - active)) FollowDataSet();
}

void TDBGrid::updateGeometries() {
  QTableView::updateGeometries();
  SyncScrollBar();
}

void TDBGrid::scrollContentsBy(int dx, int) {
  QTableView::scrollContentsBy(dx, 0);
}

int TDBGrid::verticalOffset() const {
  return 0;
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  // Focus going to the cell editor, or a window coming up (a message box), is no leaving.
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && isAncestorOf(focus)) return;
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  LeaveRow();
}

}  // namespace kura
