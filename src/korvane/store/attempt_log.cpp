#include "korvane/store/attempt_log.h"

#include <memory>

#include "kura/base/engine_error.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_query.h"
#include "kura/dataset/kura_table.h"

namespace korvane {

namespace {

std::unique_ptr<kura::TKuraTable> AttemptTable(const std::string& directory) {
  auto table = std::make_unique<kura::TKuraTable>();
  table->SetDatabaseName(directory);
  table->SetTableName(kAttemptTable);
  return table;
}

}  // namespace

void TAttemptLog::EnsureTable() {
  if (AttemptTable(FDirectory)->Exists()) return;
  kura::TKuraQuery query;
  query.SetDatabaseName(FDirectory);
  query.SQL().Add(
      "CREATE TABLE kaito (MNB INTEGER, WHN LARGEINT, SLV BOOLEAN, HNT INTEGER, MSC LARGEINT, WRG INTEGER)");
  try {
    query.ExecSQL();
  } catch (const kura::EKuraEngineError& error) {
    // Another trainer made it between the look and the statement.
    if (error.ErrorCode != kura::KURA_TABLEEXISTS) throw;
  }
}

void TAttemptLog::Record(const TAttempt& attempt) {
  EnsureTable();
  auto table = AttemptTable(FDirectory);
  table->Open();
  table->AppendRecord({attempt.MNB, attempt.When, attempt.Solved, attempt.Hints, attempt.TakenMs, attempt.FirstWrong});
  table->Close();
}

std::vector<TAttempt> TAttemptLog::All() {
  std::vector<TAttempt> attempts;
  auto table = AttemptTable(FDirectory);
  if (!table->Exists()) return attempts;
  table->Open();
  for (table->First(); !table->Eof(); table->Next()) {
    const auto& f = table->Fields();
    attempts.push_back({f[0].AsInteger(), f[1].AsLargeInt(), f[2].AsBoolean(), f[3].AsInteger(), f[4].AsLargeInt(),
                        f[5].AsInteger()});
  }
  table->Close();
  return attempts;
}

}  // namespace korvane
