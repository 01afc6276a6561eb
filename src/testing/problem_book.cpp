#include "testing/problem_book.h"

#include <utility>

#include "korvane/store/cp932_codec.h"
#include "korvane/store/problem_schema.h"
#include "korvane/store/tree_check.h"
#include "kura/dataset/kura_query.h"

namespace testing_support {

TProblemBook::TProblemBook(std::string directory) : FDirectory(std::move(directory)) {
  korvane::CreateProblemDatabase(FDirectory);
}

void TProblemBook::Exec(const std::string& sql, const std::vector<int64_t>& numbers,
                        const std::vector<std::string>& texts) {
  kura::TKuraQuery query;
  query.SetDatabaseName(FDirectory);
  query.SQL().Add(sql);
  int i = 0;
  for (int64_t n : numbers) query.Params()[i++].SetValue(kura::TVariant(n));
  for (const std::string& t : texts) query.Params()[i++].SetValue(kura::TVariant(t));
  query.ExecSQL();
}

std::vector<TStoredRow> TProblemBook::Rows(int32_t mnb) const {
  kura::TKuraQuery query;
  query.SetDatabaseName(FDirectory);
  query.SQL().Add("Select * From tejun Where MNB = :M");
  query.Params()[0].SetValue(kura::TVariant(mnb));
  query.Open();
  std::vector<TStoredRow> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    const auto f = [&](int i) { return query.Fields()[i].AsInteger(); };
    rows.push_back({f(0), f(2), f(3), f(4), f(5), f(6)});
  }
  return rows;
}

std::vector<int32_t> TProblemBook::Themes() const {
  kura::TKuraQuery query;
  query.SetDatabaseName(FDirectory);
  query.SQL().Add("Select MNB From temazu Order By MNB");
  query.Open();
  std::vector<int32_t> themes;
  for (query.First(); !query.Eof(); query.Next()) themes.push_back(query.Fields()[0].AsInteger());
  return themes;
}

std::string TreeFault(const std::vector<TStoredRow>& rows) {
  std::vector<korvane::TCheckRow> checked;
  for (const TStoredRow& r : rows) checked.push_back({r.TNB, r.TES, r.COL, r.PST, r.BFR, r.BTO});
  const std::vector<korvane::TTreeFinding> findings = korvane::CheckTree(0, checked);
  return findings.empty() ? std::string() : korvane::FindingLine(findings.front(), true);
}

void TProblemBook::AddTheme(int32_t mnb, const std::string& title, const std::string& commentary) {
  Exec("INSERT INTO temazu VALUES (:M, :C, :E)", {mnb},
       {korvane::Utf8ToCp932(title), korvane::Utf8ToCp932(commentary)});
}

void TProblemBook::AddRows(int32_t mnb, const std::vector<TMoveRow>& rows, int32_t firstTNB) {
  int32_t tnb = firstTNB;
  for (const TMoveRow& r : rows) {
    Exec("INSERT INTO tejun VALUES (:T, :M, :S, :C, :P, :F, :B, NULL)", {tnb++, mnb, r.TES, r.COL, r.PST, r.BFR, r.BTO});
  }
}

void AddTrainingBook(TProblemBook& book) {
  auto pt = [](int32_t column, int32_t row) { return 19 * column + row + 1; };
  book.AddTheme(1000, "■第一章");
  book.AddTheme(1100, "■基本");
  book.AddTheme(1101, "隅の石", "黒から打って白を取る問題です。");
  book.AddTheme(1102, "石一つ");
  book.AddTheme(1200, "■空の項目");
  book.AddTheme(2000, "第二章");
  book.AddRows(1101, {{0, 1, pt(1, 0), 0, 9999},
                      {0, 2, pt(0, 0), 0, 0},
                      {0, 2, pt(5, 5), 0, 0},
                      {0, 1, pt(6, 6), 1, 0},
                      {1, 1, pt(0, 1), 0, 1},
                      {2, 2, pt(3, 3), 0, 0},
                      {3, 1, pt(4, 4), 2, 0},
                      {1, -1, pt(2, 2), 0, 1},
                      {2, 2, pt(0, 1), 3, 0},
                      {1, 2, pt(10, 10), 4, 1},
                      {4, 2, pt(7, 7), 5, 2},
                      {4, -2, pt(8, 8), 6, 2},
                      {5, 1, pt(9, 9), 7, 5}});
  book.AddRows(1102, {{0, 1, pt(3, 3), 1, 9999}});
}

}  // namespace testing_support
