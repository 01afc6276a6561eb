#include "korvane/training/trainer_controller.h"

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "korvane/sgf/book_check.h"
#include "korvane/store/data_module.h"
#include "korvane/store/problem_schema.h"
#include "korvane/texts.h"
#include "korvane/training/controller_internals.h"

namespace korvane {

TTrainerController::TTrainerController(TTrainerView& view, TDataModule1& store)
    : FView(view), FStore(store), FBoard(view) {
  FStore.OnCheckSetup = [this] { CheckSetup(); };
  FStore.OnMessage = [this](const std::string& message) { FView.ReportMessage(message); };
}

TTrainerController::~TTrainerController() {
  FStore.OnCheckSetup = nullptr;
  FStore.OnMessage = nullptr;
}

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
  if (FStore.CurMNB % 1000 == 0) {
    // A top heading (or an empty list): nothing on the board, and no rows of the problem
    // shown before either, or "1手進む" would walk that problem on the empty board.
    FStore.OpenSequences(FStore.CurMNB);
    return;
  }
  if (FStore.CurMNB % 100 == 0) {
    SetHeadingText(title);
    FStore.OpenThemeList(TThemeListKind::UnderHeading);
    FStore.KuraQuery1.First();
    FStore.CurMNB = FStore.ThemeNumber();  // 0 when the heading has no problems
  }
  FView.BindCommentary(false);
  LayOutSetup();
}

void TTrainerController::LayOutSetup() {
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
  if (FSolve.Active) EndAttempt();
  LoadThemeDiagram();
  FView.BindCommentary(false);
  if (FSolve.Active) BeginAttempt();
}

void TTrainerController::ShowContents() {
  LeaveProblem();
  ClearPosition();
  FStore.OpenThemeList(TThemeListKind::TableOfContents);
  FStore.OpenSequences(0);  // no problem is shown: none of its rows either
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
  if (FSolve.Active) return;  // the player plays; the book answers by itself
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
      FStore.GotoRow(c.TNB);
      FBoard.CurTES = c.TES;
      PlaceCurrentRow(pmStep, c.TES);
      FBoard.CurCOL = Opponent(std::abs(c.COL));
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
    FBoard.CurTES = tes;
    PlaceCurrentRow(pmStep, tes);  // the row's own point: the one marked
    FBoard.CurCOL = Opponent(std::abs(FStore.MoveField(TDataModule1::fCOL)));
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
  if (FSolve.Active) {
    SolvePointPressed(point);
    return;
  }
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
  if (FSolve.Active) {
    SolveStepBack();
    return;
  }
  if (FBoard.PendingCount() != 0) {
    FBoard.TakeBackPendingMove();
    FView.PlaySound(TSound::Click);
  } else if (!FStore.HasSequenceRows() || FStore.MoveField(TDataModule1::fBFR) == 1) {
    // The set-up position with nothing laid by hand (or nothing laid out at all): the
    // problem on the board laid out again (whatever row the theme list has moved to).
    if (FStore.HasSequenceRows()) {
      ClearPosition();
      LayOutSetup();
    }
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
  if (FSolve.Active) return;  // "１手戻す" takes back a pair of moves instead
  FView.ReportMessage({});
  if (!FStore.HasSequenceRows()) {
    Report(texts::kCannotGoBack, TSound::Click);
    return;
  }
  const int32_t was = FStore.MoveField(TDataModule1::fTNB);
  FStore.SeekSequenceStart();
  const int32_t from = FStore.MoveField(TDataModule1::fBTO);
  FBoard.CurTES = FStore.MoveField(TDataModule1::fTES);
  if (FBoard.CurTES == 0) {
    FStore.GotoRow(was);  // the board did not move: neither does the row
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
  // The problem on the board, whatever row the theme list has moved to meanwhile.
  LayOutSetup();
  if (endTES == 0) {
    FStore.LocateTNB(saved);
    return;  // a set-up row: the set-up is the position
  }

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

// ---- Editing -------------------------------------------------------------------------

namespace {

// A text with its "%1" replaced by a number.
std::string WithNumber(const char* text, int32_t number) {
  std::string out = text;
  out.replace(out.find("%1"), 2, std::to_string(number));
  return out;
}

}  // namespace

void TTrainerController::EnableEditingButtons(bool enabled) {
  FView.SetButtonEnabled(TButton::ExecuteRegistration, !enabled);
  for (TButton button : {TButton::DeleteThemeDiagram, TButton::DeleteSequence, TButton::RequestRegistration,
                         TButton::RegisterCorrectSequence, TButton::RegisterWrongSequence}) {
    FView.SetButtonEnabled(button, enabled);
  }
}

void TTrainerController::StartRegistration() {
  ClearPosition();
  // No rows of the problem shown before: a step or a row click during the registration
  // would play them onto the new diagram's board.
  FStore.OpenSequences(0);
  FState.Registering = 1;
  FStore.KuraQuery1.Append();
  EnableEditingButtons(false);
  FView.ReportMessage(texts::kRegistrationPrompt);
}

void TTrainerController::CheckSetup() {
  FStore.EditMNB = FStore.EditMNB % 100;
  // Only a new row needs its set-up: a title changed in the list is posted as it is.
  if (FStore.KuraQuery1.State() != kura::dsInsert) return;
  if (FStore.EditMNB > 0 && FBoard.PendingMove(1).Point == 0) FView.ShowMessageBox(texts::kLayOutTheDiagram);
}

void TTrainerController::ExecuteRegistration() {
  // A problem without stones would be stored without its position while "registered"
  // is reported: ask for the stones and keep the registration open instead.
  const int32_t typed = FStore.ThemeNumber();
  if (typed % 100 != 0 && FBoard.PendingCount() == 0) {
    FView.ShowMessageBox(texts::kLayOutTheDiagram);
    return;
  }
  if (FStore.KuraQuery1.State() == kura::dsInsert || FStore.KuraQuery1.State() == kura::dsEdit) {
    FStore.KuraQuery1.Post();  // sets EditMNB from the number posted, then CheckSetup
  } else {
    // The list posted the new row itself (Enter, or a move to another row): its number
    // decides as a post here would have.
    FStore.EditMNB = typed % 100;
  }
  if (FStore.EditMNB == 0) {
    // A heading: nothing more to store. The registration stays open until "キャンセル"
    // or "クリア".
    Report(texts::kRegistered, TSound::Click);
    return;
  }
  FStore.CurMNB = FStore.ThemeNumber();
  const int32_t n = FBoard.PendingCount();
  FStore.OpenSequences(FStore.CurMNB);
  kura::TKuraQuery& rows = FStore.KuraQuery2;
  for (int32_t i = 1; i <= n; ++i) {
    const TPendingMove& move = FBoard.PendingMove(i);
    rows.Append();  // posts the row before it
    rows.Fields()[TDataModule1::fTNB].SetAsInteger(i);
    rows.Fields()[TDataModule1::fMNB].SetAsInteger(FStore.CurMNB);
    rows.Fields()[TDataModule1::fTES].SetAsInteger(0);
    rows.Fields()[TDataModule1::fCOL].SetAsInteger(move.Colour);
    rows.Fields()[TDataModule1::fPST].SetAsInteger(move.Point);
    rows.Fields()[TDataModule1::fBFR].SetAsInteger(i == n ? 1 : 0);
    rows.Fields()[TDataModule1::fBTO].SetAsInteger(i == 1 ? kSetupStart : 0);
  }
  rows.Post();
  FStore.RenumberTNB();
  FStore.OpenSequences(FStore.CurMNB);
  FBoard.ClearMoveStack();
  FBoard.CurTES = 0;
  FBoard.CurCOL = kBlack;
  FState.Registering = 0;
  EnableEditingButtons(true);
  Report(texts::kRegistered, TSound::Click);
}

void TTrainerController::CancelRegistration() {
  FStore.KuraQuery1.Cancel();
  EnableEditingButtons(true);
  ClearPosition();
}

void TTrainerController::RegisterSequence(int32_t sign) {
  if (FState.Registering == 1) {
    FView.ReportMessage(texts::kClickRegistrationFirst);
    return;
  }
  const int32_t n = FBoard.PendingCount();
  // Nothing laid, or no problem laid out to attach the moves to: a sequence without
  // moves, or one starting from no node, would break the tree.
  if (n == 0) {
    FView.ReportMessage(texts::kNoMovesToRegister);
    return;
  }
  if (!FStore.HasSequenceRows() || FStore.CurMNB % 100 == 0) {
    FView.ReportMessage(texts::kNoProblemToRegisterTo);
    return;
  }
  FStore.SeekSequenceEnd();
  const int32_t parent = FStore.MoveField(TDataModule1::fBFR);
  const int32_t firstPoint = FBoard.PendingMove(1).Point;
  if (!ConfirmSequence(sign, parent)) return;
  kura::TKuraQuery& rows = FStore.KuraQuery2;
  for (int32_t i = 1; i <= n; ++i) {
    const TPendingMove move = FBoard.PendingMove(i);
    FBoard.CurTES = move.MoveNo;
    FBoard.CurCOL = move.Colour;
    rows.Append();  // posts the row before it
    rows.Fields()[TDataModule1::fTNB].SetAsInteger(0);
    rows.Fields()[TDataModule1::fMNB].SetAsInteger(FStore.CurMNB);
    rows.Fields()[TDataModule1::fTES].SetAsInteger(move.MoveNo);
    rows.Fields()[TDataModule1::fCOL].SetAsInteger(i == 1 ? move.Colour * sign : move.Colour);
    rows.Fields()[TDataModule1::fPST].SetAsInteger(move.Point);
    rows.Fields()[TDataModule1::fBTO].SetAsInteger(i == 1 ? parent : 0);
    // The end node is the first one free while this row is not yet stored.
    rows.Fields()[TDataModule1::fBFR].SetAsInteger(i == n ? FStore.FirstFreeBFR(FStore.CurMNB) : 0);
  }
  rows.Post();
  FBoard.ClearMoveStack();
  if (sign < 0) FView.SetPointTextColour(firstPoint, TPointTextColour::Red);
  FStore.RenumberTNB();
  FBoard.CurCOL = FBoard.CurTES == 0 ? kBlack : Opponent(std::abs(FBoard.CurCOL));
  Report(texts::kRegistered, TSound::Click);
}

bool TTrainerController::ConfirmSequence(int32_t sign, int32_t parent) {
  // The rows as they are, and the new ones as storing them would give them.
  std::vector<TCheckRow> stored;
  kura::TKuraQuery& rows = FStore.KuraQuery2;
  const kura::TBookmark at = rows.GetBookmark();
  {
    TControlsHold hold(FStore);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      stored.push_back({FStore.MoveField(TDataModule1::fTNB), FStore.MoveField(TDataModule1::fTES),
                        FStore.MoveField(TDataModule1::fCOL), FStore.MoveField(TDataModule1::fPST),
                        FStore.MoveField(TDataModule1::fBFR), FStore.MoveField(TDataModule1::fBTO)});
    }
    rows.GotoBookmark(at);
  }
  std::vector<TCheckRow> added;
  const int32_t n = FBoard.PendingCount();
  for (int32_t i = 1; i <= n; ++i) {
    const TPendingMove& move = FBoard.PendingMove(i);
    added.push_back({0, move.MoveNo, i == 1 ? move.Colour * sign : move.Colour, move.Point,
                     i == n ? FStore.FirstFreeBFR(FStore.CurMNB) : 0, i == 1 ? parent : 0});
  }
  const std::vector<TTreeFinding> findings = CheckAddedRows(FStore.CurMNB, stored, added);
  if (findings.empty()) return true;
  std::string lines;
  for (const TTreeFinding& f : findings) lines += (lines.empty() ? "" : "\r\n") + FindingLine(f, false);
  std::string question = texts::kStoreDespiteFindings;
  question.replace(question.find("%1"), 2, lines);
  return FView.AskYesNo(question);
}

void TTrainerController::CheckBook() {
  const TBookCheck check = korvane::CheckBook(FStore.Directory(), 1, std::numeric_limits<int32_t>::max());
  std::vector<std::string> lines;
  if (check.Findings.empty()) {
    lines.push_back(texts::kNoFindings);
  } else {
    std::string summary = texts::kFindingsCount;
    summary.replace(summary.find("%1"), 2, std::to_string(check.Problems));
    summary.replace(summary.find("%2"), 2, std::to_string(check.Findings.size()));
    lines.push_back(summary);
    for (const TTreeFinding& f : check.Findings) lines.push_back(FindingLine(f, false));
  }
  FView.ShowFindings(lines);
}

void TTrainerController::DeleteThemeDiagram() {
  FStore.CurMNB = FStore.ThemeNumber();
  if (!FView.AskYesNo(WithNumber(texts::kDeleteThemeQuestion, FStore.CurMNB))) return;
  FStore.KuraQuery1.Delete();
  // The rows of the number deleted, whichever diagram was laid out last.
  FStore.OpenSequences(FStore.CurMNB);
  {
    TControlsHold hold(FStore);
    while (!FStore.KuraQuery2.IsEmpty()) {
      FStore.KuraQuery2.First();
      FStore.KuraQuery2.Delete();
    }
  }
  ClearPosition();
}

void TTrainerController::DeleteSequence() {
  if (!FStore.HasSequenceRows()) return;
  FBoard.CurTES = FStore.MoveField(TDataModule1::fTES);
  if (FBoard.CurTES == 0) return;  // a set-up row
  if (!FView.AskYesNo(WithNumber(texts::kDeleteSequenceQuestion, FBoard.CurTES))) return;
  DeleteSequenceSubtree();
  Report(texts::kDeleted, TSound::Click);
}

int32_t TTrainerController::DeleteSequenceRows() {
  // Counted first: a sequence that the data ends inside (a damaged book) must not take
  // the rows before it along once its own are gone.
  const int32_t start = FStore.MoveField(TDataModule1::fTNB);
  const int count = FStore.SeekSequenceEnd();
  const int32_t end = FStore.MoveField(TDataModule1::fBFR);
  FStore.GotoRow(start);
  for (int k = 0; k < count; ++k) FStore.KuraQuery2.Delete();  // the next row becomes current
  return end;
}

void TTrainerController::DeleteSequenceSubtree() {
  // Sequences are deleted from the one found last: continuations lie after their
  // parent in table order, so a deletion never moves a row still to be deleted before
  // the row it is searched from. The end nodes still to clear are kept without limit,
  // and a node's continuations are collected again until none is left, so that a node
  // with more continuations than the candidate list holds loses them all.
  FStore.SeekSequenceStart();
  const int32_t start = FStore.MoveField(TDataModule1::fTNB);
  const int32_t parent = FStore.MoveField(TDataModule1::fBTO);
  const int32_t back = start - 1;  // the row the continuations are searched from
  std::function<void(const std::string&)> message = std::move(FStore.OnMessage);
  FStore.OnMessage = nullptr;
  try {
    TControlsHold hold(FStore);
    std::vector<int32_t> nodes;
    FStore.GotoRow(start);
    nodes.push_back(DeleteSequenceRows());
    FStore.RenumberTNB();
    while (!nodes.empty()) {
      const int32_t node = nodes.back();
      FStore.GotoRow(back);
      if (node <= 0 || FStore.CollectContinuations(node) == 0) {
        nodes.pop_back();
        continue;
      }
      // The last continuation found: the one stored last.
      const TCandidate* last = &FStore.Candidates[0];
      for (const TCandidate& c : FStore.Candidates) {
        if (c.TNB > 0) last = &c;
      }
      FStore.GotoRow(last->TNB);
      nodes.push_back(DeleteSequenceRows());
      FStore.RenumberTNB();
    }
  } catch (...) {
    FStore.OnMessage = std::move(message);
    throw;
  }
  FStore.OnMessage = std::move(message);
  // The position the deleted sequence started from: the end of its parent (the row
  // before it may end a sibling line instead), where the next sequence attaches.
  FStore.GotoRow(back);
  for (FStore.KuraQuery2.First(); !FStore.KuraQuery2.Eof(); FStore.KuraQuery2.Next()) {
    if (FStore.MoveField(TDataModule1::fBFR) == parent) break;
  }
  if (FStore.KuraQuery2.Eof()) FStore.GotoRow(back);
  ReplayToCurrentRow();
}

void TTrainerController::SequenceRowChosen() {
  ReplayToCurrentRow();
  FBoard.ClearMoveStack();
}

// ---- Screens -------------------------------------------------------------------------

void TTrainerController::ShowTrainingLayout() {
  FView.ShowTrainingLayout();
  FView.SetButtonCaption(TButton::Side, FStore.Side == 1 ? texts::kBlackToPlay : texts::kWhiteToPlay);
}

void TTrainerController::SwitchScreen(int32_t screen) {
  if (FState.Registering == 1) {
    // Reopening the list drops the row being registered: the registration ends with it.
    FStore.KuraQuery1.Cancel();
    FState.Registering = 0;
    EnableEditingButtons(true);
  }
  if (FSolve.Active) EndAttempt();
  FStore.OpenThemeList(TThemeListKind::All);
  FStore.LocateTheme(FStore.CurMNB);
  LoadThemeDiagram();
  // Only now: the layout above still saw the screen that was left.
  FState.Screen = screen;
  if (FSolve.Active) BeginAttempt();
}

void TTrainerController::SwitchToTraining() {
  ShowTrainingLayout();
  SwitchScreen(1);
}

void TTrainerController::ClearPressed() {
  LeaveProblem();
  ClearPosition();
  // The board is empty: no rows to step along either.
  FStore.OpenSequences(0);
}

void TTrainerController::SwitchToEditing() {
  if (FSolve.Active) ToggleSolveMode();
  FView.ShowEditingLayout();
  SwitchScreen(2);
}

}  // namespace korvane
