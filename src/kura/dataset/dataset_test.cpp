#include "kura/dataset/dataset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kura/dataset/dataset_messages.h"
#include "testing/vector_dataset.h"

namespace kura {
namespace {

using testing::TVectorDataSet;

std::vector<TFieldDef> PeopleFields() {
  return {{"ID", ftInteger, 0, 0, true, 0}, {"NAME", ftString, 20, 0, false, 0}, {"QTY", ftSmallint, 0, 0, false, 0}};
}

// A dataset of `rows` people: ID 1..rows, NAME "nK", QTY K mod 7.
std::unique_ptr<TVectorDataSet> People(int rows) {
  auto dataSet = std::make_unique<TVectorDataSet>(PeopleFields());
  for (int k = 1; k <= rows; ++k) dataSet->AddRow({std::to_string(k), "n" + std::to_string(k), std::to_string(k % 7)});
  return dataSet;
}

// Writes every dataset event into a log.
void RecordEvents(TDataSet& dataSet, std::vector<std::string>& log) {
  const auto note = [&log](const char* name) { return [&log, name](TDataSet&) { log.emplace_back(name); }; };
  dataSet.BeforeOpen = note("BeforeOpen");
  dataSet.AfterOpen = note("AfterOpen");
  dataSet.BeforeClose = note("BeforeClose");
  dataSet.AfterClose = note("AfterClose");
  dataSet.BeforeInsert = note("BeforeInsert");
  dataSet.AfterInsert = note("AfterInsert");
  dataSet.BeforeEdit = note("BeforeEdit");
  dataSet.AfterEdit = note("AfterEdit");
  dataSet.BeforePost = note("BeforePost");
  dataSet.AfterPost = note("AfterPost");
  dataSet.BeforeCancel = note("BeforeCancel");
  dataSet.AfterCancel = note("AfterCancel");
  dataSet.BeforeDelete = note("BeforeDelete");
  dataSet.AfterDelete = note("AfterDelete");
  dataSet.BeforeScroll = note("BeforeScroll");
  dataSet.AfterScroll = note("AfterScroll");
  dataSet.BeforeRefresh = note("BeforeRefresh");
  dataSet.AfterRefresh = note("AfterRefresh");
  dataSet.OnNewRecord = note("OnNewRecord");
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

// A link that writes down what it is told.
class TRecordingLink : public TDataLink {
public:
  std::vector<std::string> Log;

protected:
  void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Log.emplace_back("changed"); }
  void DataSetScrolled(int distance) override { Log.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { Log.push_back(Editing() ? "editing" : "not editing"); }
  void LayoutChanged() override { Log.emplace_back("layout"); }
  void RecordChanged(TField* field) override { Log.push_back(field != nullptr ? "field " + field->FieldName() : "record"); }
};

std::string Names(const TVectorDataSet& dataSet) {
  std::string text;
  for (int row = 0; row < dataSet.RowCount(); ++row) text += (row == 0 ? "" : ",") + dataSet.RowText(row, 2);
  return text;
}

TEST(DataSetTest, EachOperationRunsItsEventsInOrderAndLeavesTheRowsAsItSays) {
  struct TCase {
    const char* Name;
    std::function<void(TDataSet&)> Prepare;
    std::function<void(TDataSet&)> Action;
    const char* Events;
    TDataSetState State;
    const char* Rows;
  };
  const auto none = [](TDataSet&) {};
  const auto second = [](TDataSet& d) { d.Next(); };
  const std::vector<TCase> cases = {
      {"open", none, [](TDataSet&) {}, "", dsBrowse, "n1,n2,n3"},
      {"append", none, [](TDataSet& d) { d.Append(); }, "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll", dsInsert, "n1,n2,n3"},
      {"append and post", none,
       [](TDataSet& d) {
         d.Append();
         d.FieldByName("ID").SetAsInteger(9);
         d.FieldByName("NAME").SetAsString("x");
         d.Post();
       },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll BeforePost AfterPost", dsBrowse, "n1,n2,n3,x"},
      {"insert and post", second,
       [](TDataSet& d) {
         d.Insert();
         d.FieldByName("ID").SetAsInteger(9);
         d.FieldByName("NAME").SetAsString("x");
         d.Post();
       },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll BeforePost AfterPost", dsBrowse, "n1,x,n2,n3"},
      {"insert and cancel", second,
       [](TDataSet& d) {
         d.Insert();
         d.Cancel();
       },
       "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll BeforeCancel BeforeScroll AfterCancel AfterScroll",
       dsBrowse, "n1,n2,n3"},
      {"edit and post", second,
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName("NAME").SetAsString("y");
         d.Post();
       },
       "BeforeEdit AfterEdit BeforePost AfterPost", dsBrowse, "n1,y,n3"},
      {"edit and cancel", second,
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName("NAME").SetAsString("y");
         d.Cancel();
       },
       "BeforeEdit AfterEdit BeforeCancel AfterCancel", dsBrowse, "n1,n2,n3"},
      {"edit left unmodified by a move", second,
       [](TDataSet& d) {
         d.Edit();
         d.Next();
       },
       "BeforeEdit AfterEdit BeforeCancel AfterCancel BeforeScroll AfterScroll", dsBrowse, "n1,n2,n3"},
      {"edit posted by a move", second,
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName("NAME").SetAsString("z");
         d.Next();
       },
       "BeforeEdit AfterEdit BeforePost AfterPost BeforeScroll AfterScroll", dsBrowse, "n1,z,n3"},
      {"delete", second, [](TDataSet& d) { d.Delete(); }, "BeforeDelete BeforeScroll AfterDelete AfterScroll", dsBrowse, "n1,n3"},
      {"refresh", none, [](TDataSet& d) { d.Refresh(); }, "BeforeRefresh AfterRefresh", dsBrowse, "n1,n2,n3"},
      {"close while editing", second,
       [](TDataSet& d) {
         d.Edit();
         d.FieldByName("NAME").SetAsString("y");
         d.Close();
       },
       "BeforeEdit AfterEdit BeforeCancel AfterCancel BeforeClose AfterClose", dsInactive, "n1,n2,n3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> log;  // outlives the dataset, whose destructor still fires events
    auto dataSet = People(3);
    dataSet->Open();
    c.Prepare(*dataSet);
    RecordEvents(*dataSet, log);
    c.Action(*dataSet);
    EXPECT_EQ(Join(log), c.Events);
    EXPECT_EQ(dataSet->State(), c.State);
    EXPECT_EQ(Names(*dataSet), c.Rows);
  }
}

TEST(DataSetTest, OpeningRunsItsEventsAndStandsOnTheFirstRecord) {
  std::vector<std::string> log;
  auto dataSet = People(3);
  RecordEvents(*dataSet, log);
  dataSet->Open();
  EXPECT_EQ(Join(log), "BeforeOpen AfterOpen AfterScroll");
  EXPECT_TRUE(dataSet->Bof());
  EXPECT_FALSE(dataSet->Eof());
  EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "n1");
  EXPECT_EQ(dataSet->RecNo(), 1);

  auto empty = People(0);
  empty->Open();
  EXPECT_TRUE(empty->Bof());
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->FieldByName("NAME").IsNull());
  EXPECT_EQ(empty->MoveBy(5), 0);
}

TEST(DataSetTest, NavigationSetsBofAndEofAtTheEnds) {
  auto dataSet = People(5);
  dataSet->Open();
  EXPECT_EQ(dataSet->MoveBy(3), 3);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(dataSet->MoveBy(10), 1);
  EXPECT_TRUE(dataSet->Eof());
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 5);
  EXPECT_EQ(dataSet->MoveBy(-10), -4);
  EXPECT_TRUE(dataSet->Bof());
  dataSet->Last();
  EXPECT_TRUE(dataSet->Eof());
  EXPECT_EQ(dataSet->RecNo(), 5);
  dataSet->Prior();
  EXPECT_FALSE(dataSet->Eof());
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 4);
  dataSet->SetRecNo(2);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 2);
  int walked = 0;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) ++walked;
  EXPECT_EQ(walked, 5);
}

TEST(DataSetTest, ALinksWindowHoldsOnlyItsRecordsWhateverTheDataSetsSize) {
  auto dataSet = People(1000);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetBufferCount(10);
  link.SetDataSource(&source);
  dataSet->Open();
  EXPECT_EQ(dataSet->BufferCount(), 10);
  EXPECT_LE(dataSet->ReadCount(), 11);
  EXPECT_EQ(link.RecordCount(), 10);
  EXPECT_EQ(link.ActiveRecord(), 0);

  // Walking to the end reads each record once (plus the window's refills).
  dataSet->ResetReadCount();
  for (int k = 1; k < 1000; ++k) {
    dataSet->Next();
    ASSERT_LE(dataSet->BufferedRecordCount(), 10);
    ASSERT_GE(link.ActiveRecord(), 0);
    ASSERT_LT(link.ActiveRecord(), 10);
  }
  EXPECT_LE(dataSet->ReadCount(), 1000);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 1000);
  EXPECT_EQ(link.ActiveRecord(), 9);

  // Moving back inside the window reads nothing.
  dataSet->ResetReadCount();
  dataSet->MoveBy(-9);
  EXPECT_EQ(dataSet->ReadCount(), 0);
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 991);

  // The window shows consecutive records; painting it moves no record.
  for (int row = 0; row < link.RecordCount(); ++row) {
    link.SetActiveRecord(row);
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 991 + row);
  }
  link.SetActiveRecord(0);

  // First and Last read a window each, not the records between.
  dataSet->ResetReadCount();
  dataSet->First();
  EXPECT_LE(dataSet->ReadCount(), 11);
  dataSet->ResetReadCount();
  dataSet->Last();
  EXPECT_LE(dataSet->ReadCount(), 11);
  EXPECT_EQ(link.ActiveRecord(), 9);
  dataSet->ResetReadCount();
  dataSet->SetRecNo(500);
  EXPECT_LE(dataSet->ReadCount(), 12);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 500);
}

TEST(DataSetTest, TheRingFollowsTheLargestLinkAndKeepsTheActiveRecordWhenItShrinks) {
  auto dataSet = People(100);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink small;
  small.SetBufferCount(3);
  small.SetDataSource(&source);
  auto large = std::make_unique<TRecordingLink>();
  large->SetBufferCount(10);
  large->SetDataSource(&source);
  dataSet->Open();
  EXPECT_EQ(dataSet->BufferCount(), 10);
  dataSet->MoveBy(15);
  const int id = dataSet->FieldByName("ID").AsInteger();
  EXPECT_EQ(small.ActiveRecord(), 2);
  large.reset();
  EXPECT_EQ(dataSet->BufferCount(), 3);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), id);
  EXPECT_GE(small.ActiveRecord(), 0);
  EXPECT_LT(small.ActiveRecord(), 3);
  dataSet->Next();
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), id + 1);
}

TEST(DataSetTest, LinksLearnOfStatesEditingAndScrolling) {
  auto dataSet = People(20);
  TDataSource source;
  std::vector<TDataSetState> states;
  source.OnStateChange = [&states](TDataSource& s) { states.push_back(s.State()); };
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  dataSet->Open();
  dataSet->MoveBy(5);
  dataSet->Edit();
  dataSet->FieldByName("NAME").SetAsString("e");
  dataSet->Post();
  dataSet->Close();
  EXPECT_EQ(Join(link.Log),
            "active changed scrolled 2 editing record field NAME not editing changed inactive");
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsInactive}));
}

TEST(DataSetTest, DisabledControlsHearNothingUntilTheLastEnableExceptAClose) {
  auto dataSet = People(50);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetDataSource(&source);
  TFieldDataLink fieldLink;
  fieldLink.SetFieldName("NAME");
  fieldLink.SetDataSource(&source);
  dataSet->Open();
  ASSERT_NE(fieldLink.Field(), nullptr);
  link.Log.clear();

  dataSet->DisableControls();
  dataSet->DisableControls();
  dataSet->MoveBy(10);
  dataSet->Edit();
  dataSet->FieldByName("NAME").SetAsString("q");
  dataSet->Post();
  dataSet->EnableControls();
  EXPECT_TRUE(link.Log.empty());
  dataSet->EnableControls();
  EXPECT_EQ(Join(link.Log), "changed");

  // A close is told at once, so that no control keeps a field of the closed dataset.
  link.Log.clear();
  dataSet->DisableControls();
  dataSet->Close();
  EXPECT_EQ(Join(link.Log), "inactive");
  EXPECT_EQ(fieldLink.Field(), nullptr);
  dataSet->Open();
  EXPECT_FALSE(link.Active());
  dataSet->EnableControls();
  EXPECT_TRUE(link.Active());
  ASSERT_NE(fieldLink.Field(), nullptr);
  EXPECT_EQ(fieldLink.Field()->AsString(), "n1");
}

TEST(DataSetTest, AControlsOwnWriteDoesNotComeBackToIt) {
  auto dataSet = People(3);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TFieldDataLink writer;
  TFieldDataLink watcher;
  int writerShown = 0;
  int watcherShown = 0;
  std::string typed = "typed";
  writer.SetFieldName("NAME");
  watcher.SetFieldName("NAME");
  writer.OnDataChange = [&writerShown] { ++writerShown; };
  watcher.OnDataChange = [&watcherShown] { ++watcherShown; };
  writer.OnUpdateData = [&writer, &typed] { writer.Field()->SetAsString(typed); };
  writer.SetDataSource(&source);
  watcher.SetDataSource(&source);
  dataSet->Open();
  ASSERT_TRUE(writer.Edit());
  writerShown = watcherShown = 0;
  writer.Modified();
  dataSet->UpdateRecord();
  EXPECT_EQ(writerShown, 0);
  EXPECT_EQ(watcherShown, 1);
  EXPECT_FALSE(writer.IsModified());
  dataSet->Post();
  EXPECT_EQ(dataSet->RowText(0, 2), "typed");
}

TEST(DataSetTest, FieldWritesFollowTheStateAndTheFieldsRules) {
  auto dataSet = People(3);
  dataSet->Open();
  TField& name = dataSet->FieldByName("NAME");
  try {
    name.SetAsString("x");
    FAIL() << "a write while browsing";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(msg::kNotEditing));
  }
  name.SetReadOnly(true);
  dataSet->Edit();
  try {
    name.SetAsString("x");
    FAIL() << "a write of a read-only field";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Field NAME cannot be modified.");
  }
  EXPECT_EQ(name.AsString(), "n1");
  dataSet->Cancel();

  // The field's own check sees the new value and may refuse it; the old one stays.
  name.SetReadOnly(false);
  std::string seen;
  name.OnValidate = [&seen](TField& f) {
    seen = f.AsString();
    if (seen == "bad") throw EDatabaseError("no bad names");
  };
  dataSet->Edit();
  EXPECT_THROW(name.SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(seen, "bad");
  EXPECT_EQ(name.AsString(), "n1");
  name.SetAsString("good");
  EXPECT_EQ(name.AsString(), "good");
  EXPECT_TRUE(dataSet->Modified());
  dataSet->Post();
  EXPECT_EQ(dataSet->RowText(0, 2), "good");
}

TEST(DataSetTest, APostWithARequiredFieldEmptyIsRefusedAndKeepsTheRecord) {
  auto dataSet = People(2);
  dataSet->Open();
  dataSet->Append();
  dataSet->FieldByName("NAME").SetAsString("typed");
  try {
    dataSet->Post();
    FAIL() << "ID is required";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "項目 'ID' には値が必要です");
  }
  EXPECT_EQ(dataSet->State(), dsInsert);
  EXPECT_EQ(dataSet->FieldByName("NAME").AsString(), "typed");
  EXPECT_EQ(dataSet->RowCount(), 2);
  dataSet->FieldByName("ID").SetAsInteger(3);
  dataSet->Post();
  EXPECT_EQ(Names(*dataSet), "n1,n2,typed");
}

TEST(DataSetTest, PostErrorsGoToTheirEventWhichMayRetryAbortOrFail) {
  auto dataSet = People(1);
  int refusals = 0;
  dataSet->PostCheck = [&refusals](const uint8_t*) {
    if (refusals > 0) {
      --refusals;
      throw EDatabaseError("Key violation.");
    }
  };
  dataSet->Open();
  const auto appendOne = [&] {
    dataSet->Append();
    dataSet->FieldByName("ID").SetAsInteger(2);
  };

  std::vector<TDataAction> actions;
  dataSet->OnPostError = [&actions](TDataSet&, EDatabaseError& e, TDataAction& action) {
    EXPECT_EQ(std::string(e.what()), "Key violation.");
    action = actions.front();
    actions.erase(actions.begin());
  };
  refusals = 2;
  actions = {daRetry, daRetry};
  appendOne();
  dataSet->Post();
  EXPECT_EQ(dataSet->RowCount(), 2);

  refusals = 1;
  actions = {daAbort};
  appendOne();
  EXPECT_THROW(dataSet->Post(), EAbort);
  EXPECT_EQ(dataSet->State(), dsInsert);
  dataSet->Cancel();

  refusals = 1;
  actions = {daFail};
  appendOne();
  EXPECT_THROW(dataSet->Post(), EDatabaseError);
  EXPECT_EQ(dataSet->State(), dsInsert);
  EXPECT_EQ(dataSet->RowCount(), 2);
}

TEST(DataSetTest, ReadOnlyDataSetsRefuseChanges) {
  auto dataSet = People(2);
  dataSet->SetReadOnly(true);
  dataSet->Open();
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { dataSet->Edit(); }, [&] { dataSet->Append(); }, [&] { dataSet->Insert(); }, [&] { dataSet->Delete(); }}) {
    EXPECT_THROW(action(), EDatabaseError);
    EXPECT_EQ(dataSet->State(), dsBrowse);
  }
  EXPECT_EQ(dataSet->RowCount(), 2);
}

TEST(DataSetTest, BookmarksReturnToTheirRecord) {
  auto dataSet = People(100);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TRecordingLink link;
  link.SetBufferCount(5);
  link.SetDataSource(&source);
  dataSet->Open();
  dataSet->MoveBy(36);
  const TBookmark mark = dataSet->GetBookmark();
  dataSet->Last();
  const TBookmark last = dataSet->GetBookmark();
  dataSet->GotoBookmark(mark);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 37);
  EXPECT_TRUE(dataSet->BookmarkValid(mark));

  EXPECT_EQ(dataSet->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(dataSet->CompareBookmarks({}, mark), 1);
  EXPECT_EQ(dataSet->CompareBookmarks(mark, {}), -1);
  EXPECT_LT(dataSet->CompareBookmarks(mark, last), 0);
  EXPECT_GT(dataSet->CompareBookmarks(last, mark), 0);
  EXPECT_EQ(dataSet->CompareBookmarks(mark, mark), 0);

  dataSet->Delete();
  EXPECT_FALSE(dataSet->BookmarkValid(mark));
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 38);
  EXPECT_THROW(dataSet->GotoBookmark(mark), EDatabaseError);
  dataSet->Append();
  EXPECT_TRUE(dataSet->GetBookmark().empty());
  dataSet->Cancel();
}

TEST(DataSetTest, LocateMovesToTheFirstMatchAndLookupOnlyReads) {
  auto dataSet = People(30);
  dataSet->Open();
  dataSet->MoveBy(4);
  struct TCase {
    const char* Fields;
    std::vector<TVariant> Values;
    TLocateOptions Options;
    int FoundId;  // 0: not found
  };
  const std::vector<TCase> cases = {
      {"ID", {17}, 0, 17},
      {"NAME", {"n12"}, 0, 12},
      {"NAME", {"N12"}, 0, 0},
      {"NAME", {"N12"}, loCaseInsensitive, 12},
      {"NAME", {"n2"}, loPartialKey, 2},
      {"QTY;NAME", {3, "n10"}, 0, 10},
      {"QTY;NAME", {4, "n10"}, 0, 0},
      {"ID", {nullptr}, 0, 0},
      {"ID", {999}, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Fields) + " " + c.Values[0].AsString());
    dataSet->SetRecNo(5);
    EXPECT_EQ(dataSet->Locate(c.Fields, c.Values, c.Options), c.FoundId != 0);
    EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), c.FoundId != 0 ? c.FoundId : 5);
  }
  try {
    dataSet->Locate("NOPE", {1}, 0);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "項目 'NOPE' が見つかりません");
  }

  dataSet->SetRecNo(8);
  const std::vector<TVariant> values = dataSet->Lookup("ID", {21}, "NAME;QTY");
  EXPECT_EQ(values, (std::vector<TVariant>{"n21", int64_t{0}}));
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 8);
  EXPECT_TRUE(dataSet->Lookup("ID", {99}, "NAME").empty());
}

TEST(DataSetTest, CalculatedFieldsAreComputedForEveryRecordAndWhileEditing) {
  auto dataSet = People(5);
  TField& twice = dataSet->AddField({"TWICE", ftInteger, 0, 0, false, 0}, fkCalculated);
  dataSet->AddField({"ID", ftUnknown, 0, 0, false, 0});
  dataSet->AddField({"NAME", ftUnknown, 0, 0, false, 0});
  dataSet->OnCalcFields = [](TDataSet& d) {
    if (!d.FieldByName("ID").IsNull()) d.FieldByName("TWICE").SetAsInteger(d.FieldByName("ID").AsInteger() * 2);
  };
  dataSet->Open();
  EXPECT_EQ(dataSet->FieldCount(), 3);
  EXPECT_EQ(dataSet->FindField("QTY"), nullptr);
  for (int id = 1; !dataSet->Eof(); dataSet->Next(), ++id) EXPECT_EQ(twice.AsInteger(), id * 2);
  dataSet->Append();
  EXPECT_TRUE(twice.IsNull());
  dataSet->FieldByName("ID").SetAsInteger(21);
  EXPECT_EQ(twice.AsInteger(), 42);
  dataSet->Cancel();
  EXPECT_THROW(twice.SetAsInteger(1), EDatabaseError);
  dataSet->Close();
  EXPECT_EQ(dataSet->FieldCount(), 3);  // persistent fields outlive the open
  EXPECT_THROW(dataSet->AddField({"ID", ftInteger, 0, 0, false, 0}), EDatabaseError);
}

TEST(DataSetTest, FiltersHideRecordsAndTheFindOperationsUseThemWhileOff) {
  auto dataSet = People(20);
  dataSet->Open();
  dataSet->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() % 5 == 0; });
  std::vector<int> ids;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) ids.push_back(dataSet->FieldByName("ID").AsInteger());
  EXPECT_EQ(ids.size(), 20u);

  EXPECT_TRUE(dataSet->FindFirst());
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 5);
  EXPECT_TRUE(dataSet->FindNext());
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 10);
  EXPECT_TRUE(dataSet->FindLast());
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 20);
  EXPECT_FALSE(dataSet->FindNext());
  EXPECT_FALSE(dataSet->Found());
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 20);

  dataSet->SetFiltered(true);
  ids.clear();
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) ids.push_back(dataSet->FieldByName("ID").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{5, 10, 15, 20}));

  // A handler that throws lets the record through and reports to the application.
  std::vector<std::string> reported;
  SetApplicationExceptionHandler([&reported](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reported.emplace_back(e.what());
    }
  });
  dataSet->SetOnFilterRecord([](TDataSet& d, bool& accept) {
    if (d.FieldByName("ID").AsInteger() == 3) throw EDatabaseError("filter failed");
    accept = false;
  });
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(dataSet->FieldByName("ID").AsInteger(), 3);
  EXPECT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), "filter failed");
}

TEST(DataSetTest, ADataSetDestroyedUnderItsControlsLeavesThemInactive) {
  TDataSource source;
  TRecordingLink link;
  TFieldDataLink fieldLink;
  fieldLink.SetFieldName("NAME");
  link.SetDataSource(&source);
  fieldLink.SetDataSource(&source);
  {
    auto dataSet = People(3);
    source.SetDataSet(dataSet.get());
    dataSet->Open();
    ASSERT_NE(fieldLink.Field(), nullptr);
  }
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(fieldLink.Field(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);

  // And a source destroyed under its links leaves them without a source.
  auto owned = std::make_unique<TDataSource>();
  TRecordingLink orphan;
  orphan.SetDataSource(owned.get());
  owned.reset();
  EXPECT_EQ(orphan.DataSource(), nullptr);
}

// A dataset with a master source, for the circular-link rule.
class TDetailDataSet : public TVectorDataSet {
public:
  TDetailDataSet() : TVectorDataSet(PeopleFields()) {}
  TDataSource* Master = nullptr;
  TDataSource* MasterDataSource() const override { return Master; }
};

TEST(DataSetTest, ASourceCannotShowADataSetWhoseMastersLeadBackToIt) {
  TDetailDataSet master;
  TDetailDataSet detail;
  TDataSource masterSource;
  TDataSource detailSource;
  masterSource.SetDataSet(&master);
  detail.Master = &masterSource;
  detailSource.SetDataSet(&detail);
  EXPECT_TRUE(detailSource.IsLinkedTo(&master));
  EXPECT_FALSE(masterSource.IsLinkedTo(&detail));
  // The master made a detail of the detail: showing it through detailSource would loop.
  master.Master = &detailSource;
  TDataSource other;
  try {
    other.SetDataSet(&detail);  // fine: other is not on the chain
    masterSource.SetDataSet(nullptr);
    masterSource.SetDataSet(&master);
    FAIL() << "master's chain leads back to masterSource";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Circular data links are not allowed.");
  }
  EXPECT_EQ(other.DataSet(), &detail);
  EXPECT_EQ(masterSource.DataSet(), nullptr);
}

}  // namespace
}  // namespace kura
