#include "korvane/store/problem_schema.h"

#include <filesystem>

#include "kura/dataset/kura_query.h"
#include "kura/dataset/kura_session.h"

namespace korvane {

const std::vector<std::string>& ProblemSchemaStatements() {
  static const std::vector<std::string> statements = {
      "CREATE TABLE temazu (MNB INTEGER, CMT CHAR(120), EXP MEMO, PRIMARY KEY (MNB))",
      "CREATE TABLE tejun (TNB INTEGER, MNB INTEGER, TES INTEGER, COL INTEGER, PST INTEGER, "
      "BFR INTEGER, BTO INTEGER, CMT MEMO)",
      "CREATE INDEX ByMNB ON tejun (MNB)",
  };
  return statements;
}

void CreateProblemDatabase(const std::string& directory) {
  std::filesystem::create_directories(directory);
  // A session of its own: the directory is let go again when it ends, and nothing of
  // the program's default session is touched.
  kura::TKuraSession session;
  session.SetSessionName("CreateProblemDatabase");
  kura::TKuraQuery query;
  query.SetSessionName(session.SessionName());
  query.SetDatabaseName(directory);
  for (const std::string& statement : ProblemSchemaStatements()) {
    query.SQL().Clear();
    query.SQL().Add(statement);
    query.ExecSQL();
  }
}

}  // namespace korvane
