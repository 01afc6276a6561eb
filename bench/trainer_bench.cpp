// The trainer as a player uses it, engine and painting included: the real main window
// (offscreen) over a problem book, timing the three things a player does most:
// laying out a problem chosen in the theme list, one move forward, one move back. After
// each operation the window is repainted at once, so the time covers the 722 point
// controls as well as the queries. Also the start-up: the data module, the window, the
// first listing of the table of contents and the first paint.
//
// Books: generated ones of 1,000 and 10,000 problems (50 rows each) and the sample book
// of books/ (argument 0), built into a temporary directory from its manifest.
//
//   cmake --build build/release --target trainer_bench && taskset -c 1 build/release/bin/trainer_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "generated_book.h"
#include "korvane/sgf/book_importer.h"
#include "korvane/store/data_module.h"
#include "korvane/texts.h"
#include "korvane/ui/main_window.h"
#include "korvane/ui/window_look.h"
#include "testing/korvane_fakes.h"
#include "testing/temp_dir.h"

namespace {

using korvane::TDataModule1;
using korvane::TForm2;
using korvane::TThemeListKind;

// A book's directory and its problems (numbers not multiples of 100).
struct TBookUnderTest {
  std::string Directory;
  std::vector<int> Problems;
};

TBookUnderTest BookFor(int64_t which) {
  if (which > 0) {
    auto& generated = bench_support::GeneratedBook(static_cast<int>(which));
    return {generated.Directory, generated.Problems};
  }
  static testing_support::TTempDir sample;
  static const std::string directory = [] {
    const std::string path = (sample.Path() / "DBtavimo").string();
    korvane::BuildBook(path, KORVANE_BOOKS_DIR "/book.txt", [](const std::string&) {});
    return path;
  }();
  TBookUnderTest book{directory, {}};
  TDataModule1 store(book.Directory);
  store.OpenThemeList(TThemeListKind::All);
  for (store.KuraQuery1.First(); !store.KuraQuery1.Eof(); store.KuraQuery1.Next()) {
    if (store.ThemeNumber() % 100 != 0) book.Problems.push_back(store.ThemeNumber());
  }
  return book;
}

// The window on a book, shown and listed, with the list of all problems open.
struct TWindowOnBook {
  explicit TWindowOnBook(const std::string& directory) : Store(directory), Form(Store, Services) {
    Form.show();
    if (!QTest::qWaitForWindowExposed(&Form)) std::abort();
    Store.OpenThemeList(TThemeListKind::All);
  }
  // Chooses a problem in the list (untimed) and lays it out as a click on its row does.
  void LayOut(int mnb) {
    Store.LocateTheme(mnb);
    Form.Controller().ThemeRowChosen();
  }
  testing_support::TRecordingWindowServices Services;
  TDataModule1 Store;
  TForm2 Form;
};

void BM_LayOutProblem(benchmark::State& state) {
  const TBookUnderTest book = BookFor(state.range(0));
  TWindowOnBook window(book.Directory);
  std::mt19937 random(7);
  for (auto _ : state) {
    state.PauseTiming();
    const int mnb = book.Problems[random() % book.Problems.size()];
    window.Store.LocateTheme(mnb);
    state.ResumeTiming();
    window.Form.Controller().ThemeRowChosen();
    window.Form.repaint();
  }
}

// "1手進む" from the set-up position (the root's marks, or its one continuation taken),
// then along the sequence.
void BM_ForwardStep(benchmark::State& state) {
  const TBookUnderTest book = BookFor(state.range(0));
  TWindowOnBook window(book.Directory);
  std::mt19937 random(11);
  int steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (steps % 4 == 0) window.LayOut(book.Problems[random() % book.Problems.size()]);
    ++steps;
    state.ResumeTiming();
    window.Form.Controller().OneMoveForward();
    window.Form.repaint();
  }
}

// "１手戻す" of a stored move, after three moves forward along a sequence.
void BM_StepBack(benchmark::State& state) {
  const TBookUnderTest book = BookFor(state.range(0));
  TWindowOnBook window(book.Directory);
  std::mt19937 random(13);
  for (auto _ : state) {
    state.PauseTiming();
    window.LayOut(book.Problems[random() % book.Problems.size()]);
    auto& controller = window.Form.Controller();
    window.Store.Side = 1;
    controller.OneMoveForward();  // marks at the root, or the one continuation taken
    for (const korvane::TCandidate& c : window.Store.Candidates) {
      if (c.TNB == 0) break;
      if (window.Form.GetPointText(c.PST) == korvane::texts::kCandidateMark) {
        controller.PointPressed(c.PST, korvane::TPointerButton::Left);
        break;
      }
    }
    controller.OneMoveForward();
    controller.OneMoveForward();
    window.Form.repaint();
    state.ResumeTiming();
    controller.StepBack();
    window.Form.repaint();
  }
}

// From nothing to the first painted table of contents.
void BM_StartUp(benchmark::State& state) {
  const TBookUnderTest book = BookFor(state.range(0));
  for (auto _ : state) {
    testing_support::TRecordingWindowServices services;
    TDataModule1 store(book.Directory);
    TForm2 form(store, services);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) state.SkipWithError("the window was never shown");
    form.repaint();
    state.PauseTiming();
    form.close();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void Books(benchmark::internal::Benchmark* benchmark) { benchmark->Arg(0)->Arg(1000)->Arg(10000); }

}  // namespace

BENCHMARK(BM_LayOutProblem)->Apply(Books)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardStep)->Apply(Books)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepBack)->Apply(Books)->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUp)->Apply(Books)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  korvane::PrepareApplication(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
