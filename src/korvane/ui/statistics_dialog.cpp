#include "korvane/ui/statistics_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "korvane/texts.h"

namespace korvane {

namespace {

constexpr int kBarRow = 22;     // pixels per heading
constexpr int kTitleWidth = 220;
constexpr int kBarWidth = 260;  // 100 %

}  // namespace

TSuccessBars::TSuccessBars(const std::vector<THeadingStatistics>& statistics, QWidget* parent)
    : QWidget(parent), FStatistics(statistics) {
  setObjectName(QStringLiteral("SuccessBars"));
}

QSize TSuccessBars::sizeHint() const {
  return QSize(kTitleWidth + kBarWidth + 60, kBarRow * static_cast<int>(FStatistics.size()) + 8);
}

void TSuccessBars::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  for (std::size_t i = 0; i < FStatistics.size(); ++i) {
    const THeadingStatistics& s = FStatistics[i];
    const int top = 4 + kBarRow * static_cast<int>(i);
    painter.setPen(Qt::black);
    painter.drawText(QRect(4, top, kTitleWidth - 8, kBarRow - 4), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(s.Title));
    painter.fillRect(kTitleWidth, top + 3, kBarWidth, kBarRow - 10, QColor(230, 230, 240));
    const int length = static_cast<int>(kBarWidth * s.SuccessRate() / 100.0 + 0.5);
    painter.fillRect(kTitleWidth, top + 3, length, kBarRow - 10, s.Attempts == 0 ? Qt::lightGray : QColor(60, 160, 90));
    painter.drawText(QRect(kTitleWidth + kBarWidth + 6, top, 54, kBarRow - 4), Qt::AlignVCenter | Qt::AlignLeft,
                     s.Attempts == 0 ? QStringLiteral("-") : QStringLiteral("%1%").arg(s.SuccessRate(), 0, 'f', 0));
  }
}

TStatisticsDialog::TStatisticsDialog(const std::vector<THeadingStatistics>& statistics, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("StatisticsDialog"));
  setWindowTitle(QString::fromUtf8(texts::kStatisticsTitle));
  auto* layout = new QVBoxLayout(this);
  auto* table = new QTableWidget(static_cast<int>(statistics.size()), 5, this);
  table->setObjectName(QStringLiteral("StatisticsTable"));
  table->setHorizontalHeaderLabels({QStringLiteral("中項目"), QStringLiteral("問題数"), QStringLiteral("挑戦"),
                                    QStringLiteral("一発正解"), QStringLiteral("正解率")});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int row = 0; row < static_cast<int>(statistics.size()); ++row) {
    const THeadingStatistics& s = statistics[static_cast<std::size_t>(row)];
    const QString cells[] = {QString::fromStdString(s.Title), QString::number(s.Problems), QString::number(s.Attempted),
                             QString::number(s.FirstTrySolved),
                             s.Attempts == 0 ? QStringLiteral("-") : QStringLiteral("%1%").arg(s.SuccessRate(), 0, 'f', 0)};
    for (int column = 0; column < 5; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(row, column, item);
    }
  }
  table->resizeColumnsToContents();
  table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table);
  layout->addWidget(new TSuccessBars(statistics, this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(560, 420);
}

}  // namespace korvane
