#pragma once

// TKuraQuery: the dataset over an SQL statement. It holds SQL text with named
// parameters (":name"), hands the text with "?" in their places to the SQL engine's
// statement, binds the parameter values by position, executes, and shows the result
// cursor through the Kura dataset core. With RequestLive the engine gives, where it
// can, a live result (a cursor on the source table restricted to the matching rows,
// editable like a table); otherwise a copy in a temporary table, whose edits never reach
// the source tables.
//
//   query.SQL().Clear();
//   query.SQL().Add("Select * From tejun");
//   query.SQL().Add("Where MNB = :MNB");
//   query.ParamByName("MNB").SetAsInteger(12);
//   query.Open();
//
// Every change of the text closes and unprepares the query and (with ParamCheck) makes
// the parameter list again from the text, one parameter per ":name" occurrence in text
// order; values are carried over by name, so a value survives the addition of lines as
// long as its name occurs once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kura/dataset/kura_dataset.h"
#include "kura/dataset/param.h"

namespace kura {

class TQueryStatement;

// The lines of a query's SQL text; every change is reported to the owner.
class TSQLLines {
public:
  int Count() const { return static_cast<int>(FLines.size()); }
  const std::string& operator[](int index) const { return FLines.at(static_cast<std::size_t>(index)); }
  void Clear();
  void Add(std::string line);
  void Set(int index, std::string line);
  // Replaces every line under one change, and only when the text differs.
  void Assign(std::vector<std::string> lines);
  // The lines joined by line feeds.
  std::string Text() const;
  const std::vector<std::string>& Lines() const { return FLines; }

private:
  friend class TKuraQuery;
  std::vector<std::string> FLines;
  std::function<void()> FOnChange;
};

// The one-pass scan of SQL text for parameters: the statement text with "?" in place of
// each ":name" (quoted literals skipped, "::" made ":", Shift-JIS characters kept whole),
// and the names in text order.
struct TParsedParams {
  std::string StatementText;
  std::vector<std::string> Names;
};
TParsedParams ParseSqlParams(std::string_view text);

class TKuraQuery : public TKuraDBDataSet {
public:
  using TQueryProgressEvent = std::function<void(TKuraQuery& query, int percentDone, bool& abort)>;

  explicit TKuraQuery(TComponent* owner = nullptr);
  ~TKuraQuery() override;

  TSQLLines& SQL() { return FSQL; }
  const TSQLLines& SQL() const { return FSQL; }
  // The text the engine receives ("?" for each parameter).
  const std::string& StatementText() const { return FStatementText; }
  TParams& Params() { return FParams; }
  // Takes the values of `params` by name.
  void SetParams(const TParams& params) { FParams.AssignValues(params); }
  TParam& ParamByName(std::string_view name) { return FParams.ParamByName(name); }
  int ParamCount() const { return FParams.Count(); }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value) { FParamCheck = value; }

  bool RequestLive = false;
  int MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(int count);
  // Refuses changes; set by the open when the result cannot be changed. Set only while
  // closed.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  // The master whose current record gives unbound parameters their values; the query
  // opens again when the master's record changes.
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  TDataSource* MasterDataSource() const override { return DataSource(); }
  std::string EngineVersion() const { return "3.30"; }
  void SetEngineVersion(const std::string&) {}
  TQueryProgressEvent OnQueryProgress;

  void Prepare();
  // Refused while open ("the dataset is open"): the statement owns the result.
  void UnPrepare();
  bool Prepared() const { return FStatement != nullptr; }
  // Runs a statement without a result (INSERT, UPDATE, DELETE, definitions, scripts).
  void ExecSQL();
  // Of the last execution.
  int RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }

protected:
  TDataCursor* CreateHandle() override;
  void DestroyHandle(TDataCursor& cursor) override;
  bool GetCanModify() const override { return TKuraDBDataSet::GetCanModify() && !FReadOnly; }
  void DatabaseNameChanged() override { UnPrepareStatement(); }
  void DatabaseClosing() override;

private:
  class TMasterLink;
  void TextChanged();
  // UnPrepare without the open-dataset check (the close itself unprepares).
  void UnPrepareStatement();
  // Prepare without the closed-dataset check (the open itself prepares).
  void PrepareStatement();
  // Values of unbound parameters from the master's fields of the same names.
  void TakeMasterValues();
  // Binds the parameters and runs the prepared statement; the result cursor, if any.
  TDataCursor* Execute();
  void MasterChanged();

  TSQLLines FSQL;
  std::string FStatementText;
  TParams FParams;
  bool FParamCheck = true;
  int FMaxRowCount = -1;
  bool FReadOnly = false;
  std::unique_ptr<TQueryStatement> FStatement;
  int FRowsAffected = 0;
  double FExecutionTime = 0;
  std::unique_ptr<TMasterLink> FMasterLink;
  // While the statement runs (an open, ExecSQL): a master's move waits.
  bool FExecuting = false;
};

}  // namespace kura
