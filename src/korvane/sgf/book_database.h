#pragma once

// The problem database of a book as the SGF tools use it: theme diagrams read and written
// whole, through SQL, in a session of their own (so that nothing of the program's
// default session is touched and the directory is let go when the object goes).
//
// Text crosses here between UTF-8 (TThemeDiagram, titles) and the tables' code page 932.
// Empty texts are stored as NULL, and NULL reads as empty.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/sgf/theme_diagram.h"

namespace korvane {

class TBookDatabase {
public:
  // Opens the problem database in `directory`. Raises EBookError when there is no such
  // directory or it holds no problem tables.
  explicit TBookDatabase(const std::string& directory);
  ~TBookDatabase();
  TBookDatabase(const TBookDatabase&) = delete;
  TBookDatabase& operator=(const TBookDatabase&) = delete;

  // Whether `directory` holds the problem tables.
  static bool Exists(const std::string& directory);

  // The MNB of every temazu row from `from` to `to` (both included), ascending.
  std::vector<int32_t> ThemeNumbers(int32_t from, int32_t to);
  // The title (UTF-8) of temazu row `mnb`, or nullopt when there is no such row.
  std::optional<std::string> Title(int32_t mnb);
  // Theme diagram `mnb`: its temazu row and its tejun rows in natural order. Raises
  // EBookError when there is no temazu row `mnb`, ECodecError for text that is not
  // code page 932.
  TThemeDiagram Read(int32_t mnb);

  // Runs `work` as one transaction: everything it wrote is committed when it returns and
  // rolled back when it raises (the error passes on). Transactions do not nest.
  void Transaction(const std::function<void()>& work);
  // Appends temazu row `mnb`. Raises EBookError when the number is taken or the title
  // takes more than 120 bytes in code page 932, ECodecError for text without a code
  // page 932 form, the engine's errors for a failed write.
  void AddTheme(int32_t mnb, const std::string& title, const std::string& commentary = {});
  // Appends the theme diagram: its temazu row as AddTheme does, then its rows (their MNB
  // is the diagram's).
  void AddThemeDiagram(const TThemeDiagram& diagram);

private:
  struct TParts;
  std::unique_ptr<TParts> F;
};

}  // namespace korvane
