// The Kura dataset and table components over real tables: the type table, reading and
// writing through the cursor (read back through a fresh cursor), bookmarks, field-write
// rules, locate, filters while open, indexes, key searches, ranges, master-detail and
// the BLOB stream.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kura/base/database_error.h"
#include "kura/base/engine_error.h"
#include "kura/dataset/data_link.h"
#include "kura/dataset/field_type_map.h"
#include "kura/dataset/kura_blob_stream.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_session.h"
#include "kura/dataset/kura_table.h"
#include "kura/engine/data_cursor.h"
#include "kura/engine/data_directory.h"
#include "testing/error_message.h"
#include "testing/temp_dir.h"

namespace kura {
namespace {

using testing_support::TTempDir;

const auto& ErrorOf = testing_support::ErrorMessageOf;

std::string ReadAll(TStream& stream) {
  std::string text;
  char chunk[7];
  for (;;) {
    const int64_t got = stream.Read(chunk, sizeof chunk);
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// A session and a directory per test, with the table "people":
//   ID Integer (primary), NAME String(20), GRP Integer, NOTE Memo;
//   "ByGroup" GRP;NAME, "ByName" NAME (case-insensitive).
class KuraTableTest : public ::testing::Test {
protected:
  KuraTableTest() {
    Session.SetSessionName("Tables");
    Create(Table("people"));
  }

  std::unique_ptr<TKuraTable> Table(const std::string& name) {
    auto table = std::make_unique<TKuraTable>();
    table->SetSessionName("Tables");
    table->SetDatabaseName(Temp.Path().string());
    table->SetTableName(name);
    return table;
  }

  static void Create(std::unique_ptr<TKuraTable> table) {
    table->FieldDefs().Add({"ID", ftInteger, 0, 0, true});
    table->FieldDefs().Add({"NAME", ftString, 20});
    table->FieldDefs().Add({"GRP", ftInteger});
    table->FieldDefs().Add({"NOTE", ftMemo});
    table->IndexDefs().Add({"", "ID", ixPrimary});
    table->IndexDefs().Add({"ByGroup", "GRP;NAME", 0});
    table->IndexDefs().Add({"ByName", "NAME", ixCaseInsensitive});
    table->CreateTable();
  }

  // Rows (id, name, group) appended through a table component.
  void Fill(const std::vector<std::tuple<int, std::string, int>>& rows) {
    auto table = Table("people");
    table->Open();
    for (const auto& [id, name, group] : rows) table->AppendRecord({id, name, group});
    table->Close();
  }

  // The rows as a fresh engine cursor reads them in primary-key order: "id:name:grp:note".
  std::string Stored() {
    TKuraDatabase& database = Session.AcquireDatabase(Temp.Path().string());
    TDataCursor cursor(database.Handle());
    cursor.SetTableName("people");
    cursor.OpenCursor();
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    std::string out;
    while (cursor.GetNextRecord(record.data()) == KURA_NONE) {
      bool isNull = false;
      int32_t id = 0;
      char name[21] = {};
      int32_t group = 0;
      cursor.GetField(1, record.data(), isNull, reinterpret_cast<uint8_t*>(&id));
      cursor.GetField(2, record.data(), isNull, reinterpret_cast<uint8_t*>(name));
      cursor.GetField(3, record.data(), isNull, reinterpret_cast<uint8_t*>(&group));
      int32_t size = 0;
      std::string note;
      if (cursor.OpenBlob(4, record.data(), TBlobOpenMode::Read, size) == KURA_NONE) {
        note.resize(static_cast<std::size_t>(size));
        int32_t count = 0;
        cursor.GetBlob(4, record.data(), 0, size, reinterpret_cast<uint8_t*>(note.data()), count);
        cursor.FreeBlob(4, record.data());
      }
      if (!out.empty()) out += ' ';
      out += std::to_string(id) + ":" + name + ":" + std::to_string(group) + (note.empty() ? "" : ":" + note);
    }
    cursor.CloseCursor();
    Session.ReleaseDatabase(database);
    return out;
  }

  static std::string Names(TDataSet& dataSet) {
    std::string out;
    dataSet.First();
    while (!dataSet.Eof()) {
      if (!out.empty()) out += ',';
      out += dataSet.FieldByName("NAME").AsString();
      dataSet.Next();
    }
    return out;
  }

  TTempDir Temp;
  TKuraSession Session;
};

TEST_F(KuraTableTest, FieldsComeFromTheEngineTypesAndEditsReachTheTable) {
  auto table = Table("people");
  // The definitions of a closed table come through a cursor opened for them alone.
  table->InitFieldDefs();
  EXPECT_EQ(table->FieldDefs().Count(), 4);
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_FALSE(table->Active());
  table->Open();
  ASSERT_EQ(table->FieldCount(), 4);
  EXPECT_EQ(table->Fields()[0].DataType(), ftInteger);
  EXPECT_TRUE(table->Fields()[0].Required());
  EXPECT_EQ(table->Fields()[1].DataType(), ftString);
  EXPECT_EQ(table->Fields()[1].Size(), 20);
  EXPECT_EQ(table->Fields()[3].DataType(), ftMemo);
  EXPECT_TRUE(table->IsEmpty());

  table->Append();
  table->FieldByName("ID").SetAsInteger(2);
  table->FieldByName("NAME").SetAsString("Bea");
  table->FieldByName("GRP").SetAsInteger(1);
  table->Post();
  table->AppendRecord({1, "Ann", 1});
  table->AppendRecord({3, "Cid", 2});
  EXPECT_EQ(Stored(), "1:Ann:1 2:Bea:1 3:Cid:2");
  EXPECT_EQ(table->RecordCount(), 3);

  table->First();
  EXPECT_EQ(table->RecNo(), 1);
  table->Next();
  table->Edit();
  table->FieldByName("NAME").SetAsString("Bee");
  table->Post();
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Bee");
  table->Last();
  EXPECT_EQ(table->RecNo(), 3);
  table->Delete();
  EXPECT_EQ(Stored(), "1:Ann:1 2:Bee:1");
  table->SetRecNo(1);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
}

TEST(FieldTypeMapTest, EveryDataTypeIsCreatedAsAnEngineTypeThatShowsAsItAgain) {
  for (int t = ftString; t <= ftLargeint; ++t) {
    const auto dataType = static_cast<TDataType>(t);
    TFieldType type;
    TFieldSubType subType;
    ASSERT_TRUE(FieldTypeOfDataType(dataType, type, subType)) << t;
    EXPECT_EQ(DataTypeOfField(type, subType), dataType) << t;
  }
  EXPECT_EQ(DataTypeOfField(TFieldType::Blob, TFieldSubType::Binary), ftBlob);
  EXPECT_EQ(DataTypeOfField(TFieldType::LongWord, TFieldSubType::None), ftInteger);
  EXPECT_EQ(DataTypeOfField(TFieldType::Extended, TFieldSubType::None), ftUnknown);
}

TEST_F(KuraTableTest, ATypeWithoutAFieldTypeIsLeftOutAndRepeatedNamesAreNumbered) {
  {
    TKuraDatabase& database = Session.AcquireDatabase(Temp.Path().string());
    TDataCursor cursor(database.Handle());
    cursor.SetTableName("mixed");
    cursor.SetExclusive(true);
    TTableDefinition definition;
    const auto add = [&](const char* name, TFieldType type, uint8_t size = 0, TFieldSubType sub = TFieldSubType::None) {
      TFieldDefinition d;
      d.Name = name;
      d.FieldType = type;
      d.Size = size;
      d.SubType = sub;
      definition.Fields.push_back(d);
    };
    add("A", TFieldType::SmallInt);
    add("X", TFieldType::Extended);
    add("M", TFieldType::Float, 0, TFieldSubType::Money);
    add("U", TFieldType::LongWord);
    add("W", TFieldType::Word);
    add("L", TFieldType::LargeInt);
    add("D", TFieldType::Date);
    add("T", TFieldType::Time);
    add("S", TFieldType::Timestamp);
    add("B", TFieldType::Boolean);
    add("Y", TFieldType::Bytes, 4);
    add("V", TFieldType::VarBytes, 6);
    add("P", TFieldType::Blob, 0, TFieldSubType::Graphic);
    add("N", TFieldType::Integer, 0, TFieldSubType::AutoInc);
    cursor.CreateTable(definition, false);
    Session.ReleaseDatabase(database);
  }
  auto table = Table("mixed");
  table->Open();
  std::string shown;
  for (const auto& field : table->Fields())
    shown += field->FieldName() + "=" + std::string(DataTypeName(field->DataType())) + "#" +
             std::to_string(field->FieldNo()) + " ";
  EXPECT_EQ(shown,
            "A=Smallint#1 M=Currency#3 U=Integer#4 W=Word#5 L=Largeint#6 D=Date#7 T=Time#8 S=DateTime#9 "
            "B=Boolean#10 Y=Bytes#11 V=VarBytes#12 P=Graphic#13 N=AutoInc#14 ");
  table->Close();

  // Two result columns of one name (a join's) show as NAME and NAME_1.
  class TMapped : public TKuraDataSet {
  public:
    explicit TMapped(TDataCursor& cursor) : FCursor(cursor) {}
    ~TMapped() override { Destroying(); }

  protected:
    TDataCursor* CreateHandle() override { return &FCursor; }
    void DestroyHandle(TDataCursor&) override {}

  private:
    TDataCursor& FCursor;
  };
  Fill({{1, "Ann", 5}});
  TKuraDatabase& database = Session.AcquireDatabase(Temp.Path().string());
  TDataCursor cursor(database.Handle());
  cursor.SetTableName("people");
  cursor.OpenCursor();
  std::vector<TFieldDefinition> map{cursor.FieldDefinitions()[1], cursor.FieldDefinitions()[2],
                                    cursor.FieldDefinitions()[1]};
  map[1].Name = "NAME";
  cursor.SetFieldMap(map);
  {
    TMapped mapped(cursor);
    mapped.Open();
    ASSERT_EQ(mapped.FieldCount(), 3);
    EXPECT_EQ(mapped.Fields()[0].FieldName(), "NAME");
    EXPECT_EQ(mapped.Fields()[1].FieldName(), "NAME_1");
    EXPECT_EQ(mapped.Fields()[2].FieldName(), "NAME_2");
    EXPECT_EQ(mapped.Fields()[1].AsInteger(), 5);
    EXPECT_EQ(mapped.Fields()[2].AsString(), "Ann");
    // Locating by a result field takes the filter path.
    EXPECT_TRUE(mapped.Locate("NAME_1", {5}, 0));
  }
  cursor.CloseCursor();
  Session.ReleaseDatabase(database);
}

TEST_F(KuraTableTest, ANewRecordCanStartAsACopyOfTheCurrentOne) {
  Fill({{1, "Ann", 4}, {2, "Bea", 5}});
  auto table = Table("people");
  table->CopyOnAppend = true;
  table->Open();
  table->Next();
  table->Edit();
  table->FieldByName("GRP").SetAsInteger(6);
  // Inserting while editing ends the edit first: the modified record is posted, and the
  // new one starts as a copy of it.
  table->Insert();
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Bea");
  EXPECT_EQ(table->FieldByName("GRP").AsInteger(), 6);
  table->FieldByName("ID").SetAsInteger(3);
  table->Post();
  EXPECT_EQ(Stored(), "1:Ann:4 2:Bea:6 3:Bea:6");
  table->CopyOnAppend = false;
  table->Insert();
  EXPECT_TRUE(table->FieldByName("NAME").IsNull());
  table->Cancel();
}

TEST_F(KuraTableTest, BookmarksSurviveAReopenAndCompareInIndexOrder) {
  Fill({{1, "Ann", 1}, {2, "Bea", 1}, {3, "Cid", 2}});
  auto table = Table("people");
  table->Open();
  table->Next();
  const TBookmark second = table->GetBookmark();
  table->Next();
  const TBookmark third = table->GetBookmark();
  EXPECT_LT(table->CompareBookmarks(second, third), 0);
  EXPECT_GT(table->CompareBookmarks(third, second), 0);
  EXPECT_EQ(table->CompareBookmarks(second, second), 0);
  EXPECT_EQ(table->CompareBookmarks({}, second), 1);
  EXPECT_EQ(table->CompareBookmarks(second, {}), -1);
  table->Close();
  table->Open();
  EXPECT_TRUE(table->BookmarkValid(second));
  table->GotoBookmark(second);
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Bea");
}

TEST_F(KuraTableTest, FieldWritesFollowTheStateRules) {
  Fill({{1, "Ann", 1}});
  auto table = Table("people");
  table->Open();
  EXPECT_EQ(ErrorOf([&] { table->FieldByName("NAME").SetAsString("x"); }), "Table is not in edit or insert mode.");
  table->FieldByName("NAME").SetReadOnly(true);
  table->Edit();
  EXPECT_EQ(ErrorOf([&] { table->FieldByName("NAME").SetAsString("x"); }), "Field NAME cannot be modified.");
  table->Cancel();
  table->FieldByName("NAME").SetReadOnly(false);
  table->SetKey();
  EXPECT_EQ(ErrorOf([&] { table->FieldByName("NAME").SetAsString("x"); }), "Field NAME is not in the current index.");
  table->FieldByName("ID").SetAsInteger(1);
  table->Cancel();
  EXPECT_EQ(table->State(), dsBrowse);
  // A failed post keeps the edit and the typed values.
  table->Append();
  table->FieldByName("ID").SetAsInteger(1);
  table->FieldByName("NAME").SetAsString("Dup");
  EXPECT_FALSE(ErrorOf([&] { table->Post(); }).empty());
  EXPECT_EQ(table->State(), dsInsert);
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Dup");
  table->FieldByName("ID").Clear();
  EXPECT_FALSE(ErrorOf([&] { table->Post(); }).empty());
  table->FieldByName("ID").SetAsInteger(2);
  table->Post();
  EXPECT_EQ(Stored(), "1:Ann:1 2:Dup:0");
}

TEST_F(KuraTableTest, LocateUsesAnIndexOrAFilterAndStaysPutWhenNothingMatches) {
  Fill({{1, "Ann", 2}, {2, "Bea", 1}, {3, "Cid", 2}, {4, "ann", 3}});
  auto table = Table("people");
  table->Open();
  int scrolls = 0;
  table->AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_TRUE(table->Locate("ID", {3}, 0));  // the active index
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Cid");
  EXPECT_EQ(scrolls, 1);
  EXPECT_TRUE(table->Locate("GRP", {2}, 0));  // ByGroup leads with GRP: first in its order
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
  EXPECT_TRUE(table->Locate("NAME", {"ANN"}, loCaseInsensitive));
  EXPECT_EQ(table->FieldByName("NAME").AsString().size(), 3u);
  EXPECT_TRUE(table->Locate("NAME", {"Ci"}, loPartialKey));
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  EXPECT_TRUE(table->Locate("NAME;GRP", {"Bea", 1}, 0));  // no index: a filter
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);

  scrolls = 0;
  EXPECT_FALSE(table->Locate("NAME;GRP", {"Bea", 2}, 0));
  EXPECT_FALSE(table->Locate("ID", {99}, 0));
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(scrolls, 0);
  table->Next();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(ErrorOf([&] { table->Locate("NOPE", {1}, 0); }), "項目 'NOPE' が見つかりません");

  const std::vector<TVariant> found = table->Lookup("NAME", {"Cid"}, "ID;GRP");
  EXPECT_EQ(found, (std::vector<TVariant>{int64_t{3}, int64_t{2}}));
  EXPECT_TRUE(table->Lookup("NAME", {"Zed"}, "ID").empty());
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
}

TEST_F(KuraTableTest, ALocateUsesTheIndexOfExactlyItsFieldsBeforeALongerOne) {
  auto table = Table("abc");
  table->FieldDefs().Add({"ID", ftInteger});
  table->FieldDefs().Add({"A", ftInteger});
  table->FieldDefs().Add({"B", ftInteger});
  table->FieldDefs().Add({"C", ftInteger});
  table->IndexDefs().Add({"", "ID", ixPrimary});
  // Listed first, so that a search for the first index that starts with A;B finds it.
  table->IndexDefs().Add({"ByABC", "A;B;C", 0});
  table->IndexDefs().Add({"ByAB", "A;B", 0});
  table->CreateTable();
  table->Open();
  table->AppendRecord({1, 1, 1, 9});
  table->AppendRecord({2, 1, 1, 0});
  table->AppendRecord({3, 2, 2, 2});
  table->Last();
  // In A;B order the tie keeps the records' order (ID 1 first); in A;B;C order ID 2 leads.
  ASSERT_TRUE(table->Locate("A;B", {1, 1}, 0));
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
  ASSERT_TRUE(table->Locate("A;B;C", {1, 1, 0}, 0));
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
  // Only a prefix index: the longer one serves.
  ASSERT_TRUE(table->Locate("A", {1}, 0));
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
}

TEST_F(KuraTableTest, FiltersChangeWhileOpenAndABadExpressionKeepsTheOldOne) {
  Fill({{1, "Ann", 1}, {2, "Bea", 2}, {3, "Cid", 1}, {4, "Dot", 3}});
  auto table = Table("people");
  table->Open();
  table->SetFilter("GRP = 1");
  EXPECT_EQ(Names(*table), "Ann,Bea,Cid,Dot");  // not yet filtered
  table->SetFiltered(true);
  EXPECT_EQ(Names(*table), "Ann,Cid");
  EXPECT_FALSE(table->IsSequenced());
  table->SetFilter("GRP > 1");
  EXPECT_EQ(Names(*table), "Bea,Dot");
  EXPECT_FALSE(ErrorOf([&] { table->SetFilter("GRP >"); }).empty());
  EXPECT_EQ(table->Filter(), "GRP > 1");
  EXPECT_EQ(Names(*table), "Bea,Dot");
  table->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("NAME").AsString() != "Dot"; });
  EXPECT_EQ(Names(*table), "Bea");
  // A locate through another index sees the filters of the moment.
  EXPECT_FALSE(table->Locate("NAME", {"ann"}, loCaseInsensitive));
  table->SetFiltered(false);
  EXPECT_TRUE(table->Locate("NAME", {"ann"}, loCaseInsensitive));
  EXPECT_EQ(Names(*table), "Ann,Bea,Cid,Dot");
  // The search of the filters works also while Filtered is off.
  EXPECT_TRUE(table->FindFirst());
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Bea");
  EXPECT_FALSE(table->FindNext());
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Bea");
}

TEST_F(KuraTableTest, BlockReadsDeliverEveryRecordInOrder) {
  Fill({{1, "Ann", 1}, {2, "Bea", 2}, {3, "Cid", 1}, {4, "Dot", 3}, {5, "Eve", 2}});
  auto table = Table("people");
  table->Open();
  table->SetBlockReadSize(2);
  EXPECT_EQ(table->State(), dsBlockRead);
  std::string seen;
  for (table->First(); !table->Eof(); table->Next())
    seen += table->FieldByName("NAME").AsString() + std::to_string(table->RecNo()) + " ";
  EXPECT_EQ(seen, "Ann1 Bea2 Cid3 Dot4 Eve5 ");
  table->SetBlockReadSize(0);
  EXPECT_EQ(table->State(), dsBrowse);
  table->Last();
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Eve");
  table->Close();

  // A record shown from the middle of a block is the one deleted, not the block's last.
  table->SetExclusive(true);
  table->Open();
  table->SetBlockReadSize(3);
  table->First();
  table->Next();
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Bea");
  table->Delete();
  table->SetBlockReadSize(0);
  table->Close();
  EXPECT_EQ(Stored(), "1:Ann:1 3:Cid:1 4:Dot:3 5:Eve:2");
}

TEST_F(KuraTableTest, IndexesChangeTheOrderWhileOpen) {
  Fill({{1, "Cid", 2}, {2, "Ann", 2}, {3, "Bea", 1}});
  auto table = Table("people");
  table->Open();
  EXPECT_EQ(Names(*table), "Cid,Ann,Bea");
  table->Locate("ID", {2}, 0);
  table->SetIndexName("ByName");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);  // stays on its record
  EXPECT_EQ(Names(*table), "Ann,Bea,Cid");
  table->SetIndexFieldNames("GRP;NAME");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->IndexFieldNames(), "GRP;NAME");
  EXPECT_EQ(Names(*table), "Bea,Ann,Cid");
  EXPECT_EQ(ErrorOf([&] { table->SetIndexFieldNames("NAME;GRP"); }), "項目 'NAME;GRP' のインデックスを持っていません");
  EXPECT_EQ(table->IndexFieldNames(), "GRP;NAME");
  table->SetIndexName("");
  EXPECT_EQ(Names(*table), "Cid,Ann,Bea");
  table->UpdateIndexDefs();
  ASSERT_EQ(table->IndexDefs().Count(), 3);
  EXPECT_EQ(table->IndexDefs()[0].Options, ixPrimary | ixUnique);
  EXPECT_EQ(table->IndexDefs()[2].Fields, "NAME");
  EXPECT_EQ(table->IndexDefs()[2].Options, ixCaseInsensitive);
}

TEST_F(KuraTableTest, KeySearchesAndRangesUseTheActiveIndex) {
  Fill({{1, "Ann", 1}, {2, "Bea", 2}, {3, "Cid", 2}, {5, "Eve", 3}});
  auto table = Table("people");
  table->Open();
  EXPECT_TRUE(table->FindKey({3}));
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Cid");
  EXPECT_FALSE(table->FindKey({4}));
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "Cid");
  table->FindNearest({4});
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 5);

  table->SetIndexName("ByGroup");
  table->SetRange({2}, {2});
  EXPECT_EQ(Names(*table), "Bea,Cid");
  EXPECT_EQ(table->RecordCount(), 2);
  table->SetRange({2}, {3});
  EXPECT_EQ(Names(*table), "Bea,Cid,Eve");
  table->CancelRange();
  EXPECT_EQ(table->RecordCount(), 4);
}

TEST_F(KuraTableTest, ADetailFollowsItsMastersCurrentRecord) {
  Fill({{1, "Ann", 1}, {2, "Bea", 2}, {3, "Cid", 2}, {4, "Dot", 3}});
  auto master = Table("people");
  master->Open();
  TDataSource source;
  source.SetDataSet(master.get());
  auto detail = Table("people");
  detail->SetIndexName("ByGroup");
  detail->SetMasterSource(&source);
  detail->SetMasterFields("GRP");
  detail->Open();
  EXPECT_EQ(Names(*detail), "Ann");
  master->Next();
  EXPECT_EQ(Names(*detail), "Bea,Cid");
  master->Last();
  EXPECT_EQ(Names(*detail), "Dot");
  // A new detail record takes the master's values.
  detail->Append();
  EXPECT_EQ(detail->FieldByName("GRP").AsInteger(), 3);
  detail->Cancel();
  EXPECT_EQ(ErrorOf([&] { source.SetDataSet(detail.get()); }),
            "Circular data links are not allowed.");
  master->Close();
  EXPECT_EQ(detail->RecordCount(), 4);
}

TEST_F(KuraTableTest, TheTableItselfIsCreatedEmptiedAndDeleted) {
  auto table = Table("other");
  EXPECT_FALSE(table->Exists());
  auto unnamed = std::make_unique<TKuraTable>();
  unnamed->SetSessionName("Tables");
  unnamed->SetDatabaseName(Temp.Path().string());
  EXPECT_EQ(ErrorOf([&] { unnamed->Open(); }), "Missing table name.");
  table->FieldDefs().Add({"K", ftInteger});
  table->IndexDefs().Add({"", "K", ixPrimary});
  table->CreateTable();
  EXPECT_TRUE(table->Exists());
  table->SetExclusive(true);
  table->Open();
  table->AppendRecord({1});
  table->EmptyTable();
  EXPECT_TRUE(table->IsEmpty());
  table->Close();
  table->DeleteTable();
  EXPECT_FALSE(table->Exists());

  // A directory in the table name becomes the database name.
  auto byPath = std::make_unique<TKuraTable>();
  byPath->SetSessionName("Tables");
  byPath->SetTableName((Temp.Path() / "people").string());
  EXPECT_EQ(byPath->TableName(), "people");
  EXPECT_EQ(byPath->DatabaseName(), Temp.Path().string());
  EXPECT_TRUE(byPath->Exists());
}

TEST_F(KuraTableTest, DatasetsOfOneDatabaseShareItAndAnUnknownSessionIsRefused) {
  auto first = Table("people");
  auto second = Table("people");
  first->Open();
  second->Open();
  ASSERT_NE(first->Database(), nullptr);
  EXPECT_EQ(first->Database(), second->Database());
  EXPECT_EQ(first->Database()->RefCount(), 2);
  EXPECT_EQ(ErrorOf([&] { first->SetDatabaseName("elsewhere"); }), "データセットが開かれているため, この操作は実行できません");
  first->Close();
  second->Close();
  EXPECT_EQ(first->Database(), nullptr);
  EXPECT_NE(Session.FindDatabase(Temp.Path().string()), nullptr);

  auto lost = Table("people");
  lost->SetSessionName("NoSuchSession");
  EXPECT_EQ(ErrorOf([&] { lost->Open(); }), "Session name NoSuchSession is not valid.");
  EXPECT_FALSE(lost->Active());
}

TEST_F(KuraTableTest, BlobStreamsReadWriteSeekAndTruncate) {
  Fill({{1, "Ann", 1}});
  auto table = Table("people");
  table->Open();
  TField& note = table->FieldByName("NOTE");
  EXPECT_EQ(ErrorOf([&] { table->CreateBlobStream(note, bmWrite); }), "Table is not in edit or insert mode.");
  table->Edit();
  {
    auto stream = table->CreateBlobStream(note, bmWrite);
    EXPECT_EQ(stream->Write("hello world", 11), 11);
    EXPECT_EQ(stream->Seek(6, soBeginning), 6);
    EXPECT_EQ(ReadAll(*stream), "world");
    EXPECT_EQ(stream->Seek(0, soEnd), 11);
    char byte;
    EXPECT_EQ(stream->Read(&byte, 1), 0);
    stream->Seek(-6, soEnd);
    stream->Truncate();
    EXPECT_EQ(stream->Size(), 5);
  }
  EXPECT_EQ(note.AsString(), "hello");
  table->Post();
  EXPECT_EQ(Stored(), "1:Ann:1:hello");

  // A write stream starts empty: the old value is gone once posted.
  table->Edit();
  {
    auto stream = table->CreateBlobStream(note, bmWrite);
    stream->Write("new", 3);
  }
  table->Post();
  EXPECT_EQ(Stored(), "1:Ann:1:new");
  note.DataSet().Edit();
  note.SetAsString("memo by text");
  table->Post();
  EXPECT_EQ(note.AsString(), "memo by text");
}

TEST_F(KuraTableTest, AMemoChangedByAnotherCursorIsReadAfterOneRefresh) {
  Fill({{1, "Ann", 1}});
  auto table = Table("people");
  table->Open();
  table->Edit();
  table->FieldByName("NOTE").SetAsString("first");
  table->Post();
  EXPECT_EQ(table->FieldByName("NOTE").AsString(), "first");

  // Another cursor replaces the memo: the BLOB the buffer points at is gone.
  auto other = Table("people");
  other->Open();
  other->Edit();
  other->FieldByName("NOTE").SetAsString(std::string(3000, 'x'));
  other->Post();
  other->Edit();
  other->FieldByName("NOTE").SetAsString("second");
  other->Post();
  EXPECT_EQ(table->FieldByName("NOTE").AsString(), "second");
}

}  // namespace
}  // namespace kura
