#pragma once

// Drives the trainer's main window as a user does, for the Qt tests of its screens:
// presses on its buttons and board points, clicks on list rows, typing, and screenshots
// to look at.

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QString>
#include <QTest>

#include <cstdint>

#include "korvane/board/board_model.h"
#include "korvane/ui/board_widget.h"
#include "korvane/ui/cute_button.h"
#include "korvane/ui/status_bar.h"
#include "kura/widgets/db_grid.h"

namespace testing_support {

class TWindowDriver {
public:
  explicit TWindowDriver(QMainWindow& window) : FWindow(window) {}

  // The control of that name; the test stops when there is none.
  template <typename T>
  T* Child(const char* name) const {
    T* child = FWindow.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) qFatal("no control named %s", name);
    return child;
  }

  void Press(const char* button) const { QTest::mouseClick(Child<korvane::TCuteButton>(button), Qt::LeftButton); }

  // A press on the label of a point, delivered to the window where the label lies.
  void ClickPoint(int32_t point, Qt::MouseButton button = Qt::LeftButton) const {
    const int c = (point - 1) / korvane::kBoardLines;
    const int r = (point - 1) % korvane::kBoardLines;
    const QPoint at = FWindow.centralWidget()->mapTo(
        &FWindow, QPoint(7 + korvane::kCellSize * c + 10, 11 + korvane::kCellSize * r + 6));
    QTest::mousePress(FWindow.windowHandle(), button, {}, at);
    QTest::mouseRelease(FWindow.windowHandle(), button, {}, at);
  }

  // Clicks the row of a list whose first column shows `key`, scrolling the list with the
  // keyboard until the row is in view. False when the list has no such row.
  bool ClickRow(const char* gridName, int32_t key) const {
    auto* grid = Child<kura::TDBGrid>(gridName);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    for (int step = 0; step < 500; ++step) {
      for (int row = 0; row < grid->model()->rowCount(); ++row) {
        if (grid->model()->index(row, 0).data().toString() != QString::number(key)) continue;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 1)).center());
        return true;
      }
      QTest::keyClick(grid, Qt::Key_Down);
    }
    return false;
  }

  // Key presses for each character, as a keyboard (or an input method's commit) sends
  // them: QTest's own key clicks know only ASCII. Each key goes to the widget that has
  // the focus after the one before (the first key of a grid cell opens its editor).
  static void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &release);
      widget = QApplication::focusWidget();
    }
  }

  QString Message() const { return Child<korvane::TStatusBar>("StatusBar1")->PanelText(0); }

  // Saves the window to a PNG in $KORVANE_SCREENSHOTS when it is set (to look at).
  void SaveShot(const char* name) const {
    const QString dir = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (!dir.isEmpty()) FWindow.grab().save(dir + QLatin1Char('/') + QLatin1String(name));
  }

private:
  QMainWindow& FWindow;
};

}  // namespace testing_support
