// A trainer recording attempts in a process of its own, for the test of several trainers
// recording into one book at once.
//
//   attempt_recorder DIR MNB COUNT
//
// Records COUNT attempts of problem MNB (the n-th taking n milliseconds). Exit status 0
// when all were recorded, 1 with the error on stderr otherwise.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "korvane/store/attempt_log.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: attempt_recorder DIR MNB COUNT\n", stderr);
    return 2;
  }
  try {
    korvane::TAttemptLog log(argv[1]);
    const int count = std::atoi(argv[3]);
    for (int n = 1; n <= count; ++n) log.Record({std::atoi(argv[2]), n, n % 2 == 0, 0, n, 0});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "attempt_recorder: %s\n", error.what());
    return 1;
  }
  return 0;
}
