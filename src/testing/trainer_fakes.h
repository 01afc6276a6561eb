#pragma once

// Stand-ins for the trainer's controller tests without Qt: a trainer view that records
// what it is told, and a probe that sets the controller's shared state.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "korvane/training/trainer_controller.h"
#include "korvane/training/trainer_view.h"
#include "testing/recording_board_view.h"

namespace testing_support {

// Records what the trainer's controller tells the window. The board's points are kept
// as state (above); everything else is logged in order, one line per call:
//   "message <text>", "sound <1|2>", "training layout", "editing layout",
//   "caption <button number> <text>", "heading <text>", "memo colour", "memo bound",
//   "memo unbound", "enable <button number>", "disable <button number>", "box <text>",
//   "question <text>".
// Captions and the panel's message are also kept as state.
class TRecordingTrainerView : public TRecordingBoardView<korvane::TTrainerView> {
public:
  void ReportMessage(const std::string& text) override {
    Message = text;
    Log.push_back("message " + text);
  }
  void PlaySound(korvane::TSound sound) override {
    Log.push_back("sound " + std::to_string(static_cast<int>(sound)));
  }
  void ShowTrainingLayout() override { Log.push_back("training layout"); }
  void ShowEditingLayout() override { Log.push_back("editing layout"); }
  void SetButtonCaption(korvane::TButton button, const std::string& caption) override {
    Captions[button] = caption;
    Log.push_back("caption " + std::to_string(static_cast<int>(button)) + " " + caption);
  }
  void SetHeadingText(const std::string& text) override { Log.push_back("heading " + text); }
  void ResetCommentaryColour() override { Log.push_back("memo colour"); }
  void SetButtonEnabled(korvane::TButton button, bool enabled) override {
    Enabled[button] = enabled;
    Log.push_back((enabled ? "enable " : "disable ") + std::to_string(static_cast<int>(button)));
  }
  void ShowMessageBox(const std::string& text) override {
    Boxes.push_back(text);
    Log.push_back("box " + text);
  }
  bool AskYesNo(const std::string& text) override {
    Questions.push_back(text);
    Log.push_back("question " + text);
    return Answer;
  }
  // Kept until RunPending runs them, in order (also those they schedule).
  void After(int milliseconds, std::function<void()> action) override {
    Log.push_back("after " + std::to_string(milliseconds));
    Pending.push_back(std::move(action));
  }
  void RunPending() {
    while (!Pending.empty()) {
      auto action = std::move(Pending.front());
      Pending.erase(Pending.begin());
      action();
    }
  }
  int64_t CurrentTime() const override { return Now; }
  void SetWindowTitle(const std::string& title) override {
    Title = title;
    Log.push_back("title " + title);
  }
  void ShowStatistics(const std::vector<korvane::THeadingStatistics>& statistics) override { Statistics = statistics; }
  void ShowFindings(const std::vector<std::string>& lines) override { Findings = lines; }
  void BindCommentary(bool bound) override {
    CommentaryBound = bound;
    Log.push_back(bound ? "memo bound" : "memo unbound");
  }

  std::string Message;
  bool CommentaryBound = true;
  std::map<korvane::TButton, bool> Enabled;
  std::vector<std::string> Boxes;
  std::vector<std::string> Questions;
  bool Answer = true;  // the answer to every question
  std::vector<std::function<void()>> Pending;
  int64_t Now = 1'800'000'000'000;  // a fixed time
  std::string Title;
  std::vector<korvane::THeadingStatistics> Statistics;
  std::vector<std::string> Findings;
  std::map<korvane::TButton, std::string> Captions;
  std::vector<std::string> Log;
};

}  // namespace testing_support

namespace korvane {

// Sets the controller's shared state to values that only operations still to come
// reach (the other side to play, a registration in progress, the commentary shown).
class TTrainerControllerProbe {
public:
  static TTrainerState& State(TTrainerController& controller) { return controller.FState; }
};

}  // namespace korvane
