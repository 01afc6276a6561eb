#include "korvane/sgf/book_check.h"

#include <atomic>
#include <unordered_map>

#include "korvane/sgf/book_database.h"
#include "korvane/store/data_module.h"
#include "korvane/store/problem_schema.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_session.h"
#include "kura/dataset/kura_table.h"

namespace korvane {

namespace {

// Middle and top headings are numbered in hundreds; problems never are.
constexpr int32_t kHeadingStep = 100;
constexpr char kDatabaseName[] = "KorvaneCheck";

// A session name no other check of this process uses.
std::string NewSessionName() {
  static std::atomic<int> counter{0};
  return "KorvaneCheck" + std::to_string(++counter);
}

}  // namespace

// One pass over the table in natural order, in a session of its own (nothing of the
// program's default session is touched, and the directory is let go at the end).
// Reading problem by problem through SQL would prepare a statement per problem, which
// costs far more than the checks.
std::unordered_map<int32_t, std::vector<TCheckRow>> ReadCheckRows(const std::string& directory,
                                                                  const std::vector<int32_t>& problems) {
  std::unordered_map<int32_t, std::vector<TCheckRow>> rows;
  for (const int32_t mnb : problems) rows[mnb];
  if (problems.empty()) return rows;
  kura::TKuraSession session;
  session.SetSessionName(NewSessionName());
  kura::TKuraDatabase database;
  database.SetSessionName(session.SessionName());
  database.SetDatabaseName(kDatabaseName);
  database.SetDirectory(directory);
  database.Open();
  kura::TKuraTable table;
  table.SetSessionName(session.SessionName());
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(kMoveTable);
  table.SetReadOnly(true);
  table.Open();
  const kura::TFields& fields = table.Fields();
  const auto field = [&fields](TDataModule1::TMoveField f) { return fields[f].AsInteger(); };
  for (table.First(); !table.Eof(); table.Next()) {
    const auto problem = rows.find(field(TDataModule1::fMNB));
    if (problem == rows.end()) continue;
    problem->second.push_back({field(TDataModule1::fTNB), field(TDataModule1::fTES), field(TDataModule1::fCOL),
                               field(TDataModule1::fPST), field(TDataModule1::fBFR), field(TDataModule1::fBTO)});
  }
  table.Close();
  database.Close();
  return rows;
}

TBookCheck CheckBook(const std::string& directory, int32_t from, int32_t to) {
  std::vector<int32_t> problems;
  {
    TBookDatabase book(directory);
    for (const int32_t mnb : book.ThemeNumbers(from, to)) {
      if (mnb % kHeadingStep != 0) problems.push_back(mnb);
    }
  }
  std::unordered_map<int32_t, std::vector<TCheckRow>> rows = ReadCheckRows(directory, problems);
  TBookCheck result;
  result.Problems = static_cast<int32_t>(problems.size());
  for (const int32_t mnb : problems) {
    std::vector<TTreeFinding> findings = CheckTree(mnb, rows[mnb]);
    result.Findings.insert(result.Findings.end(), std::make_move_iterator(findings.begin()),
                           std::make_move_iterator(findings.end()));
  }
  return result;
}

}  // namespace korvane
