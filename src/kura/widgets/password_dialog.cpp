#include "kura/widgets/password_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kura/dataset/kura_session.h"
#include "kura/widgets/widget_texts.h"

namespace kura {

TKuraPasswordDialog::TKuraPasswordDialog(TKuraSession& session, QWidget* parent)
    : QDialog(parent),
      FSession(session),
      FEdit(new QLineEdit),
      FAdd(new QPushButton(QString::fromUtf8(texts::kAddButton))),
      FRemove(new QPushButton(QString::fromUtf8(texts::kRemoveButton))),
      FRemoveAll(new QPushButton(QString::fromUtf8(texts::kRemoveAllButton))),
      FOk(new QPushButton(QString::fromUtf8(texts::kOkButton))),
      FCancel(new QPushButton(QString::fromUtf8(texts::kCancelButton))) {
  setWindowTitle(QString::fromUtf8(texts::kPasswordCaption));
  setModal(true);
  FEdit->setEchoMode(QLineEdit::Password);
  auto* group = new QGroupBox(QString::fromUtf8(texts::kPasswordGroup));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(FEdit);
  auto* editButtons = new QHBoxLayout;
  editButtons->addWidget(FAdd);
  editButtons->addWidget(FRemove);
  editButtons->addWidget(FRemoveAll);
  groupLayout->addLayout(editButtons);
  auto* closeButtons = new QHBoxLayout;
  closeButtons->addStretch();
  closeButtons->addWidget(FOk);
  closeButtons->addWidget(FCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(closeButtons);
  FOk->setDefault(true);

  connect(FEdit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(FAdd, &QPushButton::clicked, this, [this] { AddTyped(); });
  connect(FRemove, &QPushButton::clicked, this, [this] {
    FSession.RemovePassword(FEdit->text().toStdString());
    FEdit->clear();
  });
  connect(FRemoveAll, &QPushButton::clicked, this, [this] {
    FSession.RemoveAllPasswords();
    FEdit->clear();
  });
  connect(FOk, &QPushButton::clicked, this, [this] {
    if (!FEdit->text().isEmpty()) AddTyped();
    accept();
  });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  UpdateButtons();
}

void TKuraPasswordDialog::AddTyped() {
  FSession.AddPassword(FEdit->text().toStdString());
  FEdit->clear();
  FGiven = true;
  UpdateButtons();
}

void TKuraPasswordDialog::UpdateButtons() {
  const bool typed = !FEdit->text().isEmpty();
  FAdd->setEnabled(typed);
  FRemove->setEnabled(typed);
  FOk->setEnabled(typed || FGiven);
}

void InstallPasswordDialog() {
  SetPasswordDialogFunction([](TKuraSession& session) {
    TKuraPasswordDialog dialog(session);
    return dialog.exec() == QDialog::Accepted;
  });
}

}  // namespace kura
