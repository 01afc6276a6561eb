#pragma once

// Generated problem books for the trainer's benchmarks: `diagrams` problems (MNB 1001,
// 1002, ...; a middle heading number skipped every 99), each with a set-up run of 10
// black and white stones and four sequences of 10 moves from the root (the fourth one
// wrong), 50 tejun rows per problem, appended problem by problem as an author registers
// them. Points are random; the first moves are black.

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace bench_support {

struct TGeneratedBook {
  explicit TGeneratedBook(int diagrams);
  testing_support::TTempDir Temp;
  std::string Directory;
  std::vector<int> Problems;
};

// One book per size, made on first use and kept for the program's run.
TGeneratedBook& GeneratedBook(int diagrams);

}  // namespace bench_support
