#include "generated_book.h"

#include <map>
#include <memory>
#include <random>

#include "korvane/store/problem_schema.h"
#include "kura/dataset/kura_table.h"

namespace bench_support {

namespace {

constexpr int kSetupRows = 10;
constexpr int kSequences = 4;
constexpr int kSequenceRows = 10;  // 10 + 4 * 10 = 50 rows per diagram

}  // namespace

TGeneratedBook::TGeneratedBook(int diagrams) {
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

TGeneratedBook& GeneratedBook(int diagrams) {
  static std::map<int, std::unique_ptr<TGeneratedBook>> books;
  auto& book = books[diagrams];
  if (!book) book = std::make_unique<TGeneratedBook>(diagrams);
  return *book;
}

}  // namespace bench_support
