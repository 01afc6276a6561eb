#include "korvane/store/tree_check.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "korvane/board/board_model.h"
#include "korvane/store/data_module.h"
#include "korvane/store/problem_schema.h"

namespace korvane {

namespace {

// ---- Messages -----------------------------------------------------------------------------
// Every text of a finding, in one table: the kind it reports, Japanese, English. "%1",
// "%2", ... are filled in order.

enum class TMessage {
  NoRows,
  NoSetupStart,
  SetupOpen,
  SetupEnd,
  SetupTwice,
  SetupOccupied,
  SetupCaptured,
  SetupNoLiberty,
  Occupied,
  Suicide,
  KoRecapture,
  BadPoint,
  BadColour,
  NegatedColour,
  BadNode,
  ColourOrder,
  MoveNumber,
  SequenceOpen,
  RowOutside,
  UnknownStart,
  NodeTwice,
  NodeIsRoot,
  DuplicateFirstMove,
  TooMany,
  TooManyBlack,
  TooManyWhite,
  NoCorrect,
  RowNumber,
};

struct TMessageText {
  TMessage Id;
  TFindingKind Kind;
  const char* Japanese;
  const char* English;
};

constexpr TMessageText kMessages[] = {
    {TMessage::NoRows, TFindingKind::SetupMissing, "行が一つもありません（配置石がありません）",
     "no rows: the problem has no set-up stones"},
    {TMessage::NoSetupStart, TFindingKind::SetupMissing, "最初の行が配置の始まり（TES 0、BTO 9999）ではありません",
     "the first row does not begin the set-up run (TES 0, BTO 9999)"},
    {TMessage::SetupOpen, TFindingKind::SetupMissing, "配置に最後の行（BFR 1）がありません",
     "the set-up run has no last row (BFR 1)"},
    {TMessage::SetupEnd, TFindingKind::SetupMissing, "配置の最後の行の BFR が %1 です（1 のはずです）",
     "the set-up run ends in node %1 (BFR), not in node 1"},
    {TMessage::SetupTwice, TFindingKind::SetupTwice, "最初の行以外から始まる配置（BTO 9999）です",
     "a set-up run (BTO 9999) that does not begin at the first row"},
    {TMessage::SetupOccupied, TFindingKind::SetupOccupied, "配置石 PST %1 の点には TNB %2 の配置石があります",
     "a set-up stone on PST %1, which the set-up stone of TNB %2 already holds"},
    {TMessage::SetupCaptured, TFindingKind::SetupNoLiberty,
     "配置石 PST %1 にダメがありません（TNB %2 の配置石で取られます）",
     "the set-up stone on PST %1 has no liberty: the set-up stone of TNB %2 captures it"},
    {TMessage::SetupNoLiberty, TFindingKind::SetupNoLiberty, "配置石 PST %1 の石群にダメがありません",
     "the group of the set-up stone on PST %1 has no liberty"},
    {TMessage::Occupied, TFindingKind::Occupied, "PST %1 には TNB %2 の石があります（取られていません）",
     "a move on PST %1, where the stone of TNB %2 still stands"},
    {TMessage::Suicide, TFindingKind::Suicide, "PST %1 は自殺手です（石を取らず、ダメがなくなります）",
     "a suicide on PST %1: it captures nothing and leaves its group without a liberty"},
    {TMessage::KoRecapture, TFindingKind::KoRecapture, "PST %1 でコウをすぐに取り返しています（TNB %2 のコウ取りの直後）",
     "PST %1 retakes the ko at once, right after TNB %2 took it"},
    {TMessage::BadPoint, TFindingKind::BadPoint, "PST %1 は盤上の点ではありません（1〜361）",
     "PST %1 is not a point of the board (1 to 361)"},
    {TMessage::BadColour, TFindingKind::BadColour, "COL %1 は石の色ではありません（1 黒、2 白）",
     "COL %1 is no colour (1 black, 2 white)"},
    {TMessage::NegatedColour, TFindingKind::BadColour, "COL %1：色が負になるのは手順の最初の行だけです",
     "COL %1: only the first row of a sequence has a negated colour"},
    {TMessage::BadNode, TFindingKind::BadNode, "%1 %2 はノード番号ではありません（1〜9998）",
     "%1 %2 is no node number (1 to 9998)"},
    {TMessage::ColourOrder, TFindingKind::ColourOrder, "COL %1 は直前の手（TNB %2）と同じ色です",
     "COL %1 is the colour of the move before it (TNB %2)"},
    {TMessage::MoveNumber, TFindingKind::MoveNumber, "TES %1 は %2 のはずです", "TES %1, expected %2"},
    {TMessage::SequenceOpen, TFindingKind::SequenceOpen, "この行から始まる手順に最後の行（BFR）がありません",
     "the sequence from this row has no last row (BFR)"},
    {TMessage::RowOutside, TFindingKind::RowOutsideSequence,
     "どの手順にも属さない行です（直前の行で手順が終わり、この行に BTO がありません）",
     "a row of no sequence: the row before it ends one and this row has no BTO"},
    {TMessage::UnknownStart, TFindingKind::UnknownStartNode, "始点のノード %1 で終わる手順がこれより前にありません",
     "the sequence starts from node %1, which no earlier sequence ends in"},
    {TMessage::NodeTwice, TFindingKind::NodeTwice, "ノード %1 で終わる手順が二つあります（TNB %2 も）",
     "two sequences end in node %1 (TNB %2 too)"},
    {TMessage::NodeIsRoot, TFindingKind::NodeTwice, "手順がノード 1 で終わっています（ノード 1 は配置の終わりです）",
     "the sequence ends in node 1, where the set-up ends"},
    {TMessage::DuplicateFirstMove, TFindingKind::DuplicateFirstMove, "ノード %1 からの手 PST %2 は TNB %3 にもあります",
     "the move on PST %2 from node %1 is stored twice (TNB %3 too)"},
    {TMessage::TooMany, TFindingKind::TooManyContinuations,
     "ノード %1 の続きが 10 通りを超えています（11 通り目からは示せません）",
     "node %1 has more than 10 continuations; the trainer shows the first 10"},
    {TMessage::TooManyBlack, TFindingKind::TooManyContinuations,
     "黒番の初手が 10 通りを超えています（11 通り目からは示せません）",
     "more than 10 first moves of black; the trainer shows the first 10"},
    {TMessage::TooManyWhite, TFindingKind::TooManyContinuations,
     "白番の初手が 10 通りを超えています（11 通り目からは示せません）",
     "more than 10 first moves of white; the trainer shows the first 10"},
    {TMessage::NoCorrect, TFindingKind::NoCorrectAnswer, "正解手順がありません（初手の COL が正の手順が要ります）",
     "no correct answer: no sequence from the root has a positive COL on its first move"},
    {TMessage::RowNumber, TFindingKind::RowNumber, "TNB %1 が行の位置 %2 と違います（違う行は %3 行）",
     "TNB %1 on row %2: TNB must be the row's position (%3 rows differ)"},
};

constexpr bool InEnumerationOrder() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    if (static_cast<std::size_t>(kMessages[i].Id) != i) return false;
  }
  return true;
}
static_assert(InEnumerationOrder(), "kMessages holds one entry per TMessage, in its order");

const TMessageText& MessageText(TMessage id) { return kMessages[static_cast<std::size_t>(id)]; }

std::string Filled(std::string_view text, const std::vector<std::string>& arguments) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t index = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '1') : arguments.size();
    if (text[i] == '%' && index < arguments.size()) {
      out += arguments[index];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

TTreeFinding MakeFinding(int32_t mnb, int32_t position, TMessage id, const std::vector<std::string>& arguments) {
  const TMessageText& message = MessageText(id);
  return TTreeFinding{mnb, position, message.Kind, Filled(message.Japanese, arguments),
                      Filled(message.English, arguments)};
}

std::string N(int64_t value) { return std::to_string(value); }

// ---- Replaying ----------------------------------------------------------------------------

// The board model wants a view; the checks show nothing.
class TSilentBoardView final : public TBoardView {
public:
  void ShowStone(int32_t, int32_t) override {}
  void ClearPoint(int32_t) override {}
  void SetPointText(int32_t, const std::string&) override {}
  std::string GetPointText(int32_t) const override { return {}; }
  void SetPointTextColour(int32_t, TPointTextColour) override {}
};

// The position of a line: the board as the trainer shows it, which row put each stone
// there, and a ko just taken.
struct TPosition {
  explicit TPosition(TBoardView& view) : Board(view) {}
  TBoardModel Board;
  std::array<int32_t, kPointCount> RowAt{};  // by point: the position of the row of its stone
  int32_t KoPoint = 0;   // the point of the stone the last move took in a ko; 0: no ko
  int32_t KoColour = 0;  // the colour that took it
  int32_t KoRow = 0;     // the row that took it
  int32_t KoTaker = 0;   // and the point it took it from
};

// Where a run ends: what continues from it needs.
struct TNodeEnd {
  int32_t Row = 0;        // the position of the run's last row
  bool TesKnown = false;  // false: the run started from an unknown node
  int32_t TES = 0;
  int32_t Colour = 0;     // the colour of the last move; 0: none (the root, or a row without one)
  int32_t ColourRow = 0;  // its row
  std::unique_ptr<TPosition> Position;  // null: not replayed, or nothing continues from here
};

struct TRun {
  std::size_t First = 0;
  std::size_t Last = 0;
  bool Closed = false;  // ends in a row with BFR != 0
};

constexpr int32_t kWhole = 0;  // the position of a finding about the whole diagram

bool IsColour(int32_t colour) { return colour == kBlack || colour == kWhite; }
bool IsPoint(int32_t point) { return point >= 1 && point <= kPointCount; }

class TTreeChecker {
public:
  TTreeChecker(int32_t mnb, const std::vector<TCheckRow>& rows) : FMnb(mnb), FRows(rows) {}

  std::vector<TTreeFinding> Run() {
    if (FRows.empty()) {
      Add(TMessage::NoRows, kWhole);
      Add(TMessage::NoCorrect, kWhole);
      return std::move(FFindings);
    }
    CheckRowNumbers();
    SplitRuns();
    for (const TRun& run : FRuns) ++FStarts[FRows[run.First].BTO];
    std::size_t next = 0;
    if (FRows[0].BTO == kSetupStart) {
      SetupRun(FRuns[0]);
      next = 1;
    } else {
      // The sequences are checked all the same, from an empty board.
      Add(TMessage::NoSetupStart, 1);
      TNodeEnd& root = FEnds[kRootNode];
      root.TesKnown = true;
      root.Position = std::make_unique<TPosition>(FView);
    }
    for (; next < FRuns.size(); ++next) Sequence(FRuns[next]);
    if (!FHasCorrect) Add(TMessage::NoCorrect, kWhole);
    // By row, the whole diagram's findings last; each row's in the order they were found.
    const auto rank = [](const TTreeFinding& f) { return f.TNB == kWhole ? std::numeric_limits<int32_t>::max() : f.TNB; };
    std::stable_sort(FFindings.begin(), FFindings.end(),
                     [&rank](const TTreeFinding& a, const TTreeFinding& b) { return rank(a) < rank(b); });
    return std::move(FFindings);
  }

private:
  void Add(TMessage id, int32_t position, const std::vector<std::string>& arguments = {}) {
    FFindings.push_back(MakeFinding(FMnb, position, id, arguments));
  }
  static int32_t Pos(std::size_t index) { return static_cast<int32_t>(index) + 1; }

  // ---- Rows and runs ----------------------------------------------------------------------

  // TNB must be the position: the first row where it is not, with the number of such rows.
  void CheckRowNumbers() {
    int32_t first = 0;
    int32_t count = 0;
    for (std::size_t i = 0; i < FRows.size(); ++i) {
      if (FRows[i].TNB == Pos(i)) continue;
      if (count++ == 0) first = Pos(i);
    }
    if (count > 0) Add(TMessage::RowNumber, first, {N(FRows[first - 1].TNB), N(first), N(count)});
  }

  // The runs in row order. The first row of each stretch of rows outside every run is
  // reported; rows before the first run are the missing set-up's, reported by Run.
  void SplitRuns() {
    bool outside = true;  // the row before is no part of a run, or there is none
    for (std::size_t i = 0; i < FRows.size();) {
      if (FRows[i].BTO == 0) {
        if (!outside) Add(TMessage::RowOutside, Pos(i));
        outside = true;
        ++i;
        continue;
      }
      TRun run{i, i, false};
      for (std::size_t j = i;; ++j) {
        run.Last = j;
        if (FRows[j].BFR != 0) {
          run.Closed = true;
          break;
        }
        if (j + 1 == FRows.size() || FRows[j + 1].BTO != 0) break;
      }
      if (!run.Closed) Add(i == 0 && FRows[0].BTO == kSetupStart ? TMessage::SetupOpen : TMessage::SequenceOpen, Pos(i));
      FRuns.push_back(run);
      outside = false;
      i = run.Last + 1;
    }
  }

  // The colour a row plays, or 0 when it plays none (reported). Only a sequence's first
  // row may negate it.
  int32_t RowColour(std::size_t i, bool mayNegate) {
    const int32_t col = FRows[i].COL;
    if (IsColour(col)) return col;
    if (col == -kBlack || col == -kWhite) {
      if (!mayNegate) Add(TMessage::NegatedColour, Pos(i), {N(col)});
      return -col;
    }
    Add(TMessage::BadColour, Pos(i), {N(col)});
    return 0;
  }

  bool RowPoint(std::size_t i) {
    if (IsPoint(FRows[i].PST)) return true;
    Add(TMessage::BadPoint, Pos(i), {N(FRows[i].PST)});
    return false;
  }

  // ---- The set-up ---------------------------------------------------------------------------

  void SetupRun(const TRun& run) {
    auto position = std::make_unique<TPosition>(FView);
    for (std::size_t i = run.First; i <= run.Last; ++i) {
      const TCheckRow& row = FRows[i];
      if (row.TES != 0) Add(TMessage::MoveNumber, Pos(i), {N(row.TES), "0"});
      const int32_t colour = RowColour(i, false);
      if (!RowPoint(i) || colour == 0) continue;
      const int32_t point = row.PST;
      if (position->Board.PointColour(point) != kEmpty) {
        Add(TMessage::SetupOccupied, Pos(i), {N(point), N(position->RowAt[point - 1])});
        Place(*position, i, colour, point);
        continue;
      }
      // A set-up stone that captures: the earliest row among the stones it takes.
      const TPlaced placed = Place(*position, i, colour, point);
      int32_t earliest = 0;
      for (int k = 0; k < placed.Captured; ++k) {
        const int32_t row = FCapturedRows[static_cast<std::size_t>(k)];
        if (earliest == 0 || row < earliest) earliest = row;
      }
      if (earliest != 0) Add(TMessage::SetupCaptured, earliest, {N(FRows[earliest - 1].PST), N(Pos(i))});
    }
    // Groups still without a liberty: a stone laid into its own group's last liberty
    // stays, as the trainer shows it.
    ++FGeneration;
    for (int32_t p = 1; p <= kPointCount; ++p) {
      if (position->Board.PointColour(p) == kEmpty || FMark[p - 1] == FGeneration) continue;
      int32_t earliest = 0;
      if (!GroupHasLiberty(*position, p, false, &earliest))
        Add(TMessage::SetupNoLiberty, earliest, {N(FRows[earliest - 1].PST)});
    }
    TNodeEnd& root = FEnds[kRootNode];
    root.Row = Pos(run.Last);
    root.TesKnown = true;
    root.Position = std::move(position);
    if (run.Closed && FRows[run.Last].BFR != kRootNode) Add(TMessage::SetupEnd, Pos(run.Last), {N(FRows[run.Last].BFR)});
  }

  // ---- Sequences ------------------------------------------------------------------------------

  void Sequence(const TRun& run) {
    const TCheckRow& first = FRows[run.First];
    const int32_t start = first.BTO;
    if (start == kSetupStart) {
      Add(TMessage::SetupTwice, Pos(run.First));
      return;
    }
    TNodeEnd* from = nullptr;
    if (start < 0) {
      Add(TMessage::BadNode, Pos(run.First), {"BTO", N(start)});
    } else if (const auto it = FEnds.find(start); it != FEnds.end()) {
      from = &it->second;
    } else {
      Add(TMessage::UnknownStart, Pos(run.First), {N(start)});
    }
    FirstMove(run, start);

    // The line so far: the node's position, moved here when nothing else continues from
    // the node, copied otherwise.
    std::unique_ptr<TPosition> position;
    bool tesKnown = false;
    int32_t tes = 0;
    int32_t colour = 0;
    int32_t colourRow = 0;
    if (from != nullptr) {
      if (from->Position != nullptr) {
        position = --FStarts[start] > 0 ? std::make_unique<TPosition>(*from->Position) : std::move(from->Position);
      }
      tesKnown = from->TesKnown;
      tes = from->TES;
      colour = from->Colour;
      colourRow = from->ColourRow;
    }

    for (std::size_t i = run.First; i <= run.Last; ++i) {
      const TCheckRow& row = FRows[i];
      const int32_t c = RowColour(i, i == run.First);
      const bool onBoard = RowPoint(i);
      const int64_t expected = int64_t{tes} + 1;  // no overflow whatever a row holds
      if (tesKnown && row.TES != expected) Add(TMessage::MoveNumber, Pos(i), {N(row.TES), N(expected)});
      tes = row.TES;
      tesKnown = true;
      if (c != 0 && c == colour) Add(TMessage::ColourOrder, Pos(i), {N(row.COL), N(colourRow)});
      colour = c;
      colourRow = Pos(i);
      if (position == nullptr) continue;
      if (c != 0 && onBoard) {
        Play(*position, i, c, row.PST);
      } else {
        position->KoPoint = 0;  // no move: nothing to retake after it
      }
    }

    if (!run.Closed) return;  // reported with the runs
    const int32_t end = FRows[run.Last].BFR;
    if (end < 0 || end == kSetupStart) {
      Add(TMessage::BadNode, Pos(run.Last), {"BFR", N(end)});
      return;
    }
    if (end == kRootNode) {
      Add(TMessage::NodeIsRoot, Pos(run.Last));
      return;
    }
    const auto [it, added] = FEnds.try_emplace(end);
    if (!added) {
      Add(TMessage::NodeTwice, Pos(run.Last), {N(end), N(it->second.Row)});
      return;
    }
    TNodeEnd& node = it->second;
    node.Row = Pos(run.Last);
    node.TesKnown = tesKnown;
    node.TES = tes;
    node.Colour = colour;
    node.ColourRow = colourRow;
    if (const auto starts = FStarts.find(end); starts != FStarts.end() && starts->second > 0)
      node.Position = std::move(position);
  }

  // The tree checks of a sequence's first move from node `start`.
  void FirstMove(const TRun& run, int32_t start) {
    const TCheckRow& first = FRows[run.First];
    const int32_t colour = first.COL == -kBlack || first.COL == -kWhite ? -first.COL : first.COL;
    // The trainer lists the continuations of a node, at the root those of one side.
    const int32_t side = start == kRootNode ? colour : 0;
    if (++FContinuations[{start, side}] == kMaxCandidates + 1) {
      const TMessage id = side == kBlack ? TMessage::TooManyBlack : side == kWhite ? TMessage::TooManyWhite : TMessage::TooMany;
      Add(id, Pos(run.First), {N(start)});
    }
    const auto [earlier, added] = FFirstMoves.try_emplace({start, colour, first.PST}, Pos(run.First));
    if (!added) Add(TMessage::DuplicateFirstMove, Pos(run.First), {N(start), N(first.PST), N(earlier->second)});
    if (start == kRootNode && first.COL > 0) FHasCorrect = true;
  }

  // A move of a line: it may not stand on a stone, kill itself or retake a ko at once.
  void Play(TPosition& position, std::size_t i, int32_t colour, int32_t point) {
    TBoardModel& board = position.Board;
    if (board.PointColour(point) != kEmpty) {
      Add(TMessage::Occupied, Pos(i), {N(point), N(position.RowAt[point - 1])});
      Place(position, i, colour, point);
      position.KoPoint = 0;
      return;
    }
    // A retake captures the lone stone that took the ko, and nothing else.
    const bool retake = point == position.KoPoint && colour == Opponent(position.KoColour);
    const int32_t taker = position.KoTaker;
    const TPlaced placed = Place(position, i, colour, point);
    position.KoPoint = 0;
    if (retake && placed.Captured == 1 && FCapturedPoints[0] == taker)
      Add(TMessage::KoRecapture, Pos(i), {N(point), N(position.KoRow)});
    if (placed.Captured == 0) {
      if (!GroupHasLiberty(position, point, true, nullptr)) Add(TMessage::Suicide, Pos(i), {N(point)});
      return;
    }
    // A ko: one lone stone taken by a lone stone whose only liberty is now that point.
    if (placed.Captured != 1 || !placed.LoneCapture) return;
    const int32_t taken = FCapturedPoints[0];
    for (const TNeighbour& n : board.Neighbours(point)) {
      if (n.Colour == colour || (n.Colour == kEmpty && n.Point != taken)) return;
    }
    position.KoPoint = taken;
    position.KoColour = colour;
    position.KoRow = Pos(i);
    position.KoTaker = point;
  }

  struct TPlaced {
    int Captured = 0;          // neighbour points whose stones the move took (in FCapturedPoints)
    bool LoneCapture = false;  // with Captured 1: the stone taken stood alone
  };

  // Lays the stone of row i through the board model (which removes what it captures) and
  // says which neighbours it emptied.
  TPlaced Place(TPosition& position, std::size_t i, int32_t colour, int32_t point) {
    TBoardModel& board = position.Board;
    const int32_t opponent = Opponent(colour);
    std::array<int32_t, 4> candidates{};
    std::array<bool, 4> lone{};
    int count = 0;
    const std::array<TNeighbour, 4> around = board.Neighbours(point);
    for (const TNeighbour& n : around) {
      if (n.Colour != opponent) continue;
      bool alone = true;
      for (const TNeighbour& m : board.Neighbours(n.Point)) alone = alone && m.Colour != opponent;
      lone[static_cast<std::size_t>(count)] = alone;
      candidates[static_cast<std::size_t>(count++)] = n.Point;
    }
    board.PlaceStone(FRows[i].TES, colour, point, pmPlain, FRows[i].TES);
    position.RowAt[point - 1] = Pos(i);
    TPlaced placed;
    for (int k = 0; k < count; ++k) {
      const int32_t c = candidates[static_cast<std::size_t>(k)];
      if (board.PointColour(c) != kEmpty) continue;
      FCapturedPoints[static_cast<std::size_t>(placed.Captured)] = c;
      FCapturedRows[static_cast<std::size_t>(placed.Captured)] = position.RowAt[c - 1];
      placed.LoneCapture = lone[static_cast<std::size_t>(k)];
      ++placed.Captured;
    }
    return placed;
  }

  // Whether the group of the stone on `point` has a liberty. With `stopAtLiberty` the
  // search ends at the first one found; otherwise the whole group is marked (FMark ==
  // FGeneration, the caller's generation) and `earliest` gets its earliest row.
  bool GroupHasLiberty(TPosition& position, int32_t point, bool stopAtLiberty, int32_t* earliest) {
    TBoardModel& board = position.Board;
    if (stopAtLiberty) ++FGeneration;
    const int32_t colour = board.PointColour(point);
    bool liberty = false;
    std::size_t top = 0;
    FStack[top++] = point;
    FMark[point - 1] = FGeneration;
    while (top > 0) {
      const int32_t p = FStack[--top];
      if (earliest != nullptr && (*earliest == 0 || position.RowAt[p - 1] < *earliest)) *earliest = position.RowAt[p - 1];
      for (const TNeighbour& n : board.Neighbours(p)) {
        if (n.Colour == kEmpty) {
          liberty = true;
          if (stopAtLiberty) return true;
        } else if (n.Colour == colour && FMark[n.Point - 1] != FGeneration) {
          FMark[n.Point - 1] = FGeneration;
          FStack[top++] = n.Point;
        }
      }
    }
    return liberty;
  }

  const int32_t FMnb;
  const std::vector<TCheckRow>& FRows;
  std::vector<TTreeFinding> FFindings;
  std::vector<TRun> FRuns;
  TSilentBoardView FView;
  std::unordered_map<int32_t, TNodeEnd> FEnds;
  std::unordered_map<int32_t, int> FStarts;  // by node: the runs that start from it, not yet replayed
  std::map<std::pair<int32_t, int32_t>, int> FContinuations;                 // (node, side at the root)
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> FFirstMoves;  // (node, colour, point) -> row
  bool FHasCorrect = false;
  // Working storage of the board searches.
  std::array<int32_t, 4> FCapturedPoints{};
  std::array<int32_t, 4> FCapturedRows{};
  std::array<uint32_t, kPointCount> FMark{};
  uint32_t FGeneration = 0;
  std::array<int32_t, kPointCount> FStack{};
};

}  // namespace

TFindingGroup FindingGroup(TFindingKind kind) {
  switch (kind) {
    case TFindingKind::SetupMissing:
    case TFindingKind::SetupTwice:
    case TFindingKind::SetupOccupied:
    case TFindingKind::SetupNoLiberty:
      return TFindingGroup::SetUp;
    case TFindingKind::Occupied:
    case TFindingKind::Suicide:
    case TFindingKind::KoRecapture:
      return TFindingGroup::Play;
    case TFindingKind::BadPoint:
    case TFindingKind::BadColour:
    case TFindingKind::BadNode:
    case TFindingKind::ColourOrder:
    case TFindingKind::MoveNumber:
      return TFindingGroup::Row;
    default:
      return TFindingGroup::Tree;
  }
}

std::vector<TTreeFinding> CheckTree(int32_t mnb, const std::vector<TCheckRow>& rows) {
  return TTreeChecker(mnb, rows).Run();
}

std::vector<TTreeFinding> FindingsOfRows(const std::vector<TTreeFinding>& findings, int32_t first, int32_t last) {
  std::vector<TTreeFinding> out;
  for (const TTreeFinding& finding : findings) {
    if (finding.TNB != kWhole && finding.TNB >= first && finding.TNB <= last) out.push_back(finding);
  }
  return out;
}

std::vector<TTreeFinding> CheckAddedRows(int32_t mnb, const std::vector<TCheckRow>& rows,
                                        const std::vector<TCheckRow>& added) {
  std::vector<TCheckRow> all = rows;
  all.reserve(rows.size() + added.size());
  for (TCheckRow row : added) {
    row.TNB = static_cast<int32_t>(all.size()) + 1;
    all.push_back(row);
  }
  return FindingsOfRows(CheckTree(mnb, all), static_cast<int32_t>(rows.size()) + 1, static_cast<int32_t>(all.size()));
}

std::string FindingLine(const TTreeFinding& finding, bool english) {
  std::string line = std::to_string(finding.MNB);
  if (finding.TNB != kWhole) line += " TNB " + std::to_string(finding.TNB);
  line += ": ";
  line += english ? finding.English : finding.Text;
  return line;
}

}  // namespace korvane
