#pragma once

// The dialog that asks for table passwords: a password box (shown as "*") and the
// buttons that add the typed password to the session, remove it, remove them all, or
// add it and close. InstallPasswordDialog makes sessions without an OnPassword handler
// ask through it.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kura {

class TKuraSession;

class TKuraPasswordDialog : public QDialog {
  Q_OBJECT

public:
  explicit TKuraPasswordDialog(TKuraSession& session, QWidget* parent = nullptr);

  QLineEdit* PasswordEdit() const { return FEdit; }
  QPushButton* AddButton() const { return FAdd; }
  QPushButton* RemoveButton() const { return FRemove; }
  QPushButton* RemoveAllButton() const { return FRemoveAll; }
  QPushButton* OkButton() const { return FOk; }
  // A password was added since the dialog opened.
  bool PasswordGiven() const { return FGiven; }

private:
  void UpdateButtons();
  void AddTyped();

  TKuraSession& FSession;
  QLineEdit* FEdit;
  QPushButton* FAdd;
  QPushButton* FRemove;
  QPushButton* FRemoveAll;
  QPushButton* FOk;
  QPushButton* FCancel;
  bool FGiven = false;
};

// Sessions without an OnPassword handler show the dialog (modal) and go on when it was
// closed with OK.
void InstallPasswordDialog();

}  // namespace kura
