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

#include "generated_book.h"
#include "korvane/store/data_module.h"

namespace {

using korvane::TDataModule1;

// One layout: the problem's rows opened and its set-up stones read up to the root.
void BM_LayOutProblem(benchmark::State& state) {
  bench_support::TGeneratedBook& book = bench_support::GeneratedBook(static_cast<int>(state.range(0)));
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
  bench_support::TGeneratedBook& book = bench_support::GeneratedBook(static_cast<int>(state.range(0)));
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
