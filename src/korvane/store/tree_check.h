#pragma once

// Author checks of one theme diagram's rows: everything that keeps them from being the
// sequence tree problem_schema.h describes, or that the trainer would show as a position
// no game of Go reaches. Every check is a function of the rows alone (no database), so
// the book check, the editing screen and the tests ask the same questions.
//
// The rows are read in natural order as runs: a run begins at a row whose BTO is not 0
// and ends at the first row whose BFR is not 0 (possibly the same row). The first run is
// the set-up run (BTO 9999, TES 0, ending in node 1, the root); every other run is a
// sequence from node BTO to node BFR. Each sequence is replayed from the position of its
// start node with the board model's capture rule, as the trainer lays it out: the set-up
// stones in row order (a set-up stone also removes the opponent stones it leaves without
// a liberty), then the moves of every sequence on the line from the root.
//
// What counts as a fault, precisely:
//  - The set-up: no rows or a first row that does not begin a set-up run; a set-up run
//    without a last row, or whose last row's BFR is not 1; a second run with BTO 9999
//    (its rows are not replayed); a set-up stone on a point that an earlier set-up stone
//    holds; a set-up stone whose group has no liberty: either a later set-up stone takes
//    its last liberty (the layout removes the group; reported at the earliest row among
//    the removed stones beside that later stone) or the group is still without one when
//    the set-up is complete (reported at the group's earliest row).
//  - Moves, replayed: a move on a point that holds a stone when its line is replayed
//    (a stone the author took for captured but that the capture rule leaves standing is
//    reported here, naming the row that put it there; a move on a point that a capture
//    emptied is fine); a suicide (the move captures nothing and its group has no
//    liberty); an immediate ko recapture. Captures are never stored: the replay derives
//    them, so the only capture the stored rows cannot account for is one the rules of Go
//    forbid and the board model (which knows no ko rule) carries out: a ko retaken at
//    once. That is a move on the point where the move just before it, a lone stone,
//    captured a lone stone, when that point is the capturing stone's only liberty (the
//    retake captures it back, one stone for one, with no move between). After a
//    finding the replay goes on as the trainer shows the line: a stone played on a stone
//    replaces it, a suicide stays on the board, a retaken ko is retaken.
//  - Rows: PST outside 1..361 or COL outside {1, 2} (the row is then not played); a
//    negated COL anywhere but on a sequence's first row; BFR or BTO negative, or a BFR
//    of 9999 (no node numbers); colours that do not alternate, from the move before a
//    sequence (the last move of its start node) and along it (the root's continuations
//    have no move before them); TES other than 0 on set-up rows, other than the start
//    node's TES + 1 on a sequence's first row (the root's TES is 0) and other than the
//    row before it + 1 after that.
//  - The tree: a run without a last row (the next start or the end of the rows comes
//    first); rows after a sequence's last row that start none (BTO 0; the first of them
//    is reported); a sequence from a node that no earlier sequence (or the set-up) ends
//    in; two runs ending in one node; the same first move (point and colour) stored
//    twice from one node; an eleventh continuation of a node (the trainer lists ten; at
//    the root the continuations of each colour are counted apart, as the trainer shows
//    one side's); no correct continuation of the root (a sequence from node 1 whose first
//    COL is positive); TNB different from the row's position (the first such row).
//
// Cascades are cut where the cause is reported: a sequence from an unknown node is
// checked on its own (its position is unknown, so nothing is replayed in it or after
// it), a node ended twice keeps its first end, a row that is no move is not played.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// One tejun row as the checks read it: the fields of the tree, without MNB and CMT.
struct TCheckRow {
  int32_t TNB = 0;
  int32_t TES = 0;
  int32_t COL = 0;
  int32_t PST = 0;
  int32_t BFR = 0;
  int32_t BTO = 0;
};

enum class TFindingKind {
  // The set-up run.
  SetupMissing,
  SetupTwice,
  SetupOccupied,
  SetupNoLiberty,
  // Moves on the board.
  Occupied,
  Suicide,
  KoRecapture,
  // Row fields.
  BadPoint,
  BadColour,
  BadNode,
  ColourOrder,
  MoveNumber,
  // The tree.
  SequenceOpen,
  RowOutsideSequence,
  UnknownStartNode,
  NodeTwice,
  DuplicateFirstMove,
  TooManyContinuations,
  NoCorrectAnswer,
  RowNumber,
};

// The kinds by what an author does about them. Play findings are the ones a sequence
// laid out by hand can have: a move on a stone, a suicide, a ko retaken at once.
enum class TFindingGroup { SetUp, Play, Row, Tree };
TFindingGroup FindingGroup(TFindingKind kind);

struct TTreeFinding {
  int32_t MNB = 0;
  // The row's position in natural order (1, 2, ...), which is what its TNB must be; 0
  // for a finding about the theme diagram as a whole.
  int32_t TNB = 0;
  TFindingKind Kind = TFindingKind::SetupMissing;
  std::string Text;     // Japanese (UTF-8): what the command and the trainer show
  std::string English;  // the same in English, for `korvane-book check --lang en`

  bool operator==(const TTreeFinding&) const = default;
};

// Every fault of theme diagram mnb's rows (natural order), by row (the findings about the
// diagram as a whole last; a row's in the order the checks find them). Never raises for
// any row values.
std::vector<TTreeFinding> CheckTree(int32_t mnb, const std::vector<TCheckRow>& rows);

// The findings about rows first..last (positions, both included); findings about the
// diagram as a whole are left out.
std::vector<TTreeFinding> FindingsOfRows(const std::vector<TTreeFinding>& findings, int32_t first, int32_t last);

// What storing `added` after `rows` would bring: CheckTree over both (the added rows'
// TNB set to their positions, as storing them gives them), only the findings about the
// added rows. Empty when the new rows fit. `rows` are checked as they are, so a fault
// they already have is not reported again unless it is about an added row.
std::vector<TTreeFinding> CheckAddedRows(int32_t mnb, const std::vector<TCheckRow>& rows,
                                        const std::vector<TCheckRow>& added);

// One line of a listing: "1101 TNB 7: <text>", or "1101: <text>" for the whole diagram;
// the English text when `english`.
std::string FindingLine(const TTreeFinding& finding, bool english);

}  // namespace korvane
