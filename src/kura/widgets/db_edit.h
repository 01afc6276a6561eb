#pragma once

// Single-field data-aware controls: TDBEdit (one line) and TDBMemo (a memo field, read
// and written through the BLOB stream). Each watches one field through a field data
// link: it shows the field of the active record, puts the dataset into edit state when
// the user starts typing (if the data source allows automatic editing), and writes its
// text into the field when the dataset asks for pending values or when the focus leaves
// it; leaving also posts the record (PostOnExit). A failed write or post shows the
// message (OnError), keeps the typed text and keeps the focus.
//
// The controls survive their dataset being closed, reopened with other fields, or
// freed: the link finds the field again by name each time, and shows nothing while
// there is none. Their own writes do not come back to them as change notices.

#include <functional>
#include <memory>
#include <string>

#include <QLineEdit>
#include <QPlainTextEdit>

namespace kura {

class TDataSource;
class TField;
class TFieldDataLink;

// What both controls share: the link, the writing and the error reporting.
class TFieldControl {
public:
  explicit TFieldControl(QWidget& widget);
  virtual ~TFieldControl();
  TFieldControl(const TFieldControl&) = delete;
  TFieldControl& operator=(const TFieldControl&) = delete;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  void SetDataField(const std::string& name);
  const std::string& DataField() const;
  TField* Field() const;
  // Post when the focus leaves (default on).
  bool PostOnExit = true;
  // Shows a failed write or post; the default opens a message box.
  std::function<void(const QString& message)> OnError;
  // Writes the typed text into the field now; false (message shown, text kept) when
  // that failed.
  bool UpdateRecord();

protected:
  // The control's text, and showing a text without it counting as typing.
  virtual QString ControlText() const = 0;
  virtual void ShowText(const QString& text) = 0;
  virtual void SetControlReadOnly(bool readOnly) = 0;
  virtual int Caret() const = 0;
  virtual void SetCaret(int position) = 0;
  virtual QString ReadField(TField& field) const = 0;
  virtual void WriteField(TField& field, const QString& text) const = 0;
  // The user changed the text: editing starts (the typed text survives the dataset's
  // change notice), and the link learns that the control holds a pending value.
  void UserEdited();
  // The focus left: write and post.
  void FocusLeft(Qt::FocusReason reason);
  // Escape: the field's value comes back.
  bool Revert();
  TFieldDataLink& Link() const { return *FLink; }

private:
  void DataChanged();
  void ShowError(const QString& message);

  QWidget& FWidget;
  std::unique_ptr<TFieldDataLink> FLink;
  bool FShowing = false;
};

class TDBEdit : public QLineEdit, public TFieldControl {
  Q_OBJECT

public:
  explicit TDBEdit(QWidget* parent = nullptr);
  ~TDBEdit() override;

protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QString ControlText() const override { return text(); }
  void ShowText(const QString& text) override;
  void SetControlReadOnly(bool readOnly) override { setReadOnly(readOnly); }
  int Caret() const override { return cursorPosition(); }
  void SetCaret(int position) override { setCursorPosition(position); }
  QString ReadField(TField& field) const override;
  void WriteField(TField& field, const QString& text) const override;
};

class TDBMemo : public QPlainTextEdit, public TFieldControl {
  Q_OBJECT

public:
  explicit TDBMemo(QWidget* parent = nullptr);
  ~TDBMemo() override;

protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QString ControlText() const override { return toPlainText(); }
  void ShowText(const QString& text) override;
  void SetControlReadOnly(bool readOnly) override { setReadOnly(readOnly); }
  int Caret() const override { return textCursor().position(); }
  void SetCaret(int position) override;
  QString ReadField(TField& field) const override;
  void WriteField(TField& field, const QString& text) const override;

private:
  bool FLoading = false;
};

}  // namespace kura
