#pragma once

// The SGF writer: a collection as FF[4] text that the reader reads back into the same
// values.
//
// Every game tree is written as a 19x19 Go game in UTF-8: its root begins with
// FF[4]GM[1]SZ[19]CA[UTF-8] (any FF, GM, SZ and CA of the given root are replaced by
// these). Properties follow in the order given, values escaped ("\" and "]" get a "\").
// Values are written as the reader hands them out: line breaks in text (C, GC) become
// "\n", in other values a space, and other white space a space, so that reading the
// output gives back exactly what is written.
//
// Layout, for people reading the file: the root's single-valued properties share the
// first line; its text, its set-up stones and its other lists have lines of their own (long lists wrapped); every
// other node starts a line, and every variation opens on a new line. Each game tree ends
// with a line break. The output depends on nothing but the collection.

#include <string>

#include "korvane/sgf/sgf_tree.h"

namespace korvane {

class TSgfWriter {
public:
  static std::string Write(const TSgfCollection& collection);
  static std::string Write(const TSgfGameTree& tree) { return Write(TSgfCollection{tree}); }
};

}  // namespace korvane
