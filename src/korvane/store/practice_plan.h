#pragma once

// What the attempts of solve mode say: the problem to practise next, and how each middle
// heading of the book fares. Pure functions of the attempts (and the book's numbers), so
// that the rule is tested on tables of histories; the loader reads the book's titles.
//
// The review rule, in order:
//  1. a problem whose last attempt failed: the most recent failure first (what went wrong
//     a moment ago is what needs practice most);
//  2. a problem solved, once its interval has passed: the interval is one day after the
//     first success in a row, doubled with each further success in a row (1, 2, 4, ...
//     days); the longest overdue first;
//  3. a problem never attempted, in book order;
//  4. when nothing is due: the solved problem whose interval ends first.
// Ties go to the lower problem number. No problems: 0.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "korvane/store/attempt_log.h"

namespace korvane {

inline constexpr int64_t kReviewDayMs = 24LL * 60 * 60 * 1000;

int32_t PickForReview(const std::vector<int32_t>& problems, const std::vector<TAttempt>& attempts, int64_t now);

// One middle heading of the book.
struct THeadingStatistics {
  int32_t Heading = 0;
  std::string Title;
  int Problems = 0;        // problems under the heading
  int Attempted = 0;       // of them, attempted at least once
  int FirstTrySolved = 0;  // of them, solved at the first attempt
  int Attempts = 0;        // attempts at its problems
  int Solved = 0;          // of them, solved
  // Solved attempts in percent of attempts (0 without attempts).
  double SuccessRate() const { return Attempts == 0 ? 0.0 : 100.0 * Solved / Attempts; }
  bool operator==(const THeadingStatistics&) const = default;
};

// The statistics of every middle heading among `themes` (number and title of every
// temazu row, in number order), from the attempts.
std::vector<THeadingStatistics> HeadingStatistics(const std::vector<std::pair<int32_t, std::string>>& themes,
                                                  const std::vector<TAttempt>& attempts);
// The statistics as a text table, a line per heading under a line of column titles.
std::string StatisticsTable(const std::vector<THeadingStatistics>& statistics);

// Number and title (UTF-8) of every temazu row of the book in `directory`, in number order.
std::vector<std::pair<int32_t, std::string>> ThemeTitles(const std::string& directory);

}  // namespace korvane
