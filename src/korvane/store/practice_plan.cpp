#include "korvane/store/practice_plan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "korvane/store/cp932_codec.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_query.h"

namespace korvane {

namespace {

// A problem's history as the rule reads it.
struct THistory {
  int64_t Last = 0;       // when the last attempt began
  bool LastSolved = false;
  int Streak = 0;         // successes in a row at the end
  bool Attempted = false;
};

}  // namespace

int32_t PickForReview(const std::vector<int32_t>& problems, const std::vector<TAttempt>& attempts, int64_t now) {
  std::map<int32_t, THistory> histories;
  for (int32_t mnb : problems) histories[mnb];
  std::vector<TAttempt> ordered = attempts;
  std::stable_sort(ordered.begin(), ordered.end(), [](const TAttempt& a, const TAttempt& b) { return a.When < b.When; });
  for (const TAttempt& a : ordered) {
    auto it = histories.find(a.MNB);
    if (it == histories.end()) continue;  // not a problem of this book (any more)
    THistory& h = it->second;
    h.Attempted = true;
    h.Last = a.When;
    h.LastSolved = a.Solved;
    h.Streak = a.Solved ? h.Streak + 1 : 0;
  }
  // (tier, key, number): the smallest wins.
  std::tuple<int, int64_t, int32_t> best{5, 0, 0};
  for (const auto& [mnb, h] : histories) {
    std::tuple<int, int64_t, int32_t> rank;
    if (!h.Attempted) {
      rank = {3, 0, mnb};
    } else if (!h.LastSolved) {
      rank = {1, -h.Last, mnb};
    } else {
      const int64_t due = h.Last + kReviewDayMs * (int64_t{1} << std::min(h.Streak - 1, 30));
      rank = due <= now ? std::tuple<int, int64_t, int32_t>{2, due, mnb} : std::tuple<int, int64_t, int32_t>{4, due, mnb};
    }
    best = std::min(best, rank);
  }
  return std::get<2>(best);
}

std::vector<THeadingStatistics> HeadingStatistics(const std::vector<std::pair<int32_t, std::string>>& themes,
                                                  const std::vector<TAttempt>& attempts) {
  std::map<int32_t, std::vector<TAttempt>> byProblem;
  std::vector<TAttempt> ordered = attempts;
  std::stable_sort(ordered.begin(), ordered.end(), [](const TAttempt& a, const TAttempt& b) { return a.When < b.When; });
  for (const TAttempt& a : ordered) byProblem[a.MNB].push_back(a);
  std::vector<THeadingStatistics> result;
  for (const auto& [mnb, title] : themes) {
    if (mnb % 100 == 0 && mnb % 1000 != 0) {
      result.push_back({mnb, title});
      continue;
    }
    if (mnb % 100 == 0 || result.empty() || mnb / 100 * 100 != result.back().Heading) continue;
    THeadingStatistics& s = result.back();
    ++s.Problems;
    auto it = byProblem.find(mnb);
    if (it == byProblem.end()) continue;
    ++s.Attempted;
    if (it->second.front().Solved) ++s.FirstTrySolved;
    for (const TAttempt& a : it->second) {
      ++s.Attempts;
      if (a.Solved) ++s.Solved;
    }
  }
  return result;
}

std::string StatisticsTable(const std::vector<THeadingStatistics>& statistics) {
  std::string out = "項番\t問題数\t挑戦\t一発正解\t正解率\t中項目\n";
  char line[128];
  for (const THeadingStatistics& s : statistics) {
    std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%.0f%%\t", s.Heading, s.Problems, s.Attempted, s.FirstTrySolved,
                  s.SuccessRate());
    out += line + s.Title + "\n";
  }
  return out;
}

std::vector<std::pair<int32_t, std::string>> ThemeTitles(const std::string& directory) {
  kura::TKuraQuery query;
  query.SetDatabaseName(directory);
  query.SQL().Add("select MNB, CMT from temazu order by MNB");
  query.Open();
  std::vector<std::pair<int32_t, std::string>> themes;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string title;
    try {
      title = Cp932ToUtf8(query.Fields()[1].AsString());
    } catch (const ECodecError&) {
      // A damaged title is shown empty; the numbers still count.
    }
    themes.emplace_back(query.Fields()[0].AsInteger(), title);
  }
  return themes;
}

}  // namespace korvane
