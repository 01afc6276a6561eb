#include "korvane/training/trainer_controller.h"

#include <cstdlib>
#include <vector>

#include "korvane/store/data_module.h"
#include "korvane/texts.h"

namespace korvane {

namespace {

// The first row of the set-up run carries this start node.
constexpr int32_t kSetupStart = 9999;

// Disables the sequence query's controls for a scope: a walk over many rows repaints
// the grid once at the end instead of following every row.
class TControlsHold {
public:
  explicit TControlsHold(TDataModule1& store) : FStore(store) { FStore.KuraQuery2.DisableControls(); }
  ~TControlsHold() { FStore.KuraQuery2.EnableControls(); }
  TControlsHold(const TControlsHold&) = delete;
  TControlsHold& operator=(const TControlsHold&) = delete;

private:
  TDataModule1& FStore;
};

}  // namespace

TTrainerController::TTrainerController(TTrainerView& view, TDataModule1& store)
    : FView(view), FStore(store), FBoard(view) {}

void TTrainerController::ShowFirstState() {
  FState.Screen = 1;
  ClearPosition();
  FStore.Side = 2;
  FState.ExpShown = 2;
  SetHeadingText({});
  FView.SetButtonCaption(TButton::Commentary, texts::kShowCommentary);
  ShowTrainingLayout();
  FState.Screen = 1;
}

void TTrainerController::ShowFirstListing() {
  FStore.OpenThemeList(TThemeListKind::TableOfContents);
  FStore.KuraQuery1.First();
  FStore.CurMNB = FStore.ThemeNumber();
  LoadThemeDiagram();
}

void TTrainerController::ClearPosition() {
  FBoard.ClearBoard();
  FState.Registering = 0;
  FState.ExpShown = 2;
  FView.ResetCommentaryColour();
}

void TTrainerController::ClearEmptyMarks() {
  for (int32_t p = 1; p <= kPointCount; ++p) {
    if (FBoard.PointColour(p) == kEmpty) FView.ClearPoint(p);
  }
  FView.ReportMessage({});
}

void TTrainerController::SetHeadingText(const std::string& text) {
  FHeadingText = text;
  FView.SetHeadingText(text);
}

void TTrainerController::Report(const std::string& text, TSound sound) {
  FView.ReportMessage(text);
  FView.PlaySound(sound);
}

// ---- Laying out ----------------------------------------------------------------------

void TTrainerController::LoadThemeDiagram() {
  if (FState.Registering == 1) return;
  ClearPosition();
  FStore.CurMNB = FStore.ThemeNumber();
  const std::string title = FStore.ThemeTitle();
  if (FStore.CurMNB % 1000 == 0) return;  // a top heading (or an empty list)
  if (FStore.CurMNB % 100 == 0) {
    SetHeadingText(title);
    FStore.OpenThemeList(TThemeListKind::UnderHeading);
    FStore.KuraQuery1.First();
    FStore.CurMNB = FStore.ThemeNumber();  // 0 when the heading has no problems
  }
  FView.BindCommentary(false);

  TControlsHold hold(FStore);
  FStore.OpenSequences(FStore.CurMNB);
  FStore.KuraQuery2.First();
  if (FStore.MoveField(TDataModule1::fTNB) == 0) return;  // no rows
  // The set-up run, to its end row (node 1). A run that is not closed by an end row
  // stops at the first move or at the end of the data.
  for (;;) {
    const int32_t tes = FStore.MoveField(TDataModule1::fTES);
    FBoard.CurTES = tes;
    FBoard.CurCOL = FStore.MoveField(TDataModule1::fCOL);
    PlaceCurrentRow(pmPlain, 0);
    if (FStore.MoveField(TDataModule1::fBFR) > 0) break;
    FStore.KuraQuery2.Next();
    if (FStore.KuraQuery2.Eof() || tes > 0) break;
  }
  if (FState.Screen != 2) {
    FStore.SeekSequenceEnd();
    FView.ReportMessage({});
  }
}

void TTrainerController::PlaceCurrentRow(TPlaceMode mode, int32_t key) {
  const int32_t tes = FStore.MoveField(TDataModule1::fTES);
  const int32_t col = FStore.MoveField(TDataModule1::fCOL);
  const int32_t pst = FStore.MoveField(TDataModule1::fPST);
  // A row whose point or colour is out of range (a damaged book) is not a stone.
  if (pst < 1 || pst > kPointCount || col == 0 || std::abs(col) > kWhite) return;
  FBoard.PlaceStone(tes, col, pst, mode, key);
}

void TTrainerController::ThemeRowChosen() {
  LoadThemeDiagram();
  FView.BindCommentary(false);
}

void TTrainerController::ShowContents() {
  ClearPosition();
  FStore.OpenThemeList(TThemeListKind::TableOfContents);
  SetHeadingText({});
}

void TTrainerController::ToggleSide() {
  if (FStore.Side == 1) {
    FStore.Side = 2;
    FView.SetButtonCaption(TButton::Side, texts::kWhiteToPlay);
  } else {
    FStore.Side = 1;
    FView.SetButtonCaption(TButton::Side, texts::kBlackToPlay);
  }
}

void TTrainerController::ToggleCommentary() {
  if (FHeadingText.empty()) return;
  if (FState.ExpShown == 1) {
    FState.ExpShown = 2;
    FView.BindCommentary(false);
    FView.SetButtonCaption(TButton::Commentary, texts::kShowCommentary);
  } else {
    FState.ExpShown = 1;
    FView.BindCommentary(true);
    FView.SetButtonCaption(TButton::Commentary, texts::kHideCommentary);
  }
}

// ---- Forward -------------------------------------------------------------------------

void TTrainerController::OneMoveForward() {
  FView.ReportMessage({});
  ForwardStep();
  FBoard.ClearMoveStack();
}

void TTrainerController::ForwardStep() {
  switch (FStore.NextStepKind()) {
    case 0:
      if (FStore.MoveField(TDataModule1::fBFR) == 1) {
        Report(std::string(FStore.Side == 1 ? texts::kBlackSide : texts::kWhiteSide) + texts::kNoSequencesForSide,
               TSound::LineEnd);
      } else {
        Report(texts::kSequenceEnded, TSound::LineEnd);
      }
      return;
    case 1: {
      FStore.KuraQuery2.Next();
      if (FStore.KuraQuery2.Eof()) {
        // The data ends inside a sequence (a damaged book): the line has ended.
        Report(texts::kSequenceEnded, TSound::LineEnd);
        return;
      }
      const int32_t tes = FStore.MoveField(TDataModule1::fTES);
      FBoard.CurTES = tes;
      PlaceCurrentRow(pmStep, tes);
      FBoard.CurCOL = Opponent(std::abs(FStore.MoveField(TDataModule1::fCOL)));
      AfterStepReport();
      return;
    }
    case 2: {
      const TCandidate c = FStore.Candidates[0];
      FBoard.CurTES = c.TES;
      FBoard.PlaceStone(c.TES, c.COL, c.PST, pmStep, c.TES);
      FBoard.CurCOL = Opponent(std::abs(c.COL));
      FStore.GotoRow(c.TNB);
      AfterStepReport();
      return;
    }
    default:
      ShowCandidates();
      return;
  }
}

void TTrainerController::ShowCandidates() {
  const int32_t current = FStore.MoveField(TDataModule1::fTNB);
  for (const TCandidate& c : FStore.Candidates) {
    if (c.TNB <= 0) break;
    FView.SetPointText(c.PST, texts::kCandidateMark);
    FView.SetPointTextColour(c.PST, c.COL > 0 ? TPointTextColour::Green : TPointTextColour::Red);
  }
  FStore.GotoRow(current);
  Report(texts::kChooseACircle, TSound::Click);
}

void TTrainerController::ChooseCandidate(int32_t point) {
  // Only the continuations last collected count: records beyond the end of the list
  // keep points of an earlier node and lead nowhere.
  for (const TCandidate& c : FStore.Candidates) {
    if (c.TNB <= 0) break;
    if (c.PST != point) continue;
    if (!FStore.LocateTNB(c.TNB)) return;
    const int32_t tes = FStore.MoveField(TDataModule1::fTES);
    const int32_t col = FStore.MoveField(TDataModule1::fCOL);
    FBoard.CurTES = tes;
    FBoard.PlaceStone(tes, col, point, pmStep, tes);
    FBoard.CurCOL = Opponent(std::abs(col));
    return;
  }
}

void TTrainerController::AfterStepReport() {
  const int kind = FStore.NextStepKind();
  if (kind > 0) {
    FView.ReportMessage(FState.Screen == 1 ? texts::kGoOnAfterStep : "");
    FView.PlaySound(TSound::Click);
  } else {
    Report(texts::kSequenceEndedAfterStep, TSound::LineEnd);
  }
}

void TTrainerController::PointPressed(int32_t point, TPointerButton button) {
  FView.ReportMessage({});
  if (FView.GetPointText(point) == texts::kCandidateMark) {
    ChooseCandidate(point);
    ClearEmptyMarks();
    AfterStepReport();
    return;
  }
  if (!FBoard.PlayUserMove(point, button == TPointerButton::Left ? kBlack : kWhite)) {
    FView.ReportMessage(texts::kMovesFull);
  }
}

// ---- Back ----------------------------------------------------------------------------

void TTrainerController::StepBack() {
  if (FBoard.PendingCount() != 0) {
    FBoard.TakeBackPendingMove();
    FView.PlaySound(TSound::Click);
  } else if (!FStore.HasSequenceRows() || FStore.MoveField(TDataModule1::fBFR) == 1) {
    // The set-up position with nothing laid by hand (or nothing laid out at all).
    if (FStore.HasSequenceRows()) LoadThemeDiagram();
    Report(texts::kCannotGoBack, TSound::Click);
  } else {
    TakeBackStoredMove();
  }
}

void TTrainerController::TakeBackStoredMove() {
  // The stones this move captured are logged under its own move number; they come back
  // whichever move was taken back before it.
  const int32_t tes = FStore.MoveField(TDataModule1::fTES);
  FBoard.RestoreCaptures(tes);
  ClearEmptyMarks();
  // The move before it in the tree is the last one shown now: a hand move laid next is
  // numbered as the move taken back, and taking back the next stored move restores
  // that move's captures.
  FBoard.CurTES = tes - 1;
  FBoard.CurCOL = FStore.MoveField(TDataModule1::fCOL);
  const int32_t p = FStore.MoveField(TDataModule1::fPST);
  if (p >= 1 && p <= kPointCount) FBoard.RemoveStone(p);
  FStore.StepBackRow();
  FBoard.LastPt = p;
  FView.PlaySound(TSound::Click);
}

void TTrainerController::BackOneSequence() {
  FView.ReportMessage({});
  if (!FStore.HasSequenceRows()) {
    Report(texts::kCannotGoBack, TSound::Click);
    return;
  }
  FStore.SeekSequenceStart();
  const int32_t from = FStore.MoveField(TDataModule1::fBTO);
  FBoard.CurTES = FStore.MoveField(TDataModule1::fTES);
  if (FBoard.CurTES == 0) {
    Report(texts::kCannotGoBack, TSound::Click);
    return;
  }
  {
    TControlsHold hold(FStore);
    bool found = false;
    for (FStore.KuraQuery2.First(); !FStore.KuraQuery2.Eof(); FStore.KuraQuery2.Next()) {
      if (FStore.MoveField(TDataModule1::fBFR) == from) {
        found = true;
        break;
      }
    }
    if (!found) {
      // The start node has no end row (a damaged book): back to the set-up position,
      // as stepping back a single move does.
      FStore.KuraQuery2.First();
      FStore.SeekSequenceEnd();
    }
  }
  ReplayToCurrentRow();
  FBoard.CurCOL = Opponent(std::abs(FStore.MoveField(TDataModule1::fCOL)));
  if (FState.Screen == 1) {
    const int kind = FStore.NextStepKind();
    if (kind == 2 || kind == 3) ShowCandidates();
  }
  Report(texts::kWentBackOneSequence, TSound::Click);
  FBoard.ClearMoveStack();
}

void TTrainerController::ReplayToCurrentRow() {
  ClearPosition();
  TControlsHold hold(FStore);
  if (!FStore.HasSequenceRows()) return;
  const int32_t saved = FStore.MoveField(TDataModule1::fTNB);
  FStore.SeekSequenceEnd();
  const int32_t endTES = FStore.MoveField(TDataModule1::fTES);
  LoadThemeDiagram();
  if (endTES == 0) return;  // a set-up row: the set-up is the position

  // The first rows of the sequences from the current one up to the root's child. The
  // path has no fixed depth; a tree whose start nodes never lead back to the root (a
  // damaged book) ends the walk after as many sequences as there are rows.
  FStore.LocateTNB(saved);
  std::vector<int32_t> path;
  const int32_t limit = FStore.KuraQuery2.RecordCount();
  for (;;) {
    FStore.SeekSequenceStart();
    const int32_t bto = FStore.MoveField(TDataModule1::fBTO);
    if (bto == kSetupStart) break;
    path.push_back(FStore.MoveField(TDataModule1::fTNB));
    if (bto == 1 || static_cast<int32_t>(path.size()) >= limit) break;
    FStore.StepBackRow();
  }

  // From the root down; only the current row's own sequence is numbered. Captures are
  // logged under the capturing move's number, as a forward step logs them, so that
  // taking the moves back afterwards brings the stones back.
  for (std::size_t i = path.size(); i-- > 0;) {
    if (!FStore.LocateTNB(path[i])) continue;
    const TPlaceMode mode = i == 0 ? pmNumbered : pmPlain;
    for (;;) {
      FBoard.CurTES = FStore.MoveField(TDataModule1::fTES);
      FBoard.CurCOL = FStore.MoveField(TDataModule1::fCOL);
      PlaceCurrentRow(mode, FBoard.CurTES);
      if (FStore.MoveField(TDataModule1::fBFR) > 0) break;
      FStore.KuraQuery2.Next();
      if (FStore.KuraQuery2.Eof()) break;
    }
  }
  FBoard.CurTES = endTES;
  FStore.LocateTNB(saved);
  FBoard.CurCOL = FBoard.CurTES == 0 ? kBlack : Opponent(std::abs(FBoard.CurCOL));
}

// ---- Screens -------------------------------------------------------------------------

void TTrainerController::ShowTrainingLayout() {
  FView.ShowTrainingLayout();
  FView.SetButtonCaption(TButton::Side, FStore.Side == 1 ? texts::kBlackToPlay : texts::kWhiteToPlay);
}

void TTrainerController::SwitchScreen(int32_t screen) {
  FStore.OpenThemeList(TThemeListKind::All);
  FStore.LocateTheme(FStore.CurMNB);
  LoadThemeDiagram();
  // Only now: the layout above still saw the screen that was left.
  FState.Screen = screen;
}

void TTrainerController::SwitchToTraining() {
  ShowTrainingLayout();
  SwitchScreen(1);
}

void TTrainerController::SwitchToEditing() {
  FView.ShowEditingLayout();
  SwitchScreen(2);
}

}  // namespace korvane
