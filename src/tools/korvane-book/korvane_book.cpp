// korvane-book create DIR
//
// Problem books of the trainer. `create` makes DIR (if missing) and in it an empty
// problem database: the tables temazu and tejun with their indexes.

#include <cstdio>
#include <cstring>
#include <exception>

#include "korvane/store/problem_schema.h"

namespace {

constexpr char kUsage[] = "usage: korvane-book create DIR\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "create") != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    korvane::CreateProblemDatabase(argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvane-book: %s\n", error.what());
    return 1;
  }
  return 0;
}
