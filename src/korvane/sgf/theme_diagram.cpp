#include "korvane/sgf/theme_diagram.h"

namespace korvane {

int TThemeDiagram::SequenceCount() const {
  int count = 0;
  for (const TMoveRow& row : Rows) {
    if (row.BTO != 0 && row.BTO != kSetupStart) ++count;
  }
  return count;
}

}  // namespace korvane
