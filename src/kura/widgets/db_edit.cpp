#include "kura/widgets/db_edit.h"

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTextCursor>
#include <QTimer>

#include "kura/dataset/data_link.h"
#include "kura/dataset/dataset.h"
#include "kura/dataset/field.h"
#include "kura/widgets/field_text.h"
#include "kura/widgets/widget_texts.h"

namespace kura {

// ---- TFieldControl ---------------------------------------------------------------------------------

TFieldControl::TFieldControl(QWidget& widget) : FWidget(widget), FLink(std::make_unique<TFieldDataLink>()) {
  FLink->OnDataChange = [this] { DataChanged(); };
  FLink->OnActiveChange = [this] { DataChanged(); };
  FLink->OnEditingChange = [this] { SetControlReadOnly(!FLink->CanModify()); };
  FLink->OnUpdateData = [this] {
    if (TField* field = FLink->Field()) WriteField(*field, ControlText());
  };
}

TFieldControl::~TFieldControl() {
  FLink->OnDataChange = nullptr;
  FLink->OnActiveChange = nullptr;
  FLink->OnEditingChange = nullptr;
  FLink->OnUpdateData = nullptr;
  FLink->SetDataSource(nullptr);
}

void TFieldControl::SetDataSource(TDataSource* source) {
  FLink->SetDataSource(source);
  DataChanged();
}

TDataSource* TFieldControl::DataSource() const {
  return FLink->DataSource();
}

void TFieldControl::SetDataField(const std::string& name) {
  FLink->SetFieldName(name);
  DataChanged();
}

const std::string& TFieldControl::DataField() const {
  return FLink->FieldName();
}

TField* TFieldControl::Field() const {
  return FLink->Field();
}

void TFieldControl::DataChanged() {
  TField* field = FLink->Field();
  QString text;
  if (field != nullptr) {
    try {
      text = ReadField(*field);
    } catch (...) {
      text = QStringLiteral("#") + ErrorMessage(std::current_exception());
    }
  }
  FShowing = true;
  ShowText(text);
  FShowing = false;
  SetControlReadOnly(!FLink->CanModify());
}

void TFieldControl::UserEdited() {
  if (FShowing || FLink->Field() == nullptr) return;
  if (!FLink->Editing()) {
    // Starting the edit re-reads the record and shows the field again: the typed text
    // is put back afterwards.
    const QString typed = ControlText();
    const int caret = Caret();
    bool editing = false;
    try {
      editing = FLink->Edit();
    } catch (...) {
      // The record cannot be edited now (changed or locked elsewhere): it shows again
      // as it is.
      ShowError(ErrorMessage(std::current_exception()));
      DataChanged();
      return;
    }
    if (ControlText() != typed) {
      FShowing = true;
      ShowText(typed);
      SetCaret(caret);
      FShowing = false;
    }
    if (!editing) return;
  }
  FLink->Modified();
}

void TFieldControl::ShowError(const QString& message) {
  if (OnError) {
    OnError(message);
    return;
  }
  // After the event at hand: a modal loop inside a key or focus event would run it again.
  QWidget* widget = &FWidget;
  QTimer::singleShot(0, widget, [widget, message] {
    QMessageBox::warning(widget, QString::fromUtf8(texts::kDataErrorTitle), message);
  });
}

bool TFieldControl::UpdateRecord() {
  try {
    FLink->UpdateRecord();
  } catch (...) {
    ShowError(ErrorMessage(std::current_exception()));
    FWidget.setFocus();
    return false;
  }
  return true;
}

void TFieldControl::FocusLeft(Qt::FocusReason reason) {
  // A message box or a menu taking the focus is no leaving.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  if (FLink->IsModified() && !UpdateRecord()) return;
  TDataSet* dataSet = FLink->DataSet();
  if (!PostOnExit || dataSet == nullptr || !FLink->Editing()) return;
  try {
    dataSet->CheckBrowseMode();
  } catch (...) {
    ShowError(ErrorMessage(std::current_exception()));
    FWidget.setFocus();
  }
}

bool TFieldControl::Revert() {
  if (!FLink->IsModified()) return false;
  FLink->Reset();
  return true;
}

// ---- TDBEdit ---------------------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), TFieldControl(static_cast<QWidget&>(*this)) {
  connect(this, &QLineEdit::textEdited, this, [this] { UserEdited(); });
}

TDBEdit::~TDBEdit() = default;

void TDBEdit::ShowText(const QString& text) {
  setText(text);
}

QString TDBEdit::ReadField(TField& field) const {
  return IsMemoType(field.DataType()) ? ReadMemoText(field) : FieldText(field);
}

void TDBEdit::WriteField(TField& field, const QString& text) const {
  SetFieldText(field, text);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  FocusLeft(event->reason());
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && Revert()) return;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (Link().IsModified() && UpdateRecord()) selectAll();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// ---- TDBMemo ---------------------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TFieldControl(static_cast<QWidget&>(*this)) {
  // Tab moves the focus on, as in any form.
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!FLoading) UserEdited();
  });
}

TDBMemo::~TDBMemo() = default;

void TDBMemo::ShowText(const QString& text) {
  if (toPlainText() == text) return;
  FLoading = true;
  setPlainText(text);
  FLoading = false;
}

void TDBMemo::SetCaret(int position) {
  QTextCursor cursor = textCursor();
  cursor.setPosition(std::clamp(position, 0, static_cast<int>(toPlainText().size())));
  setTextCursor(cursor);
}

QString TDBMemo::ReadField(TField& field) const {
  return IsMemoType(field.DataType()) ? ReadMemoText(field) : FieldText(field);
}

void TDBMemo::WriteField(TField& field, const QString& text) const {
  if (IsMemoType(field.DataType())) {
    WriteMemoText(field, text);
  } else {
    SetFieldText(field, text);
  }
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  FocusLeft(event->reason());
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && Revert()) return;
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace kura
