#pragma once

// The mapping between an SGF problem (one game tree) and a theme diagram (a temazu row
// and its tejun rows), both ways.
//
// SGF to rows (Import):
//  - The root holds the set-up position: AB and AW, minus the points AE names, become the
//    set-up run in the order they are listed (property by property, value by value, a
//    compressed "aa:cc" row by row of its rectangle). At least one stone is needed. GN
//    (else N) is the title (at most 120 bytes in Shift_JIS), C the commentary. SZ, when
//    given, is 19; GM, when given, is 1. Every other FF[4] property is ignored.
//  - The side to play is PL, else the colour of the first move of the main line. Every
//    first move of the answer must be of that colour: a tree with first moves of both
//    colours is refused, because the trainer shows the first moves of one side only.
//  - Every other node holds one move (B or W), on the board, no pass, and no set-up
//    property. A node's comment goes on its move's row.
//  - The moves form sequences: a sequence begins at each first move, at each move after a
//    branch point (a node with several continuations), and at each move marked TE or BM;
//    it runs on while the line does not branch. Sequences are written depth first (a
//    sequence, then its continuations in file order), so every sequence follows the one
//    it continues, and its end node is numbered 2, 3, ... in writing order: always the
//    smallest number not yet used. TES counts the moves from the root (1 for a first
//    move).
//  - Correct or wrong, in this order of precedence:
//      1. TE on a sequence's first move makes it correct, BM wrong, whoever plays the
//         move (that is how Export marks every sequence, so its output reads back
//         exactly).
//      2. Otherwise a sequence is correct when one of its continuations is, and a
//         sequence that ends the line takes the verdict of its leaf (its last node):
//         a. when any leaf comment of the problem contains "RIGHT", a leaf is correct
//            exactly when its comment contains "RIGHT";
//         b. else a leaf comment that begins with "正解", "correct" or "right" is
//            correct, one that begins with "失敗", "wrong" or "incorrect" is wrong (any
//            letter case, a whole word);
//         c. else the nearest node from the leaf up that carries TE / BM (correct /
//            wrong) or GB / GW (correct when good for the side to play) decides;
//         d. else the leaf is wrong when some other leaf of the problem is correct, and
//            correct when none is (a bare solution without any mark).
//    The first row of a wrong sequence has its COL negated.
//  - A correct leaf's comment loses the "RIGHT" that Export adds (a comment that is just
//    "RIGHT", or a last line "RIGHT").
//
// Rows to SGF (Export): the reverse, for a theme diagram whose rows form the tree that
// theme_diagram.h describes (checked: set-up run first, every sequence after the one it
// continues, TES and COL consistent). Black set-up stones are listed as AB and white as
// AW, the colour of the first set-up row first; GN is the title, PL the colour of the
// first moves, C the commentary. Every sequence's first move carries TE[1] (correct) or
// BM[1] (wrong) and every correct leaf's comment ends in "RIGHT". A set-up row with a
// comment, or first moves of both colours, cannot be written and is refused.
//
// Export then Import gives back the same rows for every theme diagram whose sequences
// are stored depth first with their nodes numbered in that order and whose set-up stones
// of one colour come before the other's (as Import writes them); other rows come back as
// the same tree in that order. Import then Export then Import gives the same rows, so a
// text Export wrote reads back into itself.

#include <cstddef>
#include <string>

#include "korvane/sgf/sgf_tree.h"
#include "korvane/sgf/theme_diagram.h"

namespace korvane {

class TProblemMapping {
public:
  // The theme diagram (MNB 0: the caller numbers it) of game tree number `treeNumber`
  // (from 1) of the file `fileName`. Raises ESgfError naming the file, the offset and
  // the problem (its number and GN).
  static TThemeDiagram Import(const TSgfGameTree& tree, const std::string& fileName, std::size_t treeNumber);

  // The game tree of a theme diagram. Raises EBookError naming the problem (its MNB) and
  // the row (its position) when the rows do not form a tree that SGF can hold.
  static TSgfGameTree Export(const TThemeDiagram& diagram);
};

}  // namespace korvane
