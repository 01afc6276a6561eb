#pragma once

// The record of a player's attempts in solve mode: the table kaito of the problem
// database, one row per attempt, made when it is first needed.
//
// kaito (no primary index: rows are appended, several trainers may record at once):
//   MNB  INTEGER   the problem
//   WHN  LARGEINT  when the attempt began, milliseconds since 1970-01-01 UTC
//   SLV  BOOLEAN   solved (true) or failed
//   HNT  INTEGER   hints used
//   MSC  LARGEINT  milliseconds the attempt took
//   WRG  INTEGER   the point of the first wrong move (1..361), 0 for none

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

inline constexpr char kAttemptTable[] = "kaito";

struct TAttempt {
  int32_t MNB = 0;
  int64_t When = 0;
  bool Solved = false;
  int32_t Hints = 0;
  int64_t TakenMs = 0;
  int32_t FirstWrong = 0;
  bool operator==(const TAttempt&) const = default;
};

class TAttemptLog {
public:
  // The log of the problem database in `directory`.
  explicit TAttemptLog(std::string directory) : FDirectory(std::move(directory)) {}

  // Appends one attempt through the dataset layer, making the table first when the book
  // has none (another process making it at the same moment is no error). Raises the
  // engine's errors.
  void Record(const TAttempt& attempt);
  // Every attempt recorded, in the order recorded; none when the table is missing.
  std::vector<TAttempt> All();

private:
  void EnsureTable();
  std::string FDirectory;
};

}  // namespace korvane
