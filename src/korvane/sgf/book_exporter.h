#pragma once

// Exporting the problems of a book (not its headings) as one SGF collection.

#include <cstdint>
#include <limits>

#include "korvane/sgf/book_database.h"
#include "korvane/sgf/sgf_tree.h"

namespace korvane {

class TBookExporter {
public:
  // The game trees of the problems numbered `from` to `to` (both included), in number
  // order; numbers that are multiples of 100 are headings and left out. Raises
  // EBookError for a problem whose rows SGF cannot hold (naming it), and the database's
  // errors.
  static TSgfCollection Collection(TBookDatabase& database, int32_t from = 1,
                                   int32_t to = std::numeric_limits<int32_t>::max());
};

}  // namespace korvane
