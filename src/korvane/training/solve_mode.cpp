// Solve mode of the trainer's controller: the player plays the moves of one side, the
// book answers with the other side's stored moves, and a verdict ends each attempt, which
// is recorded in the book's attempt log.
//
// Contracts of the flow:
//  1. The board and the sequence query's current row move together, as in training: the
//     current row is the row of the last move shown; every move played is kept in
//     FSolve.Played so that stepping back takes back exactly what was played.
//  2. The player's click is played only when it begins (or continues) a stored line from
//     the current position; a legal move outside the tree is only reported, an illegal
//     one refused.
//  3. The book answers after a pause it schedules through the view. An answer scheduled
//     before the position changed in another way (a step back, another problem, the end
//     of the mode) finds an older generation and does nothing.
//  4. Once a wrong sequence is entered the line is lost: the book plays the stored
//     refutation to its end, both sides' moves, and the verdict is "失敗です。". A line
//     that ends without a wrong sequence is solved.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvane/store/attempt_log.h"
#include "korvane/store/data_module.h"
#include "korvane/store/practice_plan.h"
#include "korvane/store/problem_schema.h"
#include "korvane/texts.h"
#include "korvane/training/controller_internals.h"
#include "korvane/training/trainer_controller.h"

namespace korvane {

namespace {

std::string WithSide(const char* text, int32_t colour) {
  std::string out = text;
  out.replace(out.find("%1"), 2, colour == kBlack ? texts::kBlackSide : texts::kWhiteSide);
  return out;
}

}  // namespace

void TTrainerController::ToggleSolveMode() {
  if (FSolve.Active) {
    EndAttempt();
    const uint32_t generation = FSolve.Generation + 1;  // answers on their way are dropped
    FSolve = TSolveState{};
    FSolve.Generation = generation;
    FView.SetWindowTitle(texts::kTitle);
    FView.ReportMessage({});
    return;
  }
  if (FState.Screen == 2) SwitchToTraining();
  FSolve.Active = true;
  FView.SetWindowTitle(texts::kSolveWindowTitle);
  LoadThemeDiagram();
  BeginAttempt();
}

void TTrainerController::BeginAttempt() {
  ++FSolve.Generation;
  FSolve.Finished = false;
  FSolve.Moved = false;
  FSolve.Answering = false;
  FSolve.Hints = 0;
  FSolve.HintLevel = 0;
  FSolve.FirstWrong = 0;
  FSolve.Played.clear();
  FSolve.Started = FView.CurrentTime();
  FSolve.Player = 0;
  if (!FStore.HasSequenceRows() || FStore.CurMNB % 100 == 0) {
    FView.ReportMessage(texts::kSolveChooseProblem);
    return;
  }
  // The side of the root's continuations; when both sides have some, the side chosen
  // for training.
  bool black = false;
  bool white = false;
  {
    kura::TKuraQuery& rows = FStore.KuraQuery2;
    const kura::TBookmark at = rows.GetBookmark();
    TControlsHold hold(FStore);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      if (FStore.MoveField(TDataModule1::fBTO) != kRootNode) continue;
      (std::abs(FStore.MoveField(TDataModule1::fCOL)) == kBlack ? black : white) = true;
    }
    rows.GotoBookmark(at);
  }
  if (!black && !white) {
    FView.ReportMessage(texts::kSolveChooseProblem);
    return;
  }
  FSolve.Player = black && white ? FStore.Side : (black ? kBlack : kWhite);
  FStore.Side = FSolve.Player;
  FView.SetButtonCaption(TButton::Side, FStore.Side == kBlack ? texts::kBlackToPlay : texts::kWhiteToPlay);
  FView.ReportMessage(WithSide(texts::kSolveStart, FSolve.Player));
}

void TTrainerController::EndAttempt() {
  // An attempt given up after a move was tried counts as failed; one never begun, or
  // already judged, is not recorded again.
  if (!FSolve.Active || FSolve.Finished || !FSolve.Moved || FSolve.Player == 0) return;
  FSolve.Finished = true;
  TAttemptLog(FStore.Directory())
      .Record({FStore.CurMNB, FSolve.Started, false, FSolve.Hints, FView.CurrentTime() - FSolve.Started,
               FSolve.FirstWrong});
}

void TTrainerController::LeaveProblem() {
  if (!FSolve.Active) return;
  // An attempt under way ends as given up; an answer on its way is dropped.
  EndAttempt();
  ++FSolve.Generation;
  FSolve.Player = 0;
  FSolve.Played.clear();
}

void TTrainerController::NextRows(std::vector<TCandidate>& rows) {
  rows.clear();
  if (!FStore.HasSequenceRows()) return;
  if (FStore.MoveField(TDataModule1::fBFR) == 0) {
    // Inside a sequence: only its next row.
    kura::TKuraQuery& query = FStore.KuraQuery2;
    TControlsHold hold(FStore);
    query.Next();
    if (!query.Eof()) {
      rows.push_back({FStore.MoveField(TDataModule1::fTNB), FStore.MoveField(TDataModule1::fTES),
                      FStore.MoveField(TDataModule1::fCOL), FStore.MoveField(TDataModule1::fPST)});
      query.Prior();
    }
    return;
  }
  const int n = FStore.CollectContinuations(FStore.MoveField(TDataModule1::fBFR));
  rows.assign(FStore.Candidates.begin(), FStore.Candidates.begin() + n);
}

void TTrainerController::PlayRow(const TCandidate& row, bool byPlayer) {
  if (!FStore.LocateTNB(row.TNB)) return;
  // Only the player's moves can lose the line: a reply stored as wrong is the
  // opponent's mistake, not the player's.
  const bool wrongStart = byPlayer && FStore.MoveField(TDataModule1::fBTO) != 0 && row.COL < 0;
  FBoard.CurTES = row.TES;
  PlaceCurrentRow(pmStep, row.TES);
  FBoard.CurCOL = Opponent(std::abs(row.COL));
  FSolve.Played.push_back({row.TNB, byPlayer, wrongStart});
  if (wrongStart && FSolve.FirstWrong == 0) FSolve.FirstWrong = row.PST;
}

void TTrainerController::SolvePointPressed(int32_t point) {
  if (FSolve.Finished || FSolve.Answering || FSolve.Player == 0) return;
  if (!FBoard.IsLegalMove(point, FSolve.Player)) {
    FView.ReportMessage(texts::kIllegalMove);
    return;
  }
  FSolve.Moved = true;
  std::vector<TCandidate> next;
  NextRows(next);
  for (const TCandidate& row : next) {
    if (row.PST != point || std::abs(row.COL) != FSolve.Player) continue;
    ClearEmptyMarks();  // hint marks
    FSolve.HintLevel = 0;
    PlayRow(row, true);
    ScheduleAnswer();
    return;
  }
  FView.ReportMessage(texts::kNotInTree);
}

void TTrainerController::ScheduleAnswer() {
  FSolve.Answering = true;
  const uint32_t generation = FSolve.Generation;
  FView.After(kAnswerPauseMs, [this, generation] { Answer(generation); });
}

void TTrainerController::Answer(uint32_t generation) {
  if (!FSolve.Active || generation != FSolve.Generation) return;
  FSolve.Answering = false;
  const bool wrong = !FSolve.Played.empty() &&
                     std::any_of(FSolve.Played.begin(), FSolve.Played.end(), [](const TSolveMove& m) { return m.WrongStart; });
  std::vector<TCandidate> next;
  NextRows(next);
  if (next.empty()) {
    GiveVerdict();
    return;
  }
  // The move that follows: in a lost line the refutation as stored (the first line); in
  // a line still right, the other side's first stored reply, or the player's turn.
  const TCandidate* move = nullptr;
  for (const TCandidate& row : next) {
    if (!wrong && std::abs(row.COL) == FSolve.Player) continue;
    // The opponent's best stored reply: one stored as correct where there is one.
    if (move == nullptr || (move->COL < 0 && row.COL > 0)) move = &row;
    if (wrong || move->COL > 0) break;
  }
  if (move == nullptr) {
    FView.ReportMessage(texts::kYourMove);
    FView.PlaySound(TSound::Click);
    return;
  }
  PlayRow(*move, false);
  FView.PlaySound(TSound::Click);
  ScheduleAnswer();
}

void TTrainerController::GiveVerdict() {
  FSolve.Finished = true;
  bool wrong = false;
  std::string comments;
  for (const TSolveMove& m : FSolve.Played) {
    wrong = wrong || m.WrongStart;
    if (!wrong || !FStore.LocateTNB(m.TNB)) continue;
    // The comments of the lost line, from its wrong move on.
    const std::string comment = FStore.MoveComment();
    if (!comment.empty()) comments += (comments.empty() ? "" : " ") + comment;
  }
  if (!FSolve.Played.empty()) FStore.LocateTNB(FSolve.Played.back().TNB);
  FView.ReportMessage(wrong ? std::string(texts::kFailed) + (comments.empty() ? "" : " " + comments) : texts::kSolved);
  FView.PlaySound(TSound::LineEnd);
  TAttemptLog(FStore.Directory())
      .Record({FStore.CurMNB, FSolve.Started, !wrong, FSolve.Hints, FView.CurrentTime() - FSolve.Started,
               FSolve.FirstWrong});
}

void TTrainerController::SolveStepBack() {
  ++FSolve.Generation;  // an answer on its way is dropped
  FSolve.Answering = false;
  if (FSolve.Played.empty()) {
    Report(texts::kCannotGoBack, TSound::Click);
    return;
  }
  if (FSolve.Finished) {
    // Trying again after a verdict is a new attempt from here.
    FSolve.Finished = false;
    FSolve.Moved = false;
    FSolve.Hints = 0;
    FSolve.FirstWrong = 0;
    FSolve.Started = FView.CurrentTime();
  }
  // The book's answers, then the player's move before them.
  while (!FSolve.Played.empty()) {
    const TSolveMove move = FSolve.Played.back();
    FSolve.Played.pop_back();
    FStore.LocateTNB(move.TNB);
    TakeBackStoredMove();
    if (move.ByPlayer) break;
  }
  FSolve.HintLevel = 0;
  FView.ReportMessage(texts::kYourMove);
}

void TTrainerController::Hint() {
  if (!FSolve.Active || FSolve.Finished || FSolve.Answering || FSolve.Player == 0) return;
  std::vector<TCandidate> next;
  NextRows(next);
  const bool wrong = std::any_of(FSolve.Played.begin(), FSolve.Played.end(), [](const TSolveMove& m) { return m.WrongStart; });
  std::vector<int32_t> correct;
  for (const TCandidate& row : next) {
    if (std::abs(row.COL) != FSolve.Player) continue;
    // Inside a sequence the next row goes on with the line's own verdict.
    const bool sequenceStart = FStore.MoveField(TDataModule1::fBFR) != 0;
    if (sequenceStart ? row.COL > 0 : !wrong) correct.push_back(row.PST);
  }
  if (correct.empty()) return;
  FSolve.HintLevel = FSolve.HintLevel == 0 ? 1 : 2;
  ++FSolve.Hints;
  const std::size_t shown = FSolve.HintLevel == 1 ? 1 : correct.size();
  for (std::size_t i = 0; i < shown; ++i) {
    FView.SetPointText(correct[i], texts::kCandidateMark);
    FView.SetPointTextColour(correct[i], TPointTextColour::Green);
  }
  FView.ReportMessage(FSolve.HintLevel == 1 ? texts::kHintOne : texts::kHintAll);
}

void TTrainerController::Review() {
  std::vector<int32_t> problems;
  for (const auto& [mnb, title] : ThemeTitles(FStore.Directory())) {
    if (mnb > 0 && mnb % 100 != 0) problems.push_back(mnb);
  }
  const int32_t pick = PickForReview(problems, TAttemptLog(FStore.Directory()).All(), FView.CurrentTime());
  if (pick == 0) {
    FView.ReportMessage(texts::kNothingToReview);
    return;
  }
  if (FState.Screen == 2) SwitchToTraining();
  FStore.OpenThemeList(TThemeListKind::All);
  FStore.LocateTheme(pick);
  if (FSolve.Active) {
    EndAttempt();
    LoadThemeDiagram();
    BeginAttempt();
  } else {
    ToggleSolveMode();
  }
}

void TTrainerController::ShowStatistics() {
  FView.ShowStatistics(HeadingStatistics(ThemeTitles(FStore.Directory()), TAttemptLog(FStore.Directory()).All()));
}

}  // namespace korvane
