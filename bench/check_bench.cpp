// The author check of a whole problem book (`korvane-book check`): every theme diagram
// of the generated book of 10,000 diagrams (50 tejun rows each) read through the book
// database and its tree checked. BM_CheckBook is the command's work; BM_CheckTrees
// checks rows read beforehand, to show what the checking costs apart from the reading.
// The points of the generated book are random, so it is full of findings (stones on
// stones, suicides): the check reports them all, as it would for a damaged book.
//
//   cmake --build build/release --target check_bench && taskset -c 1 build/release/bin/check_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "generated_book.h"
#include "korvane/sgf/book_check.h"

namespace {

constexpr int kDiagrams = 10000;

void BM_CheckBook(benchmark::State& state) {
  bench_support::TGeneratedBook& book = bench_support::GeneratedBook(static_cast<int>(state.range(0)));
  korvane::TBookCheck check;
  for (auto _ : state) check = korvane::CheckBook(book.Directory, 0, std::numeric_limits<int32_t>::max());
  if (check.Problems != state.range(0)) state.SkipWithError("not every problem was checked");
  state.counters["problems"] = check.Problems;
  state.counters["findings"] = static_cast<double>(check.Findings.size());
}

void BM_CheckTrees(benchmark::State& state) {
  bench_support::TGeneratedBook& book = bench_support::GeneratedBook(static_cast<int>(state.range(0)));
  const std::vector<int32_t> problems(book.Problems.begin(), book.Problems.end());
  const std::unordered_map<int32_t, std::vector<korvane::TCheckRow>> rows = korvane::ReadCheckRows(book.Directory, problems);
  std::size_t findings = 0;
  for (auto _ : state) {
    findings = 0;
    for (const int32_t mnb : problems) findings += korvane::CheckTree(mnb, rows.at(mnb)).size();
  }
  state.counters["findings"] = static_cast<double>(findings);
}

}  // namespace

BENCHMARK(BM_CheckBook)->Arg(kDiagrams)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckTrees)->Arg(kDiagrams)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
