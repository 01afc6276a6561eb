#include "korvane/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "korvane/app_error.h"
#include "korvane/store/data_module.h"
#include "korvane/texts.h"
#include "korvane/ui/board_widget.h"
#include "korvane/ui/cute_button.h"
#include "korvane/ui/statistics_dialog.h"
#include "korvane/ui/status_bar.h"
#include "korvane/ui/window_look.h"
#include "korvane/ui/window_services.h"
#include "kura/dataset/dataset.h"
#include "kura/widgets/db_edit.h"
#include "kura/widgets/db_grid.h"
#include "kura/widgets/field_text.h"

namespace korvane {
namespace {

// Client area: the board (536 x 536) and the side panel, the status bar below them.
constexpr int kClientWidth = 794;
constexpr int kClientHeight = 557;

const QColor kWindowColour(240, 240, 255);
const QColor kNavy(0, 0, 128);
const QColor kCream(255, 251, 240);
const QColor kMoneyGreen(192, 220, 192);
const QColor kRegisterColour(250, 220, 130);
const QColor kSequenceColour(130, 255, 185);

// The command buttons, in the order they are created (which is also the focus order).
// An invalid face keeps the control's own default face.
struct TButtonDesign {
  TButton Button;
  const char* Name;
  const char* Caption;
  int Left;
  int Top;
  QColor Face;
};
const TButtonDesign kButtonDesigns[kButtonCount] = {
    {TButton::ShowContents, "CuteButton15", texts::kShowContents, 720, 34, kMoneyGreen},
    {TButton::Commentary, "CuteButton7", texts::kShowCommentary, 720, 276, kMoneyGreen},
    {TButton::RequestRegistration, "CuteButton4", texts::kRequestRegistration, 550, 400, kRegisterColour},
    {TButton::ExecuteRegistration, "CuteButton1", texts::kExecuteRegistration, 635, 400, kRegisterColour},
    {TButton::DeleteThemeDiagram, "CuteButton2", texts::kDeleteThemeDiagram, 720, 400, kRegisterColour},
    {TButton::RegisterCorrectSequence, "CuteButton5", texts::kRegisterCorrectSequence, 550, 432, kSequenceColour},
    {TButton::RegisterWrongSequence, "CuteButton6", texts::kRegisterWrongSequence, 635, 432, kSequenceColour},
    {TButton::CancelRegistration, "CuteButton14", texts::kCancel, 720, 432, kRegisterColour},
    {TButton::Side, "CuteButton13", texts::kWhiteToPlay, 550, 464, QColor()},
    {TButton::DeleteSequence, "CuteButton3", texts::kDeleteSequence, 635, 464, kSequenceColour},
    {TButton::Clear, "CuteButton11", texts::kClear, 720, 464, QColor()},
    {TButton::OneMoveForward, "CuteButton8", texts::kOneMoveForward, 550, 496, QColor()},
    {TButton::OneMoveBack, "CuteButton9", texts::kOneMoveBack, 635, 496, QColor()},
    {TButton::OneSequenceBack, "CuteButton16", texts::kOneSequenceBack, 720, 496, QColor()},
};

// The editing buttons that only the editing screen shows.
constexpr TButton kEditingButtons[] = {TButton::DeleteThemeDiagram, TButton::DeleteSequence,
                                       TButton::RequestRegistration, TButton::RegisterCorrectSequence,
                                       TButton::RegisterWrongSequence};

QColor TextColour(TPointTextColour colour) {
  switch (colour) {
    case TPointTextColour::Red: return QColor(255, 0, 0);
    case TPointTextColour::White: return QColor(255, 255, 255);
    case TPointTextColour::Black: return QColor(0, 0, 0);
    case TPointTextColour::Green: return QColor(55, 255, 55);
  }
  return QColor(0, 0, 0);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

QLabel* MakeCaption(QWidget* client, const char* name, const char* text, int left, int top) {
  auto* label = new QLabel(QString::fromUtf8(text), client);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// Draws a cell's text over the whole cell. The number columns are 28 pixels wide: four
// digits fit only without the style's text margins, and a number cut to "1…" is useless.
class TTightCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QWidget* widget = cell.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const QPalette::ColorRole role =
        (cell.state & QStyle::State_Selected) != 0 ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(role));
    QRectF box = QRectF(cell.rect).adjusted(1, 0, -1, 0);
    const qreal width = QFontMetricsF(cell.font).horizontalAdvance(text);
    if (width > box.width() && width > 0) {
      // Narrowed rather than cut: the whole number stays readable.
      const qreal squeeze = box.width() / width;
      painter->translate(box.left(), 0);
      painter->scale(squeeze, 1);
      box = QRectF(0, box.top(), width, box.height());
    }
    painter->drawText(box, static_cast<int>(cell.displayAlignment), text);
    painter->restore();
  }
};

// A grid over a data source with its columns (fields by name, titles, pixel widths).
kura::TDBGrid* MakeGrid(QWidget* client, const char* name, kura::TDataSource& source,
                        std::vector<kura::TGridColumn> columns, QRect geometry) {
  auto* grid = new kura::TDBGrid(client);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setGeometry(geometry);
  grid->SetColumns(std::move(columns));
  grid->SetDataSource(&source);
  grid->verticalHeader()->setDefaultSectionSize(16);
  grid->verticalHeader()->setFixedWidth(11);  // the row indicator column
  grid->horizontalHeader()->setFixedHeight(17);
  // Titles of 28-pixel columns ("MNB", "TNB") fit only without the style's padding.
  grid->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 0px; }"));
  grid->horizontalHeader()->setHighlightSections(false);
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setItemDelegate(new TTightCellDelegate(grid));
  return grid;
}

// A menu item with its name, running action when chosen.
template <typename TAction>
QAction* AddItem(QWidget* menu, const char* name, const char* caption, QObject* context, TAction action) {
  auto* item = new QAction(QString::fromUtf8(caption), menu);
  item->setObjectName(QString::fromLatin1(name));
  QObject::connect(item, &QAction::triggered, context, action);
  menu->addAction(item);
  return item;
}

void MoveTop(QWidget* widget, int top) { widget->move(widget->x(), top); }
void SetHeight(QWidget* widget, int height) { widget->resize(widget->width(), height); }

}  // namespace

TForm2::TForm2(TDataModule1& store, TWindowServices& services, QWidget* parent)
    : QMainWindow(parent), FServices(services), FController(*this, store) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QString::fromUtf8(texts::kTitle));
  setFont(WindowFont(12));

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  client->setAutoFillBackground(true);
  QPalette palette = client->palette();
  palette.setColor(QPalette::Window, kWindowColour);
  client->setPalette(palette);
  setCentralWidget(client);

  CreateBoard(client);
  CreateSidePanel(client, store);
  CreateButtons(client);
  CreateMenu();

  auto* timer1 = new QTimer(this);
  timer1->setObjectName(QStringLiteral("Timer1"));
  timer1->setInterval(1000);
  connect(timer1, &QTimer::timeout, this, &TForm2::UpdateClock);
  timer1->start();

  setFixedSize(sizeHint());
}

TForm2::~TForm2() = default;

void TForm2::CreateBoard(QWidget* client) {
  new TBoardWidget(client);
  // Where a stone would go: a faint stone under the mouse, below the pictures, so that
  // it shows only on an empty point.
  FHoverStone = new QLabel(client);
  FHoverStone->setObjectName(QStringLiteral("HoverStone"));
  FHoverStone->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPixmap faint(kCellSize, kCellSize);
  faint.fill(Qt::transparent);
  {
    QPainter painter(&faint);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 110), 1));
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(QRectF(2.5, 2.5, kCellSize - 5, kCellSize - 5));
  }
  FHoverStone->setPixmap(faint);
  FHoverStone->resize(kCellSize, kCellSize);
  FHoverStone->hide();
  // Pictures first, labels after them: each label lies above its own picture. Only
  // the labels take the mouse; a press on a picture's margin or a grid line does nothing.
  for (int32_t n = 1; n <= kPointCount; ++n) {
    const int c = (n - 1) / kBoardLines;
    const int r = (n - 1) % kBoardLines;
    auto* image = new QLabel(client);
    image->setObjectName(QStringLiteral("Image%1").arg(n));
    image->setGeometry(2 + kCellSize * c, 2 + kCellSize * r, kCellSize, kCellSize);
    image->setScaledContents(true);
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    FImages[n - 1] = image;
  }
  const QFont labelFont = WindowFont(12);
  for (int32_t n = 1; n <= kPointCount; ++n) {
    const int c = (n - 1) / kBoardLines;
    const int r = (n - 1) % kBoardLines;
    auto* label = new TPointLabel(
        client, [this](TPointLabel& l, Qt::MouseButton b) { Label1MouseDown(l, b); },
        [this, n](TPointLabel&, bool inside) { PointHovered(n, inside); });
    label->setObjectName(QStringLiteral("Label%1").arg(n));
    label->setGeometry(7 + kCellSize * c, 11 + kCellSize * r, 20, 12);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setFont(labelFont);
    SetTextColour(label, Qt::black);
    FLabels[n - 1] = label;
  }
}

void TForm2::CreateSidePanel(QWidget* client, TDataModule1& store) {
  DBGrid1 = MakeGrid(client, "DBGrid1", store.DataSource1,
                     {{"MNB", QString::fromUtf8(texts::kThemeNumberColumn), 0, false, 28},
                      {"CMT", QString::fromUtf8(texts::kThemeTitleColumn), 0, false, 172}},
                     QRect(550, 55, 235, 74));
  DBGrid1->setFont(WindowFont(12));
  SetTextColour(DBGrid1, kNavy);
  // A click or a double click on a row, after the list has moved to it.
  for (auto signal : {&QAbstractItemView::clicked, &QAbstractItemView::doubleClicked}) {
    connect(DBGrid1, signal, this, [this] { Run([this] { FController.ThemeRowChosen(); }); });
  }

  std::vector<kura::TGridColumn> sequenceColumns;
  for (const char* field : {"TNB", "MNB", "TES", "COL", "PST", "BFR", "BTO"})
    sequenceColumns.push_back({field, QString::fromLatin1(field), 0, false, 28});
  DBGrid2 = MakeGrid(client, "DBGrid2", store.DataSource2, std::move(sequenceColumns), QRect(550, 168, 235, 97));
  // A click on a row, after the list has moved to it: the position at its sequence's end.
  connect(DBGrid2, &QAbstractItemView::clicked, this, [this] { Run([this] { FController.SequenceRowChosen(); }); });

  DBMemo1 = new kura::TDBMemo(client);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  DBMemo1->setGeometry(550, 296, 235, 49);
  DBMemo1->SetDataSource(&store.DataSource1);
  DBMemo1->SetDataField("EXP");

  DBEdit1 = new kura::TDBEdit(client);
  DBEdit1->SetDataSource(&store.DataSource2);
  DBEdit1->SetDataField("CMT");
  DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
  DBEdit1->setGeometry(600, 367, 185, 20);
  QPalette editPalette = DBEdit1->palette();
  editPalette.setColor(QPalette::Base, kCream);
  editPalette.setColor(QPalette::Text, kNavy);
  DBEdit1->setPalette(editPalette);

  // A value the lists or the comment field refuse goes to the error box, once the event
  // at hand is over (a modal box inside an editor's commit would run it again); the
  // control keeps what was typed.
  const auto refused = [this](const QString& message) {
    QTimer::singleShot(0, this, [this, message] { FServices.ShowError(message); });
  };
  DBGrid1->OnError = refused;
  DBGrid2->OnError = refused;
  DBEdit1->OnError = refused;
  DBMemo1->OnError = refused;

  Label362 = MakeCaption(client, "Label362", texts::kCommentCaption, 552, 370);
  Label363 = MakeCaption(client, "Label363", texts::kMiddleHeadingCaption, 552, 40);
  QLabel* label364 = MakeCaption(client, "Label364", texts::kTrainingScreen, 636, 16);
  QFont bold = WindowFont(12);
  bold.setBold(true);
  label364->setFont(bold);
  SetTextColour(label364, kNavy);
  label364->adjustSize();

  StatusBar1 = new TStatusBar(client);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setGeometry(0, 537, 780, 20);
  StatusBar1->setFont(bold);
  for (int i = 0; i < TStatusBar::kPanelCount; ++i) {
    StatusBar1->Panel(i)->setTextFormat(Qt::PlainText);
  }
}

void TForm2::CreateButtons(QWidget* client) {
  for (const TButtonDesign& design : kButtonDesigns) {
    auto* button = new TCuteButton(client);
    button->setObjectName(QString::fromLatin1(design.Name));
    button->SetCaption(QString::fromUtf8(design.Caption));
    button->setGeometry(design.Left, design.Top, 62, 20);
    button->setFont(WindowFont(12));
    if (design.Face.isValid()) button->SetColor(design.Face);
    FButtons[static_cast<int>(design.Button)] = button;
  }
  const std::pair<TButton, void (TTrainerController::*)()> actions[] = {
      {TButton::Clear, &TTrainerController::ClearPressed},
      {TButton::ShowContents, &TTrainerController::ShowContents},
      {TButton::Side, &TTrainerController::ToggleSide},
      {TButton::Commentary, &TTrainerController::ToggleCommentary},
      {TButton::OneMoveForward, &TTrainerController::OneMoveForward},
      {TButton::OneMoveBack, &TTrainerController::StepBack},
      {TButton::OneSequenceBack, &TTrainerController::BackOneSequence},
      {TButton::RequestRegistration, &TTrainerController::StartRegistration},
      {TButton::ExecuteRegistration, &TTrainerController::ExecuteRegistration},
      {TButton::CancelRegistration, &TTrainerController::CancelRegistration},
      {TButton::DeleteThemeDiagram, &TTrainerController::DeleteThemeDiagram},
      {TButton::DeleteSequence, &TTrainerController::DeleteSequence},
  };
  for (const auto& [button, action] : actions) {
    Button(button)->OnClick = [this, action = action] { Run([this, action] { (FController.*action)(); }); };
  }
  for (const auto& [button, sign] : {std::pair{TButton::RegisterCorrectSequence, 1}, std::pair{TButton::RegisterWrongSequence, -1}}) {
    Button(button)->OnClick = [this, sign = sign] { Run([this, sign] { FController.RegisterSequence(sign); }); };
  }
}

void TForm2::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* n1 = bar->addMenu(QString::fromUtf8(texts::kSwitchScreenMenu));
  n1->setObjectName(QStringLiteral("N1"));
  AddItem(n1, "N2", texts::kTrainingScreen, this, [this] { Run([this] { FController.SwitchToTraining(); }); });
  AddItem(n1, "N3", texts::kEditingScreen, this, [this] { Run([this] { FController.SwitchToEditing(); }); });
  // Solve mode and what goes with it: new items only, no control of the screens moves.
  QAction* solve = AddItem(n1, "SolveMode", texts::kSolveModeMenu, this, [this] { Run([this] { FController.ToggleSolveMode(); }); });
  solve->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  QMenu* solving = bar->addMenu(QString::fromUtf8(texts::kSolveMenu));
  solving->setObjectName(QStringLiteral("SolveMenu"));
  AddItem(solving, "HintItem", texts::kHintMenu, this, [this] { Run([this] { FController.Hint(); }); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  AddItem(solving, "ReviewItem", texts::kReviewMenu, this, [this] { Run([this] { FController.Review(); }); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  AddItem(solving, "StatisticsItem", texts::kStatisticsMenu, this, [this] { Run([this] { FController.ShowStatistics(); }); });
  QMenu* editing = bar->addMenu(QString::fromUtf8(texts::kEditMenu));
  editing->setObjectName(QStringLiteral("EditMenu"));
  AddItem(editing, "CheckItem", texts::kCheckMenu, this, [this] { Run([this] { FController.CheckBook(); }); });
  QMenu* help = bar->addMenu(QString::fromUtf8(texts::kHelpMenu));
  help->setObjectName(QStringLiteral("Help"));
  AddItem(help, "Allhelp", texts::kOnlineHelp, this, [this] { FServices.ShowHelp(); });
  AddItem(help, "Vinfo", texts::kVersionInformation, this, [this] { FServices.ShowVersion(); });
  AddItem(bar, "Apriend", texts::kExit, this, [this] { FServices.ExitProgram(); });
}

// --- Trainer view ------------------------------------------------------------------

const QPixmap& TForm2::StonePicture(int32_t colour) {
  const QString file =
      FServices.ProgDir() + QString::fromUtf8(colour == kBlack ? texts::kBlackStoneFile : texts::kWhiteStoneFile);
  auto it = FStonePictures.find(file);
  if (it == FStonePictures.end()) {
    const QImage image(file);
    if (image.isNull()) {
      throw EKorvaneError(QString::fromUtf8(texts::kPictureUnreadable).arg(file).toStdString());
    }
    // Scaled once, shared by every point that shows this stone.
    const QPixmap picture = QPixmap::fromImage(
        image.scaled(kCellSize, kCellSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    it = FStonePictures.emplace(file, picture).first;
  }
  return it->second;
}

void TForm2::ShowStone(int32_t point, int32_t colour) { FImages[point - 1]->setPixmap(StonePicture(colour)); }

void TForm2::ClearPoint(int32_t point) {
  FImages[point - 1]->clear();
  FLabels[point - 1]->clear();
}

void TForm2::SetPointText(int32_t point, const std::string& text) {
  FLabels[point - 1]->setText(QString::fromStdString(text));
}

std::string TForm2::GetPointText(int32_t point) const { return FLabels[point - 1]->text().toStdString(); }

void TForm2::SetPointTextColour(int32_t point, TPointTextColour colour) {
  SetTextColour(FLabels[point - 1], TextColour(colour));
}

void TForm2::ReportMessage(const std::string& text) { StatusBar1->SetPanelText(0, QString::fromStdString(text)); }

void TForm2::PlaySound(TSound sound) { FServices.PlaySound(sound); }

void TForm2::ShowTrainingLayout() {
  DBGrid1->setVisible(true);
  SetHeight(DBGrid1, 259);
  DBGrid2->setVisible(false);
  DBEdit1->setVisible(true);
  MoveTop(DBEdit1, 428);
  MoveTop(DBMemo1, 358);
  Button(TButton::ExecuteRegistration)->setVisible(false);
  Button(TButton::ExecuteRegistration)->setEnabled(false);
  for (TButton b : kEditingButtons) Button(b)->setVisible(false);
  Button(TButton::Commentary)->setVisible(true);
  MoveTop(Button(TButton::Commentary), 336);
  Button(TButton::OneMoveForward)->setEnabled(true);
  Button(TButton::Side)->setVisible(true);
  Button(TButton::CancelRegistration)->setVisible(false);
  MoveTop(Label362, 432);
}

void TForm2::ShowEditingLayout() {
  DBGrid1->setVisible(true);
  SetHeight(DBGrid1, 106);
  DBGrid2->setVisible(true);
  MoveTop(DBGrid2, 240);
  SetHeight(DBGrid2, 105);
  DBEdit1->setVisible(true);
  MoveTop(DBEdit1, 365);
  MoveTop(DBMemo1, 175);
  Button(TButton::ExecuteRegistration)->setVisible(true);
  for (TButton b : kEditingButtons) Button(b)->setVisible(true);
  Button(TButton::Commentary)->setVisible(false);
  Button(TButton::Side)->setVisible(false);
  Button(TButton::CancelRegistration)->setVisible(true);
  MoveTop(Label362, 367);
}

void TForm2::SetButtonCaption(TButton button, const std::string& caption) {
  Button(button)->SetCaption(QString::fromStdString(caption));
}

void TForm2::SetButtonEnabled(TButton button, bool enabled) { Button(button)->setEnabled(enabled); }

void TForm2::ShowMessageBox(const std::string& text) { FServices.Inform(QString::fromStdString(text)); }

bool TForm2::AskYesNo(const std::string& text) { return FServices.Confirm(QString::fromStdString(text)); }

void TForm2::After(int milliseconds, std::function<void()> action) {
  QTimer::singleShot(milliseconds, this, [this, action = std::move(action)] { Run(action); });
}

int64_t TForm2::CurrentTime() const { return QDateTime::currentMSecsSinceEpoch(); }

void TForm2::SetWindowTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void TForm2::ShowStatistics(const std::vector<THeadingStatistics>& statistics) {
  auto* dialog = new TStatisticsDialog(statistics, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void TForm2::ShowFindings(const std::vector<std::string>& lines) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("FindingsDialog"));
  dialog->setWindowTitle(QString::fromUtf8(texts::kCheckMenu));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QPlainTextEdit(dialog);
  text->setObjectName(QStringLiteral("FindingsText"));
  text->setReadOnly(true);
  QStringList all;
  for (const std::string& line : lines) all << QString::fromStdString(line);
  text->setPlainText(all.join(QLatin1Char('\n')));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog->resize(560, 360);
  dialog->open();
}

void TForm2::SetHeadingText(const std::string& text) {
  // As wide as the title, up to the button "目次表示" beside it; a longer title is cut
  // with an ellipsis rather than hidden under the button.
  constexpr int kRoom = 720 - 552 - 4;
  const QString title = QString::fromStdString(text);
  Label363->setText(Label363->fontMetrics().elidedText(title, Qt::ElideRight, kRoom));
  Label363->setToolTip(title);
  Label363->adjustSize();
}

void TForm2::BindCommentary(bool bound) { DBMemo1->SetDataField(bound ? "EXP" : ""); }

void TForm2::ResetCommentaryColour() {
  // The toolkit's own colour stands for the "no colour" value.
  SetTextColour(DBMemo1, QApplication::palette(DBMemo1).color(QPalette::Text));
  FMemoColourIsDefault = true;
}

// --- Events --------------------------------------------------------------------------

void TForm2::Label1MouseDown(TPointLabel& label, Qt::MouseButton button) {
  // The window does not scroll, so the label's position is its unscrolled one.
  const int32_t n = kBoardLines * ((label.x() - 7) / kCellSize) + (label.y() - 11) / kCellSize + 1;
  FHoverStone->hide();  // the point is played (or refused): no faint stone over it
  Run([this, n, button] {
    FController.PointPressed(n, button == Qt::LeftButton ? TPointerButton::Left : TPointerButton::Other);
  });
}

void TForm2::PointHovered(int32_t point, bool inside) {
  if (!inside) {
    FHoverStone->hide();
    return;
  }
  FHoverStone->move(FImages[point - 1]->pos());
  FHoverStone->show();
}

void TForm2::Run(const std::function<void()>& action) {
  // The board's 722 controls change together: paint them once, when the operation is
  // done (or has stopped on an error), instead of flickering through every step.
  QWidget* client = centralWidget();
  const bool wasEnabled = client->updatesEnabled();
  client->setUpdatesEnabled(false);
  std::exception_ptr failure;
  try {
    action();
  } catch (const kura::EAbort&) {
    // An operation given up on purpose: nothing to show.
  } catch (...) {
    failure = std::current_exception();
  }
  client->setUpdatesEnabled(wasEnabled);
  // An error stops the operation where it was and goes to the default error box here,
  // not up through the toolkit's event delivery, which is not made for exceptions.
  if (failure) FServices.ShowError(kura::ErrorMessage(failure));
}

void TForm2::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShownOnce) return;
  // The first showing, before the window is first painted.
  FShownOnce = true;
  FController.ShowFirstState();
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect frame = frameGeometry();
    move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  UpdateClock();
  // Last: a book that cannot be read goes to the error box with the window already up.
  Run([this] { FController.ShowFirstListing(); });
}

void TForm2::UpdateClock() { StatusBar1->SetPanelText(2, FServices.ClockText()); }

}  // namespace korvane
