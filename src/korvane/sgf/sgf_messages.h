#pragma once

// Every message of the SGF reader, the problem mapping and the problem book, in one
// place. "%1", "%2", ... are filled by FormatMessage in order. Messages are English:
// they reach the command line and the test logs, and quote the file's own text (titles,
// property values) in UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::sgf_messages {

// ---- Reading a file -------------------------------------------------------------------
inline constexpr char kCannotRead[] = "cannot read the file (%1)";
inline constexpr char kNoGameTree[] = "no game tree: an SGF file holds one or more \"(;...)\"";
inline constexpr char kExpectedGameTree[] = "expected '(' to begin a game tree, found %1";
inline constexpr char kExpectedNode[] = "expected ';' to begin a node, found %1";
inline constexpr char kUnexpected[] = "unexpected %1";
inline constexpr char kUnclosedGameTree[] = "the game tree or variation opened here has no closing ')'";
inline constexpr char kEmptyGameTree[] = "a game tree or variation without a node";
inline constexpr char kNodeAfterVariations[] = "a node after the variations of its game tree";
inline constexpr char kUnterminatedValue[] = "the value opened here has no closing ']'";
inline constexpr char kLowercaseProperty[] = "property name %1 is not in capital letters";
inline constexpr char kUnknownProperty[] = "unknown property %1";
inline constexpr char kRepeatedProperty[] = "property %1 appears twice in one node";
inline constexpr char kPropertyWithoutValue[] = "property %1 without a value";
inline constexpr char kUnsupportedCharset[] = "unsupported character set %1 (UTF-8 and Shift_JIS are read)";
inline constexpr char kNotInCharset[] = "text is not valid %1";
inline constexpr char kNeitherCharset[] = "text is neither valid UTF-8 nor valid Shift_JIS";

// ---- A game tree as a problem ---------------------------------------------------------
// Problem-level messages start with the problem: "problem 2 (\"title\"): ...".
inline constexpr char kProblem[] = "problem %1";
inline constexpr char kProblemNamed[] = "problem %1 (\"%2\")";
inline constexpr char kBoardSize[] = "%1: board size %2; only 19x19 problems are supported";
inline constexpr char kNotGo[] = "%1: GM[%2] is not a game of Go";
inline constexpr char kMoveInRoot[] = "%1: a move in the root node, which holds the set-up position";
inline constexpr char kSetupOutsideRoot[] = "%1: set-up property %2 outside the root node";
inline constexpr char kNodeWithoutMove[] = "%1: a node without a move (B or W)";
inline constexpr char kTwoMoves[] = "%1: a node with both B and W";
inline constexpr char kPass[] = "%1: a pass move; a problem has no passes";
inline constexpr char kNotAPoint[] = "%1: \"%2\" is not a point";
inline constexpr char kOffBoard[] = "%1: point \"%2\" is off the 19x19 board";
inline constexpr char kSetUpTwice[] = "%1: point \"%2\" is set up twice";
inline constexpr char kNoSetup[] = "%1: no set-up stones; a problem needs at least one (AB or AW in the root)";
inline constexpr char kBadPlayer[] = "%1: PL[%2] names neither B nor W";
inline constexpr char kWrongFirstColour[] = "%1: a first move of %2, but %3 is to play";
inline constexpr char kConflictingMarks[] = "%1: %2 and %3 in one node";
inline constexpr char kTitleTooLong[] = "%1: the title takes %2 bytes in Shift_JIS; at most %3 fit";
inline constexpr char kNotShiftJis[] = "%1: text the problem tables cannot hold (Shift_JIS): %2";

// ---- A theme diagram as a problem -----------------------------------------------------
inline constexpr char kRowsProblem[] = "problem %1: %2";
inline constexpr char kNoSetupRun[] = "the rows do not begin with the set-up run (TES 0, BTO 9999)";
inline constexpr char kBadSetupRow[] = "row %1 of the set-up run: %2";
inline constexpr char kBadRow[] = "row %1: %2";
inline constexpr char kSetupRunOpen[] = "the set-up run has no last row (BFR 1)";
inline constexpr char kSequenceOpen[] = "the sequence from row %1 has no last row (BFR)";
inline constexpr char kUnknownStartNode[] = "the sequence starts from node %1, which no earlier sequence reaches";
inline constexpr char kNodeTwice[] = "node %1 is reached twice";
inline constexpr char kMoveNumber[] = "move number (TES) %1, expected %2";
inline constexpr char kBadColour[] = "colour (COL) %1";
inline constexpr char kBadPointNumber[] = "point (PST) %1 is off the board";
inline constexpr char kMarkInsideSequence[] = "BTO %1 inside a sequence";
inline constexpr char kNoSequenceStart[] = "BTO %1 where a sequence should start";
inline constexpr char kSetupComment[] = "a comment on a set-up stone, which an SGF problem cannot hold";
inline constexpr char kMixedSides[] = "first moves of both colours; an SGF problem has one side to play";
inline constexpr char kUnreadableText[] = "text that is not Shift_JIS: %1";

// ---- Books ----------------------------------------------------------------------------
inline constexpr char kNoDirectory[] = "%1: no such directory";
inline constexpr char kNoDatabase[] = "%1 is not a problem database (no tables temazu and tejun)";
inline constexpr char kNotAChapter[] = "chapter number %1 is not a positive multiple of 1000";
inline constexpr char kNotAHeading[] = "heading number %1 is not a positive multiple of 100 (and not of 1000)";
inline constexpr char kHeadingOutsideChapter[] = "heading %1 does not belong to chapter %2";
inline constexpr char kHeadingFullNextTaken[] = "heading %1 is full (99 problems) and %2 is taken by \"%3\"";
inline constexpr char kHeadingFullNextChapter[] = "heading %1 is full (99 problems) and %2 is a chapter";
inline constexpr char kProblemsWithoutHeading[] =
    "heading %1 is full (99 problems) and problems %2 to %3 have no heading row";
inline constexpr char kHeadingContinues[] = "heading %1 is full: problems continue under %2 \"%3\"";
inline constexpr char kNumberTaken[] = "theme number %1 is taken";
inline constexpr char kTitleTooLongForRow[] = "the title \"%1\" takes %2 bytes in Shift_JIS; at most %3 fit";
inline constexpr char kStored[] = "%1: %2 problems (%3), %4 sequences, %5 rows";
inline constexpr char kManifestLine[] = "%1:%2: %3";
inline constexpr char kManifestUnknown[] = "unknown line (chapter N TITLE, heading N TITLE or file PATH)";
inline constexpr char kManifestNumber[] = "\"%1\" is not a number";
inline constexpr char kManifestNoTitle[] = "a title is missing";
inline constexpr char kManifestNoPath[] = "a path is missing";
inline constexpr char kManifestNoHeading[] = "a file before any heading";
inline constexpr char kManifestUnreadable[] = "cannot read the manifest %1";
inline constexpr char kBookNotEmpty[] = "%1 already holds a book (%2 theme rows): build makes a new one, import adds to one";
inline constexpr char kBookBuilt[] = "%1: %2 problems from %3 files";

// The heading made when one is full: the full heading's title followed by this mark.
inline constexpr char kContinuationMark[] = "（続き）";

// The text with "%1", "%2", ... replaced by the arguments in order.
std::string FormatMessage(std::string_view text, const std::vector<std::string_view>& arguments);

}  // namespace korvane::sgf_messages
