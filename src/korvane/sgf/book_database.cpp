#include "korvane/sgf/book_database.h"

#include <atomic>
#include <filesystem>

#include "korvane/sgf/sgf_error.h"
#include "korvane/sgf/sgf_messages.h"
#include "korvane/store/cp932_codec.h"
#include "korvane/store/problem_schema.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_query.h"
#include "kura/dataset/kura_session.h"

namespace korvane {

namespace {

using sgf_messages::FormatMessage;

constexpr std::size_t kTitleBytes = 120;  // CHAR(120) of temazu
constexpr char kDatabaseName[] = "KorvaneBook";

// A session name no other book database of this process uses.
std::string NewSessionName() {
  static std::atomic<int> counter{0};
  return "KorvaneBook" + std::to_string(++counter);
}

void SetText(kura::TParam& param, const std::string& utf8, bool memo) {
  if (utf8.empty()) {
    // A null needs a type to be bound with.
    param.SetDataType(memo ? kura::ftMemo : kura::ftString);
    param.Clear();
  } else if (memo) {
    param.SetAsMemo(Utf8ToCp932(utf8));
  } else {
    param.SetAsString(Utf8ToCp932(utf8));
  }
}

}  // namespace

struct TBookDatabase::TParts {
  kura::TKuraSession Session;
  kura::TKuraDatabase Database;
  kura::TKuraQuery Themes;      // INSERT INTO temazu
  kura::TKuraQuery Rows;        // INSERT INTO tejun
  kura::TKuraQuery Select;      // reads

  void Prepare(kura::TKuraQuery& query, const char* sql) {
    query.SetSessionName(Session.SessionName());
    query.SetDatabaseName(kDatabaseName);
    query.SQL().Add(sql);
  }

  void OpenSelect(const char* sql, std::initializer_list<int32_t> values) {
    Select.Close();
    Select.SQL().Clear();
    Select.SQL().Add(sql);
    int i = 0;
    for (const int32_t value : values) Select.Params()[i++].SetAsInteger(value);
    Select.Open();
  }
};

bool TBookDatabase::Exists(const std::string& directory) {
  std::error_code ignored;
  const std::filesystem::path path(directory);
  return std::filesystem::is_regular_file(path / (std::string(kThemeTable) + ".DAT"), ignored) &&
         std::filesystem::is_regular_file(path / (std::string(kMoveTable) + ".DAT"), ignored);
}

TBookDatabase::TBookDatabase(const std::string& directory) : F(std::make_unique<TParts>()) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(directory, ignored))
    throw EBookError(FormatMessage(sgf_messages::kNoDirectory, {directory}));
  if (!Exists(directory)) throw EBookError(FormatMessage(sgf_messages::kNoDatabase, {directory}));
  F->Session.SetSessionName(NewSessionName());
  F->Database.SetSessionName(F->Session.SessionName());
  F->Database.SetDatabaseName(kDatabaseName);
  F->Database.SetDirectory(directory);
  F->Database.Open();
  F->Prepare(F->Themes, "INSERT INTO temazu VALUES (:MNB, :CMT, :EXP)");
  F->Prepare(F->Rows, "INSERT INTO tejun VALUES (:TNB, :MNB, :TES, :COL, :PST, :BFR, :BTO, :CMT)");
  F->Prepare(F->Select, "SELECT MNB FROM temazu");
  // Reads go through the tables' own cursors: a canned copy of each result costs a
  // temporary table per read (16 ms a diagram against 0.6 ms live).
  F->Select.RequestLive = true;
}

TBookDatabase::~TBookDatabase() {
  try {
    F->Select.Close();
    if (F->Database.InTransaction()) F->Database.Rollback();
    F->Database.Close();
  } catch (...) {
    // Closing writes nothing that is not committed: a failure has nothing to lose, and a
    // destructor cannot report it.
  }
}

std::vector<int32_t> TBookDatabase::ThemeNumbers(int32_t from, int32_t to) {
  F->OpenSelect("SELECT MNB FROM temazu WHERE MNB >= :F AND MNB <= :T ORDER BY MNB", {from, to});
  std::vector<int32_t> numbers;
  for (F->Select.First(); !F->Select.Eof(); F->Select.Next()) numbers.push_back(F->Select.Fields()[0].AsInteger());
  F->Select.Close();
  return numbers;
}

std::optional<std::string> TBookDatabase::Title(int32_t mnb) {
  F->OpenSelect("SELECT CMT FROM temazu WHERE MNB = :M", {mnb});
  std::optional<std::string> title;
  if (!F->Select.Eof()) title = Cp932ToUtf8(F->Select.Fields()[0].AsString());
  F->Select.Close();
  return title;
}

TThemeDiagram TBookDatabase::Read(int32_t mnb) {
  TThemeDiagram diagram;
  diagram.MNB = mnb;
  F->OpenSelect("SELECT CMT, EXP FROM temazu WHERE MNB = :M", {mnb});
  if (F->Select.Eof()) {
    F->Select.Close();
    throw EBookError(FormatMessage(sgf_messages::kRowsProblem, {std::to_string(mnb), "no such theme diagram"}));
  }
  diagram.Title = Cp932ToUtf8(F->Select.Fields()[0].AsString());
  diagram.Commentary = Cp932ToUtf8(F->Select.Fields()[1].AsString());
  F->OpenSelect("SELECT TNB, TES, COL, PST, BFR, BTO, CMT FROM tejun WHERE MNB = :M", {mnb});
  for (F->Select.First(); !F->Select.Eof(); F->Select.Next()) {
    const kura::TFields& fields = F->Select.Fields();
    TMoveRow row;
    row.TNB = fields[0].AsInteger();
    row.TES = fields[1].AsInteger();
    row.COL = fields[2].AsInteger();
    row.PST = fields[3].AsInteger();
    row.BFR = fields[4].AsInteger();
    row.BTO = fields[5].AsInteger();
    row.CMT = Cp932ToUtf8(fields[6].AsString());
    diagram.Rows.push_back(std::move(row));
  }
  F->Select.Close();
  return diagram;
}

void TBookDatabase::Transaction(const std::function<void()>& work) {
  F->Select.Close();
  F->Database.StartTransaction();
  try {
    work();
  } catch (...) {
    F->Select.Close();
    F->Database.Rollback();
    throw;
  }
  F->Select.Close();
  F->Database.Commit();
}

void TBookDatabase::AddTheme(int32_t mnb, const std::string& title, const std::string& commentary) {
  const std::size_t titleBytes = Utf8ToCp932(title).size();
  if (titleBytes > kTitleBytes)
    throw EBookError(FormatMessage(sgf_messages::kTitleTooLongForRow,
                                   {title, std::to_string(titleBytes), std::to_string(kTitleBytes)}));
  if (Title(mnb)) throw EBookError(FormatMessage(sgf_messages::kNumberTaken, {std::to_string(mnb)}));
  F->Themes.Params()[0].SetAsInteger(mnb);
  SetText(F->Themes.Params()[1], title, false);
  SetText(F->Themes.Params()[2], commentary, true);
  F->Themes.ExecSQL();
}

void TBookDatabase::AddThemeDiagram(const TThemeDiagram& diagram) {
  AddTheme(diagram.MNB, diagram.Title, diagram.Commentary);
  for (const TMoveRow& row : diagram.Rows) {
    kura::TParams& params = F->Rows.Params();
    int i = 0;
    for (const int32_t value : {row.TNB, diagram.MNB, row.TES, row.COL, row.PST, row.BFR, row.BTO})
      params[i++].SetAsInteger(value);
    SetText(params[i], row.CMT, true);
    F->Rows.ExecSQL();
  }
}

}  // namespace korvane
