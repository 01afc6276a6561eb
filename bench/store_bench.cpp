// The problem store on generated problem books: laying out one problem (the sequence
// query opened for its theme diagram and its set-up rows read) and collecting the
// continuations at the root, each over random problems of a book of 1,000 and of 10,000
// theme diagrams with 50 tejun rows each. The time per operation should not grow with
// the book.
//
//   taskset -c 1 build/release/bin/store_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "korvane/store/data_module.h"
#include "korvane/store/problem_schema.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_table.h"
#include "testing/temp_dir.h"

namespace {

using korvane::TDataModule1;

constexpr int kSetupRows = 10;
constexpr int kSequences = 4;
constexpr int kSequenceRows = 10;  // 10 + 4 * 10 = 50 rows per diagram

// A book of `diagrams` problems (MNB 1001, 1002, ...; a middle heading every 99), each
// with a set-up run and four sequences from the root, appended problem by problem as an
// author registers them.
struct TBook {
  explicit TBook(int diagrams) {
    Directory = (Temp.Path() / "DBtavimo").string();
    korvane::CreateProblemDatabase(Directory);
    kura::TKuraTable themes;
    themes.SetDatabaseName(Directory);
    themes.SetTableName("temazu");
    themes.SetExclusive(true);
    themes.Open();
    kura::TKuraTable moves;
    moves.SetDatabaseName(Directory);
    moves.SetTableName("tejun");
    moves.SetExclusive(true);
    moves.Open();
    std::mt19937 random(12345);
    for (int d = 0; d < diagrams; ++d) {
      const int mnb = 1001 + d + d / 99;
      Problems.push_back(mnb);
      themes.AppendRecord({mnb, "problem " + std::to_string(mnb)});
      int tnb = 1;
      for (int k = 0; k < kSetupRows; ++k) {
        const int bfr = k == kSetupRows - 1 ? 1 : 0;
        const int bto = k == 0 ? 9999 : 0;
        moves.AppendRecord({tnb++, mnb, 0, 1 + k % 2, static_cast<int>(random() % 361) + 1, bfr, bto});
      }
      for (int s = 0; s < kSequences; ++s) {
        for (int k = 0; k < kSequenceRows; ++k) {
          const int colour = (k % 2 == 0 ? 1 : 2) * (s == 3 && k == 0 ? -1 : 1);
          const int bfr = k == kSequenceRows - 1 ? 2 + s : 0;
          const int bto = k == 0 ? 1 : 0;
          moves.AppendRecord({tnb++, mnb, k + 1, colour, static_cast<int>(random() % 361) + 1, bfr, bto});
        }
      }
    }
  }
  testing_support::TTempDir Temp;
  std::string Directory;
  std::vector<int> Problems;
};

TBook& Book(int diagrams) {
  static std::map<int, std::unique_ptr<TBook>> books;
  auto& book = books[diagrams];
  if (!book) book = std::make_unique<TBook>(diagrams);
  return *book;
}

// One layout: the problem's rows opened and its set-up stones read up to the root.
void BM_LayOutProblem(benchmark::State& state) {
  TBook& book = Book(static_cast<int>(state.range(0)));
  TDataModule1 store(book.Directory);
  std::mt19937 random(7);
  int64_t stones = 0;
  for (auto _ : state) {
    const int mnb = book.Problems[random() % book.Problems.size()];
    store.OpenSequences(mnb);
    store.KuraQuery2.First();
    for (;;) {
      stones += store.MoveField(TDataModule1::fPST);
      if (store.MoveField(TDataModule1::fBFR) != 0) break;
      store.KuraQuery2.Next();
    }
  }
  benchmark::DoNotOptimize(stones);
}

// The continuations of the root, from the end of the set-up run.
void BM_CollectContinuations(benchmark::State& state) {
  TBook& book = Book(static_cast<int>(state.range(0)));
  TDataModule1 store(book.Directory);
  std::mt19937 random(11);
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int mnb = book.Problems[random() % book.Problems.size()];
    store.OpenSequences(mnb);
    store.KuraQuery2.First();
    store.SeekSequenceEnd();
    state.ResumeTiming();
    found += store.CollectContinuations(1);
  }
  if (found == 0) state.SkipWithError("no continuations found");
}

}  // namespace

BENCHMARK(BM_LayOutProblem)->Arg(1000)->Arg(10000)->Iterations(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectContinuations)->Arg(1000)->Arg(10000)->Iterations(3000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
