#include "korvane/store/data_module.h"

#include <cstdlib>
#include <string>

#include "korvane/store/cp932_codec.h"
#include "korvane/texts.h"
#include "kura/base/database_error.h"
#include "kura/dataset/field.h"

namespace korvane {

namespace {

// The SQL texts, line for line. Text constants are in code page 932, as the engine
// reads them: "■" is 81A1, the table-of-contents mark of the private-use area F040.
constexpr char kContentsCondition[] = "Where CMT like \"\x81\xa1%\" or CMT like \"\xf0\x40%\"";
constexpr char kHeadingCondition[] = "Where MNB > :MNB and MNB < :MNB + 100";
constexpr char kAllCondition[] = "Where MNB > 0";

}  // namespace

TDataModule1::TDataModule1(const std::string& directory) : FDirectory(directory) {
  const struct {
    kura::TKuraQuery& Query;
    kura::TDataSource& Source;
    const char* DesignText;
  } components[] = {
      {KuraQuery1, DataSource1, "select * from temazu"},
      {KuraQuery2, DataSource2, "select * from tejun"},
      {KuraQuery3, DataSource3, "select * from tejun "},
      {KuraQuery4, DataSource4, "select * from temazu"},
  };
  for (const auto& component : components) {
    component.Query.SetDatabaseName(directory);
    component.Query.RequestLive = true;
    component.Query.SetMaxRowCount(-1);
    component.Query.AutoDisplayLabels = false;
    component.Query.CopyOnAppend = false;
    component.Query.SQL().Add(component.DesignText);
    component.Source.SetDataSet(&component.Query);
  }
  KuraQuery1.BeforeEdit = [this](kura::TDataSet&) { EditMNB = CurMNB; };
  KuraQuery1.BeforePost = [this](kura::TDataSet&) {
    // A row the lists could not show (no number, a number below 1) or without a title is
    // refused; the row stays in edit or insert state with what was typed.
    const kura::TField& number = KuraQuery1.Fields()[0];
    if (number.IsNull()) throw kura::EDatabaseError(texts::kThemeNumberMissing);
    if (number.AsInteger() < 1) throw kura::EDatabaseError(texts::kThemeNumberNotPositive);
    if (KuraQuery1.Fields()[1].AsString().empty()) throw kura::EDatabaseError(texts::kThemeTitleMissing);
    // The number being posted decides whether the row is a heading or a problem (not
    // the diagram laid out before: a problem registered after looking at a heading would
    // otherwise be stored without its set-up).
    EditMNB = ThemeNumber();
    if (OnCheckSetup) OnCheckSetup();
  };
}

TDataModule1::~TDataModule1() {
  for (kura::TKuraQuery* query : {&KuraQuery1, &KuraQuery2, &KuraQuery3, &KuraQuery4}) {
    try {
      query->Close();
    } catch (...) {
      // Closing cancels edits and writes nothing: a failure has nothing to lose, and a
      // destructor cannot report it.
    }
  }
}

void TDataModule1::SetLines(kura::TKuraQuery& query, std::initializer_list<const char*> lines) {
  query.Close();
  query.SQL().Clear();
  for (const char* line : lines) query.SQL().Add(line);
}

void TDataModule1::OpenThemeList(TThemeListKind kind) {
  switch (kind) {
    case TThemeListKind::TableOfContents:
      SetLines(KuraQuery1, {"select *", "from temazu", kContentsCondition, "order by MNB"});
      break;
    case TThemeListKind::UnderHeading:
      SetLines(KuraQuery1, {"select *", "from temazu", kHeadingCondition, "order by MNB"});
      // Both occurrences of :MNB are parameters of their own.
      KuraQuery1.Params()[0].SetAsInteger(CurMNB);
      KuraQuery1.Params()[1].SetAsInteger(CurMNB);
      break;
    case TThemeListKind::All:
      SetLines(KuraQuery1, {"select *", "from temazu", kAllCondition, "order by MNB"});
      break;
  }
  KuraQuery1.Open();
}

void TDataModule1::OpenSequences(int32_t mnb) {
  SetLines(KuraQuery2, {"Select *", "From tejun", "Where MNB = :MNB"});
  KuraQuery2.ParamByName("MNB").SetAsInteger(mnb);
  KuraQuery2.Open();
}

int32_t TDataModule1::FirstFreeBFR(int32_t mnb) {
  SetLines(KuraQuery3, {"Select *", "From tejun", "Where (MNB = :MNB) and (BFR > 0) order by BFR"});
  KuraQuery3.ParamByName("MNB").SetAsInteger(mnb);
  KuraQuery3.Open();
  int32_t i = 1;
  for (KuraQuery3.First(); !KuraQuery3.Eof(); KuraQuery3.Next()) {
    if (KuraQuery3.Fields()[fBFR].AsInteger() != i) return i;
    ++i;
  }
  KuraQuery3.Close();
  return i;
}

int32_t TDataModule1::MoveField(TMoveField field) const {
  if (!KuraQuery2.Active()) return 0;
  return KuraQuery2.Fields()[field].AsInteger();
}

std::string TDataModule1::MoveComment() const {
  if (!HasSequenceRows()) return {};
  try {
    return Cp932ToUtf8(KuraQuery2.FieldByName("CMT").AsString());
  } catch (const ECodecError&) {
    return {};
  }
}

bool TDataModule1::HasSequenceRows() const { return KuraQuery2.Active() && !KuraQuery2.IsEmpty(); }

void TDataModule1::GotoRow(int32_t tnb) {
  KuraQuery2.First();
  if (tnb > 1) KuraQuery2.MoveBy(tnb - 1);
}

bool TDataModule1::LocateTNB(int32_t tnb) {
  if (!HasSequenceRows()) return false;
  return KuraQuery2.Locate("TNB", {kura::TVariant(tnb)}, 0);
}

int32_t TDataModule1::ThemeNumber() const {
  if (!KuraQuery1.Active()) return 0;
  return KuraQuery1.Fields()[0].AsInteger();
}

std::string TDataModule1::ThemeTitle() const {
  if (!KuraQuery1.Active() || KuraQuery1.IsEmpty()) return {};
  try {
    return Cp932ToUtf8(KuraQuery1.Fields()[1].AsString());
  } catch (const ECodecError&) {
    // Only shown as the heading's caption: a damaged title must not stop the layout.
    return {};
  }
}

bool TDataModule1::LocateTheme(int32_t mnb) {
  if (!KuraQuery1.Active() || KuraQuery1.IsEmpty()) return false;
  return KuraQuery1.Locate("MNB", {kura::TVariant(mnb)}, 0);
}

int TDataModule1::SeekSequenceEnd() {
  int count = 1;
  while (MoveField(fBFR) == 0) {
    KuraQuery2.Next();
    // Data that ends inside a sequence (a damaged book) ends the walk on its last row.
    if (KuraQuery2.Eof()) break;
    ++count;
  }
  return count;
}

void TDataModule1::SeekSequenceStart() {
  while (MoveField(fBTO) == 0) {
    KuraQuery2.Prior();
    if (KuraQuery2.Bof()) break;
  }
}

void TDataModule1::StepBackRow() {
  const int32_t from = MoveField(fBTO);
  if (from == 0) {
    KuraQuery2.Prior();
    return;
  }
  for (KuraQuery2.First(); !KuraQuery2.Eof(); KuraQuery2.Next()) {
    if (MoveField(fBFR) == from) return;
  }
  // The start node has no end row: back to the end of the set-up run.
  KuraQuery2.First();
  SeekSequenceEnd();
}

void TDataModule1::RenumberTNB() {
  // The controls wait until the whole run is renumbered (instead of following each row).
  KuraQuery2.DisableControls();
  try {
    int32_t number = 1;
    KuraQuery2.First();
    while (!KuraQuery2.Eof()) {
      KuraQuery2.Edit();
      KuraQuery2.Fields()[fTNB].SetAsInteger(number++);
      KuraQuery2.Next();
    }
    // The last row's edit is posted by the move that found the end.
    KuraQuery2.CheckBrowseMode();
  } catch (...) {
    KuraQuery2.EnableControls();
    throw;
  }
  KuraQuery2.EnableControls();
}

int TDataModule1::CollectContinuations(int32_t node) {
  for (TCandidate& candidate : Candidates) candidate.TNB = 0;
  if (KuraQuery2.IsEmpty()) return 0;
  // The current row is found again by its bookmark: the same row as locating its TNB
  // (TNB is the row's position), without a search.
  const kura::TBookmark current = KuraQuery2.GetBookmark();
  int found = 0;
  int extra = 0;
  KuraQuery2.DisableControls();
  try {
    for (; !KuraQuery2.Eof(); KuraQuery2.Next()) {
      if (MoveField(fBTO) != node) continue;
      if (MoveField(fTES) == 1 && std::abs(MoveField(fCOL)) != Side) continue;
      if (found == kMaxCandidates) {
        ++extra;
        continue;
      }
      Candidates[static_cast<std::size_t>(found++)] = {MoveField(fTNB), MoveField(fTES), MoveField(fCOL), MoveField(fPST)};
    }
    KuraQuery2.GotoBookmark(current);
  } catch (...) {
    KuraQuery2.EnableControls();
    throw;
  }
  KuraQuery2.EnableControls();
  if (extra > 0 && OnMessage) {
    std::string message = texts::kTooManyContinuations;
    message.replace(message.find("%1"), 2, std::to_string(node));
    OnMessage(message);
  }
  return found;
}

int TDataModule1::NextStepKind() {
  if (!HasSequenceRows()) return 0;  // nothing laid out: nothing follows
  const int32_t end = MoveField(fBFR);
  if (end == 0) return 1;
  const int n = CollectContinuations(end);
  if (n == 0) return 0;
  return n == 1 ? 2 : 3;
}

}  // namespace korvane
