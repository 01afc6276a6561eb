// The attempts of solve mode: recorded by several processes at once, the review rule on
// tables of histories, and the statistics of a book's middle headings.

#include "korvane/store/practice_plan.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "korvane/store/attempt_log.h"
#include "testing/problem_book.h"
#include "testing/temp_dir.h"

namespace korvane {
namespace {

constexpr int64_t kDay = kReviewDayMs;
constexpr int64_t kNow = 100 * kDay;

TAttempt Tried(int32_t mnb, int64_t when, bool solved) { return {mnb, when, solved, 0, 1000, 0}; }

TEST(PracticePlanTest, TheReviewRule) {
  struct Case {
    const char* what;
    std::vector<int32_t> problems;
    std::vector<TAttempt> attempts;
    int32_t expected;
  };
  const std::vector<int32_t> three = {1101, 1102, 1103};
  const Case cases[] = {
      {"no problems", {}, {}, 0},
      {"nothing tried: book order", three, {}, 1101},
      {"the most recent failure first",
       three,
       {Tried(1101, kNow - 5 * kDay, false), Tried(1103, kNow - kDay, false)},
       1103},
      {"a failure before an overdue solved problem",
       three,
       {Tried(1101, kNow - 50 * kDay, true), Tried(1102, kNow - 60 * kDay, false)},
       1102},
      {"solved an hour ago: a new problem first", {1101, 1102}, {Tried(1101, kNow - kDay / 24, true)}, 1102},
      {"solved two days ago (due after one): before a new problem",
       {1101, 1102},
       {Tried(1101, kNow - 2 * kDay, true)},
       1101},
      {"the longest overdue first",
       three,
       {Tried(1101, kNow - 3 * kDay, true), Tried(1102, kNow - 9 * kDay, true), Tried(1103, kNow - 2 * kDay, true)},
       1102},
      {"three successes in a row wait four days",
       {1101, 1102},
       {Tried(1101, kNow - 9 * kDay, true), Tried(1101, kNow - 7 * kDay, true), Tried(1101, kNow - 3 * kDay, true),
        Tried(1102, kNow - 2 * kDay, true)},
       1102},
      {"a failure ends the run of successes",
       {1101, 1102},
       {Tried(1101, kNow - 9 * kDay, true), Tried(1101, kNow - 8 * kDay, false), Tried(1101, kNow - 3 * kDay, true),
        Tried(1102, kNow - kDay / 2, true)},
       1101},
      {"nothing due: the first to come due",
       {1101, 1102},
       {Tried(1101, kNow - kDay / 2, true), Tried(1102, kNow - kDay / 4, true)},
       1101},
      {"attempts of problems no longer in the book are ignored", {1102}, {Tried(1999, kNow, false)}, 1102},
      {"attempts in any order", {1101}, {Tried(1101, kNow - kDay / 2, true), Tried(1101, kNow - 5 * kDay, false)}, 1101},
  };
  for (const Case& c : cases) EXPECT_EQ(PickForReview(c.problems, c.attempts, kNow), c.expected) << c.what;
}

TEST(PracticePlanTest, StatisticsOfTheMiddleHeadings) {
  const std::vector<std::pair<int32_t, std::string>> themes = {
      {1000, "■第一章"}, {1100, "■基本"}, {1101, "一"}, {1102, "二"}, {1103, "三"}, {1200, "■応用"}, {1201, "四"}, {2000, "■第二章"}};
  const std::vector<TAttempt> attempts = {Tried(1102, 5, true), Tried(1101, 2, true), Tried(1101, 1, false),
                                          Tried(1201, 3, false), Tried(1999, 4, true)};
  const std::vector<THeadingStatistics> statistics = HeadingStatistics(themes, attempts);
  const std::vector<THeadingStatistics> expected = {{1100, "■基本", 3, 2, 1, 3, 2}, {1200, "■応用", 1, 1, 0, 1, 0}};
  EXPECT_EQ(statistics, expected);
  EXPECT_NEAR(statistics[0].SuccessRate(), 66.7, 0.1);
  EXPECT_EQ(StatisticsTable(statistics),
            "項番\t問題数\t挑戦\t一発正解\t正解率\t中項目\n"
            "1100\t3\t2\t1\t67%\t■基本\n"
            "1200\t1\t1\t0\t0%\t■応用\n");
}

// Two trainers, each a process of its own, record into one book at once, the table made
// by whichever comes first: every attempt is there.
TEST(PracticePlanTest, TwoProcessesRecordIntoOneBookAtOnce) {
  testing_support::TTempDir temp;
  testing_support::TProblemBook book((temp.Path() / "DBtavimo").string());
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (const char* mnb : {"1101", "1102"}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string count = std::to_string(kEach);
      execl(ATTEMPT_RECORDER, ATTEMPT_RECORDER, book.Directory().c_str(), mnb, count.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::map<int32_t, int> counts;
  for (const TAttempt& a : TAttemptLog(book.Directory()).All()) ++counts[a.MNB];
  EXPECT_EQ(counts, (std::map<int32_t, int>{{1101, kEach}, {1102, kEach}}));
}

}  // namespace
}  // namespace korvane
