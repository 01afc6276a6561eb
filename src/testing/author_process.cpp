// An author at work in a process of its own, for the tests of a trainer and an author
// sharing one book: lays out a problem in the editing screen, stores a new correct
// sequence of one move from the set-up position, and deletes the sequence that holds a
// given row with everything that continues from it.
//
//   author_process DIR MNB POINT TNB
//
// Exit status 0 when all of it was done, 1 with the error on stderr otherwise.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "korvane/store/data_module.h"
#include "korvane/training/trainer_controller.h"
#include "testing/trainer_fakes.h"

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc != 5) {
    std::fputs("usage: author_process DIR MNB POINT TNB\n", stderr);
    return 2;
  }
  try {
    TDataModule1 store(argv[1]);
    testing_support::TRecordingTrainerView view;
    TTrainerController controller(view, store);
    controller.ShowFirstState();
    store.CurMNB = std::atoi(argv[2]);
    controller.SwitchToEditing();
    if (store.CurMNB != std::atoi(argv[2])) throw std::runtime_error("problem not found");
    controller.PointPressed(std::atoi(argv[3]), TPointerButton::Left);
    controller.RegisterSequence(1);
    store.GotoRow(std::atoi(argv[4]));
    controller.DeleteSequence();
    if (view.Message != "削除しました。") throw std::runtime_error("not deleted: " + view.Message);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "author_process: %s\n", error.what());
    return 1;
  }
  return 0;
}
