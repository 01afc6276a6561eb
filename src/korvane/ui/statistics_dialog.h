#pragma once

#include <QDialog>
#include <QWidget>

#include <vector>

#include "korvane/store/practice_plan.h"

namespace korvane {

// The bars of the statistics: one per middle heading, its length the success rate.
class TSuccessBars : public QWidget {
  Q_OBJECT
public:
  TSuccessBars(const std::vector<THeadingStatistics>& statistics, QWidget* parent);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<THeadingStatistics> FStatistics;
};

// "成績": per middle heading of the book the problems, how many were attempted and
// solved at the first try, and the success rate, as a table and as bars. Named
// "StatisticsDialog"; its table "StatisticsTable".
class TStatisticsDialog : public QDialog {
  Q_OBJECT
public:
  TStatisticsDialog(const std::vector<THeadingStatistics>& statistics, QWidget* parent);
};

}  // namespace korvane
