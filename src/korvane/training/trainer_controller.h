#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/board/board_model.h"
#include "korvane/store/data_module.h"
#include "korvane/training/trainer_view.h"

namespace korvane {

class TDataModule1;

// The state the training, editing and stepping screens share beside the store's own
// (the theme diagram CurMNB, the registration's EditMNB and the side to play Side live in
// the data module, whose queries and handlers read them).
struct TTrainerState {
  int32_t Screen = 1;       // 1 training, 2 editing
  int32_t ExpShown = 2;     // the commentary: 1 shown, 2 hidden
  int32_t Registering = 0;  // 1 while a new theme diagram is being registered
};

// A move played in solve mode (by the player or by the book), as it is taken back.
struct TSolveMove {
  int32_t TNB = 0;
  bool ByPlayer = false;
  bool WrongStart = false;  // the first move of a wrong sequence
};

// Solve mode: the player plays, the book answers.
struct TSolveState {
  bool Active = false;
  bool Finished = false;  // the verdict of the attempt is given
  bool Moved = false;     // the player has tried a move (the attempt counts)
  int32_t Player = 0;     // the player's colour; 0: no problem laid out
  int32_t Hints = 0;      // hints asked for in this attempt
  int32_t HintLevel = 0;  // at this position: 0 none, 1 one correct move marked, 2 all
  int64_t Started = 0;
  int32_t FirstWrong = 0;  // the point of the first wrong move
  uint32_t Generation = 0;  // answers scheduled under an older generation are dropped
  bool Answering = false;   // the book is about to answer: the board waits
  std::vector<TSolveMove> Played;
};

// The pause before each of the book's answers, long enough to be seen.
inline constexpr int kAnswerPauseMs = 450;

// Which mouse button pressed a point: the left one lays black, any other white.
enum class TPointerButton { Left, Other };

// What the user's actions mean. The main window forwards its events here (a press on a
// point, a button, a menu command, a row chosen in the theme list) and shows what it is
// told through TTrainerView; the controller owns the board model and the shared state,
// and reaches the problem tables only through the store's operations. It runs on the one
// user-interface thread, each operation to completion; an error raised by the store or
// the view (a missing table, a stone picture that cannot be read) stops the operation
// there and goes to the default error box.
//
// Training: the table of contents is listed when the window is first shown; a row
// chosen in the theme list is laid out (a top heading shows nothing, a middle heading
// lists its problems and lays out the first); "1手進む" walks the stored answer one move
// at a time and marks the continuations green (correct) or red (wrong) where it
// branches; a press on a mark follows that continuation. Stepping back: "１手戻す" takes
// back the newest hand move, else the last stored move shown with the stones it had
// captured; "１手順戻す" rebuilds the position at the end of the sequence the current one
// started from.
//
// The position on the board and the sequence query's current row move together: after
// every step the current row is the row of the last stored move shown.
class TTrainerController {
public:
  // The view also shows the board model's points. The store outlives the controller.
  // Takes the store's set-up check and message hooks until it is destroyed.
  TTrainerController(TTrainerView& view, TDataModule1& store);
  ~TTrainerController();
  TTrainerController(const TTrainerController&) = delete;
  TTrainerController& operator=(const TTrainerController&) = delete;

  // The first state, set once before the window is first painted: an empty board, White
  // to play, the commentary hidden with the caption "解説表示", no heading, the training
  // screen.
  void ShowFirstState();

  // At the first showing of the window, after ShowFirstState: lists the table of
  // contents and lays out its first row.
  void ShowFirstListing();

  // Lays out the theme diagram of the theme list's current row (nothing during a
  // registration): a top heading leaves the board empty; a middle heading becomes the
  // heading label, and the list shows its problems with the first laid out. The set-up
  // stones are placed and the sequence query rests on the set-up run's last row.
  void LoadThemeDiagram();
  // A row chosen (clicked) in the theme list: lays it out, with the commentary unbound.
  void ThemeRowChosen();

  // "目次表示": an empty board, the table of contents in the list, no heading.
  void ShowContents();
  // "白番" / "黒番": the side whose first moves count at the root.
  void ToggleSide();
  // "解説表示" / "解説消去": shows or hides the commentary of the theme list's row; does
  // nothing before a middle heading was chosen.
  void ToggleCommentary();

  // "1手進む": one move forward through the stored answer (or the marks of the
  // continuations where it branches); hand moves laid before are forgotten, their stones
  // stay.
  void OneMoveForward();
  // "１手戻す": the newest hand move, else the last stored move shown, taken back.
  void StepBack();
  // "１手順戻す": back to the end of the sequence the current one started from.
  void BackOneSequence();
  // Rebuilds the board from the set-up through every sequence on the path from the root
  // to the current row's sequence, that last one numbered to its end; the current row
  // stays where it was.
  void ReplayToCurrentRow();

  // "クリア", and the start of every new position: empties the board (every point's
  // picture and text, the hand moves, the capture log), ends a registration in progress,
  // hides the commentary and gives the memo its own colour back. No caption changes.
  void ClearPosition();

  // The button "クリア": ClearPosition; in solve mode it also leaves the problem (an
  // attempt under way ends as given up).
  void ClearPressed();

  // Wherever a point is empty on the board, removes its picture and text (marks and
  // numbers left from stepping), then empties the message panel. Covers every point, so
  // that no mark stays clickable on the right-hand columns.
  void ClearEmptyMarks();

  // A press on a point (1..361), in either screen and during a registration alike. It
  // empties the message panel. On a point marked "●" it chooses that continuation and
  // clears the marks on empty points; it never lays a stone there. Anywhere else it
  // lays a hand move, black for the left button and white for any other, on an occupied
  // point too, silently; a move beyond the 50 the move stack holds is refused with a
  // message and changes nothing.
  void PointPressed(int32_t point, TPointerButton button);

  // ---- Editing ----------------------------------------------------------------------
  // "登録要求": an empty board and a new, empty row in the theme list for the number and
  // title; only "登録実行" stays enabled among the editing buttons.
  void StartRegistration();
  // Before a row of the theme list is posted (the store's handler, with EditMNB just set
  // to the number being posted): a new problem row with no stone laid asks for the
  // set-up first (the post goes on after the box).
  void CheckSetup();
  // "登録実行": posts the new row; for a problem also its set-up run from the stones
  // laid. A problem with no stone laid is not posted: the box asks for the set-up and the
  // registration stays open.
  void ExecuteRegistration();
  // "キャンセル": the new row dropped, the buttons back, an empty board.
  void CancelRegistration();
  // "正手順登録" (+1) and "悪手順登録" (-1): the moves laid by hand stored as a new
  // sequence from the end node of the sequence that holds the current row.
  void RegisterSequence(int32_t sign);
  // "削除": after a question, the theme list's row and every tejun row of its number.
  void DeleteThemeDiagram();
  // "手順削除": after a question, the sequence holding the current row with everything
  // that continues from it; nothing for a set-up row.
  void DeleteSequence();
  // "問題の点検": every theme diagram of the book checked, the findings listed.
  void CheckBook();

  // A row chosen (clicked) in the sequence list: the position at the end of its sequence.
  void SequenceRowChosen();

  // ---- Solve mode ---------------------------------------------------------------------
  // "解答モード": on, the problem of the theme list's row laid out for the player to
  // solve (the player plays the side of the root's continuations; Side decides when both
  // sides have some); off, back to training. An attempt left unfinished after the player
  // tried a move is recorded as failed.
  void ToggleSolveMode();
  bool Solving() const { return FSolve.Active; }
  const TSolveState& Solve() const { return FSolve; }
  // "ヒント": one correct next move marked green; asked again, all of them.
  void Hint();
  // "復習": the problem most in need of practice laid out to solve.
  void Review();
  // "成績": the statistics of every middle heading.
  void ShowStatistics();

  // The menu's screen switch: the screen's layout, all theme diagrams in the list, the
  // theme diagram on the board laid out again (when it is in the list), then Screen. In
  // the training screen the side button shows the side chosen for training.
  void SwitchToTraining();
  void SwitchToEditing();

  const TTrainerState& State() const { return FState; }
  // The heading label's text as last set (empty: no middle heading chosen).
  const std::string& HeadingText() const { return FHeadingText; }
  // The board model, for the operations that lay out positions (and for tests).
  TBoardModel& Board() { return FBoard; }
  const TBoardModel& Board() const { return FBoard; }

private:
  // Tests put the controller into states that only later operations reach (the other
  // side to play, a registration in progress, the commentary shown).
  friend class TTrainerControllerProbe;

  void ShowTrainingLayout();
  // Opens the rows of CurMNB and places its set-up stones (LoadThemeDiagram's last
  // steps): the sequence query rests on the set-up run's end row.
  void LayOutSetup();
  void SetHeadingText(const std::string& text);
  void SwitchScreen(int32_t screen);
  // The forward step and the choice of a marked continuation.
  void ForwardStep();
  void ShowCandidates();
  void ChooseCandidate(int32_t point);
  void AfterStepReport();
  void Report(const std::string& text, TSound sound);
  // Places the stored move of the current row.
  void PlaceCurrentRow(TPlaceMode mode, int32_t key);
  void TakeBackStoredMove();
  void DeleteSequenceSubtree();
  // Before a sequence is stored: what the author check finds in it, asked about; true to
  // store (nothing found, or the author says so).
  bool ConfirmSequence(int32_t sign, int32_t parent);
  // Solve mode.
  void BeginAttempt();
  void EndAttempt();
  // Solve mode leaves the problem on the board (the board is about to be emptied).
  void LeaveProblem();
  void SolvePointPressed(int32_t point);
  void ScheduleAnswer();
  void Answer(uint32_t generation);
  void GiveVerdict();
  void SolveStepBack();
  // The rows that may follow the current one: the next row in a sequence, or the
  // continuations of the node the current row ends in (into `rows`, as TNBs).
  void NextRows(std::vector<TCandidate>& rows);
  void PlayRow(const TCandidate& row, bool byPlayer);
  // Deletes the rows of the sequence starting at the current row; its end node.
  int32_t DeleteSequenceRows();
  void EnableEditingButtons(bool enabled);

  TTrainerView& FView;
  TDataModule1& FStore;
  TBoardModel FBoard;
  TTrainerState FState;
  TSolveState FSolve;
  std::string FHeadingText;
};

}  // namespace korvane
