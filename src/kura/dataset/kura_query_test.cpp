// The query component over real tables: parameters parsed from the text and carried
// across changes, opening with bound and master values, live and canned results,
// ExecSQL, and the component's messages.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kura/base/database_error.h"
#include "kura/dataset/data_link.h"
#include "kura/dataset/kura_query.h"
#include "kura/dataset/kura_session.h"
#include "testing/error_message.h"
#include "testing/temp_dir.h"

namespace kura {
namespace {

using testing_support::TTempDir;

const auto& ErrorOf = testing_support::ErrorMessageOf;

TEST(SqlParamsTest, NamesAreFoundOutsideLiteralsAndReplacedByPlaceholders) {
  struct TCase {
    const char* Text;
    const char* Statement;
    std::vector<std::string> Names;
  };
  const std::vector<TCase> cases = {
      {"Where MNB = :MNB", "Where MNB = ?", {"MNB"}},
      {"Where MNB > :MNB and MNB < :MNB + 100", "Where MNB > ? and MNB < ? + 100", {"MNB", "MNB"}},
      {"Where a=:a1,:b_2)", "Where a=?,?)", {"a1", "b_2"}},
      {"Where c = ':x' and d = \":y\" and e = :z", "Where c = ':x' and d = \":y\" and e = ?", {"z"}},
      {"Where c = 'it''s :x' and e=:z", "Where c = 'it''s :x' and e=?", {"z"}},
      {"Select '10::30', a::b", "Select '10::30', a:b", {}},
      {"Where t = :\"my name\" ", "Where t = ? ", {"my name"}},
      {"Where \x96\xbc = :\x96\xbc", "Where \x96\xbc = ?", {"\x96\xbc"}},  // a Shift-JIS name
      {"Where x = : y", "Where x = : y", {}},
      {"Insert Into t /* was :OLD, it's */ Values (:NEW)", "Insert Into t /* was :OLD, it's */ Values (?)", {"NEW"}},
      {"Select [a:b] From t Where c = :c", "Select [a:b] From t Where c = ?", {"c"}},
      {"Where t = :'' and u = :u", "Where t = :'' and u = ?", {"u"}},
      {"Where s = '\xe3\x80\x8c' and p = :P", "Where s = '\xe3\x80\x8c' and p = ?", {"P"}},  // UTF-8 inside quotes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TParsedParams parsed = ParseSqlParams(c.Text);
    EXPECT_EQ(parsed.StatementText, c.Statement);
    EXPECT_EQ(parsed.Names, c.Names);
  }
}

// A session and a directory with the table tejun (MNB, TNB, CMT; primary MNB;TNB) of
// three problems with two rows each.
class KuraQueryTest : public ::testing::Test {
protected:
  KuraQueryTest() {
    Session.SetSessionName("Queries");
    Run({"CREATE TABLE tejun (MNB INTEGER, TNB INTEGER, CMT CHAR(40), PRIMARY KEY (MNB, TNB))"});
    for (int mnb = 1; mnb <= 3; ++mnb) {
      for (int tnb = 1; tnb <= 2; ++tnb) {
        auto insert = Query({"INSERT INTO tejun VALUES (:M, :T, :C)"});
        insert->ParamByName("M").SetAsInteger(mnb * 100);
        insert->ParamByName("T").SetAsInteger(tnb);
        insert->ParamByName("C").SetAsString("c" + std::to_string(mnb) + std::to_string(tnb));
        insert->ExecSQL();
      }
    }
  }

  std::unique_ptr<TKuraQuery> Query(const std::vector<std::string>& lines) {
    auto query = std::make_unique<TKuraQuery>();
    query->SetSessionName("Queries");
    query->SetDatabaseName(Temp.Path().string());
    for (const std::string& line : lines) query->SQL().Add(line);
    return query;
  }

  int Run(const std::vector<std::string>& lines) {
    auto query = Query(lines);
    query->ExecSQL();
    return query->RowsAffected();
  }

  // "MNB/TNB:CMT" of every row the query shows.
  static std::string Rows(TDataSet& dataSet) {
    std::string out;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      if (!out.empty()) out += ' ';
      out += dataSet.FieldByName("MNB").AsString() + "/" + dataSet.FieldByName("TNB").AsString() + ":" +
             dataSet.FieldByName("CMT").AsString();
    }
    return out;
  }

  // The table in its natural order (appended rows last).
  std::string Table() {
    auto query = Query({"Select * From tejun"});
    query->Open();
    return Rows(*query);
  }

  TTempDir Temp;
  TKuraSession Session;
};

TEST_F(KuraQueryTest, ATextBuiltLineByLineOpensWithItsParameter) {
  auto query = Query({"Select *", "From tejun"});
  EXPECT_EQ(query->ParamCount(), 0);
  query->SQL().Add("Where MNB = :MNB");
  ASSERT_EQ(query->ParamCount(), 1);
  EXPECT_EQ(query->StatementText(), "Select *\nFrom tejun\nWhere MNB = ?\n");
  query->ParamByName("MNB").SetAsInteger(200);
  // A value survives later lines while its name occurs once.
  query->SQL().Add("Order By TNB");
  query->Open();
  EXPECT_EQ(Rows(*query), "200/1:c21 200/2:c22");
  EXPECT_EQ(query->EngineVersion(), "3.30");
  query->SetEngineVersion("9.9");
  EXPECT_EQ(query->EngineVersion(), "3.30");
  // Changing the text closes the query.
  query->SQL().Set(3, "Order By TNB Desc");
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  query->Open();
  EXPECT_EQ(Rows(*query), "200/2:c22 200/1:c21");
}

TEST_F(KuraQueryTest, EveryOccurrenceOfANameIsItsOwnParameter) {
  auto query = Query({"Select * From tejun", "Where MNB > :MNB and MNB < :MNB + 100"});
  ASSERT_EQ(query->ParamCount(), 2);
  query->Params()[0].SetAsInteger(100);
  EXPECT_EQ(ErrorOf([&] { query->Open(); }), "No value for parameter 'MNB'");
  EXPECT_FALSE(query->Active());
  query->Params()[1].SetAsInteger(150);
  query->Open();
  EXPECT_EQ(Rows(*query), "200/1:c21 200/2:c22");
  query->Close();

  // Only the first assigned, then a line added: the second's emptiness, carried over
  // last, leaves both without value.
  auto again = Query({"Select * From tejun", "Where MNB > :MNB and MNB < :MNB + 100"});
  again->Params()[0].SetAsInteger(100);
  again->SQL().Add("Order By TNB");
  EXPECT_EQ(again->Params()[0].DataType(), ftUnknown);
  EXPECT_EQ(again->Params()[1].DataType(), ftUnknown);
  EXPECT_EQ(ErrorOf([&] { again->Open(); }), "No value for parameter 'MNB'");
}

TEST_F(KuraQueryTest, MessagesOfTheComponent) {
  auto query = Query({});
  EXPECT_EQ(ErrorOf([&] { query->Open(); }), "No SQL statement available");
  query->SQL().Add("");
  EXPECT_EQ(ErrorOf([&] { query->Prepare(); }), "No SQL statement available");
  query->SQL().Set(0, "Selec * From tejun");
  EXPECT_NE(ErrorOf([&] { query->Open(); }).find("SQL error - "), std::string::npos);
  EXPECT_FALSE(query->Prepared());
  query->SQL().Set(0, "Select * From tejun");
  query->Open();
  EXPECT_EQ(ErrorOf([&] { query->Prepare(); }), "データセットが開かれているため, この操作は実行できません");
  TDataSource source;
  source.SetDataSet(query.get());
  EXPECT_EQ(ErrorOf([&] { query->SetDataSource(&source); }), "Circular data links are not allowed.");
}

TEST_F(KuraQueryTest, AScriptRunsWholeEachTimeAndAPreparedQueryLetsGoOfItsDatabase) {
  auto script = Query({"INSERT INTO tejun VALUES (:M, 1, 'a');", "UPDATE tejun SET CMT = 'b' WHERE MNB >= 800"});
  script->ParamByName("M").SetAsInteger(800);
  script->ExecSQL();
  script->ParamByName("M").SetAsInteger(801);
  script->ExecSQL();
  auto count = Query({"Select * From tejun Where MNB >= 800 And CMT = 'b'"});
  count->Open();
  EXPECT_EQ(count->RecordCount(), 2);
  count->Close();

  // A query left prepared does not keep a closed database's directory.
  auto update = Query({"UPDATE tejun SET CMT = 'u' WHERE MNB = :M"});
  update->ParamByName("M").SetAsInteger(100);
  update->ExecSQL();
  EXPECT_TRUE(update->Prepared());
  Session.CloseDatabases();
  EXPECT_FALSE(update->Prepared());
  update->ExecSQL();
  EXPECT_EQ(update->RowsAffected(), 2);
  // Unpreparing an open query would free its result under it: refused.
  count->Open();
  EXPECT_EQ(ErrorOf([&] { count->UnPrepare(); }), "データセットが開かれているため, この操作は実行できません");
}

TEST_F(KuraQueryTest, ExecSqlCountsTheRowsOfItsStatement) {
  EXPECT_EQ(Run({"UPDATE tejun SET CMT = 'x' WHERE TNB = 2"}), 3);
  auto remove = Query({"DELETE FROM tejun WHERE MNB = :MNB"});
  remove->ParamByName("MNB").SetAsInteger(300);
  remove->ExecSQL();
  EXPECT_EQ(remove->RowsAffected(), 2);
  EXPECT_GE(remove->ExecutionTime(), 0.0);
  EXPECT_EQ(Table(), "100/1:c11 100/2:x 200/1:c21 200/2:x");
}

TEST_F(KuraQueryTest, ALiveResultWritesToItsTableAndACannedOneNever) {
  auto live = Query({"Select * From tejun Where MNB = :MNB"});
  live->RequestLive = true;
  live->ParamByName("MNB").SetAsInteger(100);
  live->Open();
  EXPECT_FALSE(live->ReadOnly());
  live->Append();
  live->FieldByName("MNB").SetAsInteger(100);
  live->FieldByName("TNB").SetAsInteger(3);
  live->FieldByName("CMT").SetAsString("new");
  live->Post();
  live->First();
  live->Edit();
  live->FieldByName("CMT").SetAsString("changed");
  live->Post();
  live->Close();
  EXPECT_EQ(Table(), "100/1:changed 100/2:c12 200/1:c21 200/2:c22 300/1:c31 300/2:c32 100/3:new");

  // Ordered by a field no index serves: a copy, editable, whose edits stay in it.
  auto canned = Query({"Select * From tejun Order By CMT Desc"});
  canned->RequestLive = true;
  canned->Open();
  EXPECT_FALSE(canned->ReadOnly());
  canned->First();
  const std::string first = canned->FieldByName("CMT").AsString();
  canned->Edit();
  canned->FieldByName("CMT").SetAsString("only here");
  canned->Post();
  EXPECT_EQ(Table(), "100/1:changed 100/2:c12 200/1:c21 200/2:c22 300/1:c31 300/2:c32 100/3:new");
  canned->Close();
  EXPECT_EQ(Table(), "100/1:changed 100/2:c12 200/1:c21 200/2:c22 300/1:c31 300/2:c32 100/3:new");
  canned->Open();
  canned->First();
  EXPECT_EQ(canned->FieldByName("CMT").AsString(), first);
}

TEST_F(KuraQueryTest, AReadOnlyResultMakesTheQueryReadOnly) {
  // Files without the write permission open read-only.
  for (const char* extension : {".DAT", ".IDX"}) {
    const std::filesystem::path file = Temp / (std::string("tejun") + extension);
    if (std::filesystem::exists(file))
      std::filesystem::permissions(file, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::remove);
  }
  auto query = Query({"Select * From tejun Where MNB = 100"});
  query->RequestLive = true;
  query->Open();
  EXPECT_TRUE(query->ReadOnly());
  EXPECT_FALSE(query->CanModify());
  EXPECT_FALSE(ErrorOf([&] { query->Edit(); }).empty());
  EXPECT_FALSE(ErrorOf([&] { query->SetReadOnly(false); }).empty());
  query->Close();
  query->SetReadOnly(false);
  EXPECT_FALSE(query->ReadOnly());
}

TEST_F(KuraQueryTest, UnboundParametersTakeTheMastersValues) {
  auto master = Query({"Select Distinct MNB From tejun Order By MNB"});
  master->Open();
  TDataSource source;
  source.SetDataSet(master.get());
  auto detail = Query({"Select * From tejun Where MNB = :MNB Order By TNB"});
  detail->SetDataSource(&source);
  detail->Open();
  EXPECT_EQ(Rows(*detail), "100/1:c11 100/2:c12");
  EXPECT_FALSE(detail->ParamByName("MNB").Bound());
  master->Next();
  EXPECT_EQ(Rows(*detail), "200/1:c21 200/2:c22");
  // A value the program gives wins over the master's.
  detail->ParamByName("MNB").SetAsInteger(300);
  master->Next();
  EXPECT_EQ(Rows(*detail), "300/1:c31 300/2:c32");
  master->First();
  EXPECT_EQ(Rows(*detail), "300/1:c31 300/2:c32");

  // An edit of a live detail is posted, not lost, when the master moves.
  auto live = Query({"Select * From tejun Where MNB = :MNB"});
  live->RequestLive = true;
  live->SetDataSource(&source);
  live->Open();
  live->Edit();
  live->FieldByName("CMT").SetAsString("kept");
  master->DisableControls();
  master->Next();
  master->EnableControls();
  EXPECT_EQ(live->State(), dsBrowse);
  EXPECT_EQ(Rows(*live), "200/1:c21 200/2:c22");
  EXPECT_EQ(Table(), "100/1:kept 100/2:c12 200/1:c21 200/2:c22 300/1:c31 300/2:c32");
}

}  // namespace
}  // namespace kura
