#include "kura/dataset/kura_table.h"

#include <algorithm>
#include <cstring>

#include "kura/base/names_paths.h"
#include "kura/dataset/data_link.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/dataset/field_type_map.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_session.h"
#include "kura/engine/data_cursor.h"
#include "kura/engine/data_directory.h"
#include "kura/storage/index_key.h"

namespace kura {

namespace {

constexpr int kMaxKeyFields = 16;

// The field names of a ";"-separated list, trimmed, empty entries dropped.
std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    const std::string_view name = TrimBlanks(list.substr(start, end - start));
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ';';
    out += name;
  }
  return out;
}

}  // namespace

// ---- Index definitions ---------------------------------------------------------------------------

TIndexDef& TIndexDefs::Add(TIndexDef definition) {
  FItems.push_back(std::move(definition));
  return FItems.back();
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
  for (const TIndexDef& d : FItems)
    if (SameName(d.Name, name)) return &d;
  return nullptr;
}

const TIndexDef* TIndexDefs::FindForFields(const std::string& fields) const {
  const std::string wanted = JoinNames(SplitNames(fields));
  for (const TIndexDef& d : FItems)
    if (JoinNames(SplitNames(d.Fields)) == wanted) return &d;
  return nullptr;
}

// ---- The master link -------------------------------------------------------------------------------

// Tells the detail table when the master's current record changes or the master closes.
class TKuraTable::TMasterLink : public TDataLink {
public:
  explicit TMasterLink(TKuraTable& table) : FTable(table) {}

protected:
  void ActiveChanged() override {
    if (!FTable.Active()) return;
    Active() ? FTable.MasterChanged() : FTable.MasterDisabled();
  }
  void RecordChanged(TField* field) override {
    // A change of a field that is no master field does not move the detail.
    if (field != nullptr) {
      const std::vector<TField*> fields = FTable.MasterFieldList();
      if (std::find(fields.begin(), fields.end(), field) == fields.end()) return;
    }
    if (FTable.Active() && Active() && DataSet()->State() != dsSetKey) FTable.MasterChanged();
  }
  void CheckBrowseMode() override {
    if (FTable.Active()) FTable.CheckBrowseMode();
  }

private:
  TKuraTable& FTable;
};

// ---- TKuraTable ----------------------------------------------------------------------------------

TKuraTable::TKuraTable(TComponent* owner) : TKuraDBDataSet(owner), FMasterLink(std::make_unique<TMasterLink>(*this)) {}

TKuraTable::~TKuraTable() {
  Destroying();
  FMasterLink->SetDataSource(nullptr);
}

void TKuraTable::SetTableName(const std::string& name) {
  CheckInactive();
  std::string value = NormalizePath(name);
  const std::size_t slash = value.rfind(kPathDelimiter);
  if (slash != std::string::npos) {
    if (!FInMemory) SetDatabaseName(value.substr(0, slash));
    value = value.substr(slash + 1);
  }
  if (value == FTableName) return;
  FTableName = value;
  FIndexDefs.Clear();
  FieldDefs().Clear();
  DataEvent(deLayoutChange);
}

void TKuraTable::SetExclusive(bool value) {
  CheckInactive();
  FExclusive = value;
}

void TKuraTable::SetReadOnly(bool value) {
  CheckInactive();
  FReadOnly = value;
}

void TKuraTable::SetInMemory(bool value) {
  CheckInactive();
  FInMemory = value;
}

std::unique_ptr<TDataCursor> TKuraTable::OpenOwnCursor(bool exclusive, bool readOnly) {
  if (TrimBlanks(FTableName).empty()) msg::DatabaseError(msg::kMissingTableName);
  TKuraDatabase& database = AttachDatabase();
  TSessionUse use(database.Session());
  auto cursor = std::make_unique<TDataCursor>(database.Handle());
  cursor->SetTableName(FTableName);
  cursor->SetExclusive(exclusive);
  cursor->SetReadOnly(readOnly);
  cursor->SetInMemory(FInMemory);
  cursor->SetPasswordCallback(database.Session().PasswordCallback());
  return cursor;
}

TDataCursor* TKuraTable::CreateHandle() {
  try {
    FCursorOwned = OpenOwnCursor(FExclusive, FReadOnly);
    FCursorOwned->OpenCursor();
    FReadOnly = FCursorOwned->CursorReadOnly();
    FCursorOwned->SetIndexName(ResolvedIndexName());
  } catch (...) {
    FCursorOwned.reset();
    DetachDatabase();
    throw;
  }
  return FCursorOwned.get();
}

void TKuraTable::DestroyHandle(TDataCursor& cursor) {
  DropLookupCursor();
  FMasterRangeActive = false;
  FAppliedMasterValues.clear();
  std::exception_ptr failure;
  try {
    cursor.CloseCursor();
  } catch (...) {
    failure = std::current_exception();
  }
  if (&cursor == FCursorOwned.get()) FCursorOwned.reset();
  DetachDatabase();
  if (failure) std::rethrow_exception(failure);
}

void TKuraTable::OpenCursorStep() {
  if (FMasterLink->Active()) MasterChanged();
}

std::string TKuraTable::ResolvedIndexName() {
  if (!FIndexIsFields || TrimBlanks(FIndexText).empty()) return FIndexText;
  const TIndexDef* index = KnownIndexDefs().FindForFields(FIndexText);
  if (index == nullptr) msg::DatabaseError(msg::kNoIndexForFields, {FIndexText});
  return (index->Options & ixPrimary) != 0 ? std::string() : index->Name;
}

void TKuraTable::ReadKeyInfo(TKeyInfo& info) {
  TDataCursor* cursor = Handle();
  if (cursor == nullptr || cursor->InNaturalOrder()) return;
  const TTableDefinition definition = cursor->TableDefinition();
  const TIndexDefinition* index = nullptr;
  const int number = cursor->IndexNumber();
  if (number == kPrimaryIndex) {
    if (definition.PrimaryIndex) index = &*definition.PrimaryIndex;
  } else {
    for (const TIndexDefinition& secondary : definition.SecondaryIndexes)
      if (SameName(secondary.Name, cursor->IndexName())) index = &secondary;
  }
  if (index == nullptr) return;
  info.FieldCount = std::min(static_cast<int>(index->Fields.size()), kMaxKeyFields);
  for (int i = 0; i < info.FieldCount; ++i) info.FieldNos[static_cast<std::size_t>(i)] = index->Fields[static_cast<std::size_t>(i)];
  info.CaseInsensitive = index->CaseInsensitive;
  info.KeySize = cursor->KeySize();
}

const TIndexDefs& TKuraTable::KnownIndexDefs() {
  if (FIndexDefs.Count() == 0) UpdateIndexDefs();
  return FIndexDefs;
}

void TKuraTable::UpdateIndexDefs() {
  TIndexDefs defs;
  const auto read = [&defs](TDataCursor& cursor) {
    const TTableDefinition definition = cursor.TableDefinition();
    const auto describe = [&](const TIndexDefinition& index, bool primary) {
      TIndexDef d;
      d.Name = primary ? std::string() : index.Name;
      std::vector<std::string> names;
      for (const uint16_t fieldNo : index.Fields)
        names.push_back(definition.Fields.at(static_cast<std::size_t>(fieldNo - 1)).Name);
      d.Fields = JoinNames(names);
      if (primary) d.Options |= ixPrimary | ixUnique;
      if (index.Unique) d.Options |= ixUnique;
      if (index.CaseInsensitive) d.Options |= ixCaseInsensitive;
      if (index.Descending) d.Options |= ixDescending;
      defs.Add(std::move(d));
    };
    if (definition.PrimaryIndex) describe(*definition.PrimaryIndex, true);
    for (const TIndexDefinition& index : definition.SecondaryIndexes) describe(index, false);
  };
  if (Handle() != nullptr) {
    read(*Handle());
  } else {
    // A cursor opened just for reading the definitions.
    WithOwnCursor(false, true, [&](TDataCursor& cursor) {
      cursor.OpenCursor();
      read(cursor);
    });
  }
  FIndexDefs = std::move(defs);
}

void TKuraTable::SetIndexName(const std::string& name) {
  ChooseIndex(name, false);
}

void TKuraTable::SetIndexFieldNames(const std::string& fields) {
  ChooseIndex(fields, true);
}

void TKuraTable::ChooseIndex(const std::string& text, bool isFields) {
  if (FIndexIsFields == isFields && text == FIndexText) return;
  const std::string oldText = FIndexText;
  const bool oldIsFields = FIndexIsFields;
  FIndexText = text;
  FIndexIsFields = isFields;
  try {
    if (Active()) SwitchIndex();
  } catch (...) {
    FIndexText = oldText;
    FIndexIsFields = oldIsFields;
    throw;
  }
}

void TKuraTable::SwitchIndex() {
  CheckBrowseMode();
  UpdateCursorPos();
  Handle()->SetIndexName(ResolvedIndexName());
  // Bookmarks of another index may differ in size: the buffers are laid out again at
  // once, before anything else can fail and leave them too small.
  BookmarkLayoutChanged();
  DropLookupCursor();
  for (int& count : FKeyFieldCounts) count = 0;
  FMasterRangeActive = false;
  FAppliedMasterValues.clear();
  try {
    RefreshKeyInfo();
  } catch (...) {
    Resync(false, false);
    throw;
  }
  // A master range (when one applies to the new index) moves to the first record by
  // itself; otherwise the records are read again where the cursor stands.
  if (!(FMasterLink->Active() && ApplyMasterRange(false))) Resync(false, false);
}

bool TKuraTable::Exists() {
  CheckInactive();
  if (TrimBlanks(FTableName).empty()) return false;
  TKuraDatabase& database = AttachDatabase();
  bool exists = false;
  std::exception_ptr failure;
  try {
    TSessionUse use(database.Session());
    exists = database.Handle().TableExists(FTableName, FInMemory);
  } catch (...) {
    failure = std::current_exception();
  }
  DetachDatabase();
  if (failure) std::rethrow_exception(failure);
  return exists;
}

TTableDefinition TKuraTable::DefinitionForCreate() {
  TTableDefinition definition;
  std::vector<TFieldDef> fields(FieldDefs().begin(), FieldDefs().end());
  if (fields.empty()) {
    for (const auto& field : Fields()) {
      if (field->FieldKind() != fkData) continue;
      TFieldDef d;
      d.Name = field->FieldName();
      d.DataType = field->DataType();
      d.Size = field->Size();
      d.Precision = field->Precision();
      d.Required = field->Required();
      fields.push_back(std::move(d));
    }
  }
  if (fields.empty() && FInMemory)
    msg::DatabaseError(msg::kInMemoryNoFields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldDef& field = fields[i];
    TFieldDefinition d;
    d.FieldNo = static_cast<uint16_t>(i + 1);
    d.Name = field.Name;
    FieldTypeOfDataType(field.DataType, d.FieldType, d.SubType);
    if (field.DataType == ftString || field.DataType == ftFixedChar || field.DataType == ftBytes ||
        field.DataType == ftVarBytes)
      d.Size = static_cast<uint8_t>(field.Size);
    if (field.DataType == ftBCD) d.Scale = static_cast<uint8_t>(field.Size);
    d.Required = field.Required;
    definition.Fields.push_back(std::move(d));
  }
  const auto fieldNumber = [&](const std::string& name) {
    for (const TFieldDefinition& d : definition.Fields)
      if (SameName(d.Name, name)) return d.FieldNo;
    msg::DatabaseError(msg::kFieldNotFound, {name});
  };
  for (const TIndexDef& index : FIndexDefs) {
    TIndexDefinition d;
    d.Name = index.Name;
    for (const std::string& name : SplitNames(index.Fields)) {
      if (static_cast<int>(d.Fields.size()) == kMaxKeyFields) break;
      d.Fields.push_back(fieldNumber(name));
    }
    d.Unique = (index.Options & ixUnique) != 0;
    d.CaseInsensitive = (index.Options & ixCaseInsensitive) != 0;
    d.Descending = (index.Options & ixDescending) != 0;
    if ((index.Options & ixPrimary) != 0) {
      d.Unique = true;
      definition.PrimaryIndex = std::move(d);
    } else {
      definition.SecondaryIndexes.push_back(std::move(d));
    }
  }
  return definition;
}

void TKuraTable::WithOwnCursor(bool exclusive, bool readOnly, const std::function<void(TDataCursor&)>& action) {
  std::unique_ptr<TDataCursor> cursor = OpenOwnCursor(exclusive, readOnly);
  std::exception_ptr failure;
  try {
    action(*cursor);
    // Nothing when closed; an exclusive table writes what it holds.
    cursor->CloseCursor();
  } catch (...) {
    failure = std::current_exception();
  }
  cursor.reset();
  DetachDatabase();
  if (failure) std::rethrow_exception(failure);
}

void TKuraTable::CreateTable() {
  CheckInactive();
  const TTableDefinition definition = DefinitionForCreate();
  WithOwnCursor(true, false, [&](TDataCursor& cursor) { cursor.CreateTable(definition, false); });
}

void TKuraTable::DeleteTable() {
  CheckInactive();
  WithOwnCursor(true, false, [](TDataCursor& cursor) { cursor.DeleteTable(); });
}

void TKuraTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    Handle()->EmptyTable();
    DropLookupCursor();
    First();
    return;
  }
  WithOwnCursor(true, false, [](TDataCursor& cursor) {
    cursor.OpenCursor();
    cursor.EmptyTable();
    cursor.CloseCursor();
  });
}

void TKuraTable::InternalRefresh() {
  TKuraDataSet::InternalRefresh();
  if (FLookupCursor) FLookupCursor->Refresh();
}

// ---- Key buffers ---------------------------------------------------------------------------------

void TKuraTable::BeginKeyEditing(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  if (KeyInfo().FieldCount == 0) msg::DatabaseError(msg::kNoKeyIndex);
  uint8_t* buffer = KeyBuffer(index);
  const auto size = static_cast<std::size_t>(RecordBufferSize());
  std::memcpy(KeyBuffer(kiSave), buffer, size);
  FKeyFieldCounts[kiSave] = FKeyFieldCounts[index];
  if (clear) {
    std::memset(buffer, 0, size);
    FKeyFieldCounts[index] = 0;
  }
  FKeyIndex = index;
  SetState(dsSetKey);
  DataEvent(deDataSetChange);
}

void TKuraTable::EndKeyEditing(bool post) {
  if (!post) {
    std::memcpy(KeyBuffer(FKeyIndex), KeyBuffer(kiSave), static_cast<std::size_t>(RecordBufferSize()));
    FKeyFieldCounts[FKeyIndex] = FKeyFieldCounts[kiSave];
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

void TKuraTable::WriteFieldData(const TField& field, uint8_t* buffer, const uint8_t* value) {
  TKuraDataSet::WriteFieldData(field, buffer, value);
  if (State() != dsSetKey) return;
  // The key counts the leading index fields up to the last one given.
  const TKeyInfo& info = KeyInfo();
  for (int i = 0; i < info.FieldCount; ++i) {
    if (info.FieldNos[static_cast<std::size_t>(i)] == field.FieldNo())
      FKeyFieldCounts[FKeyIndex] = std::max(FKeyFieldCounts[FKeyIndex], i + 1);
  }
}

void TKuraTable::SetKey() {
  BeginKeyEditing(kiLookup, true);
}

void TKuraTable::EditKey() {
  BeginKeyEditing(kiLookup, false);
}

void TKuraTable::AssignKeyValues(const std::vector<TVariant>& values) {
  const TKeyInfo& info = KeyInfo();
  const int count = std::min(static_cast<int>(values.size()), info.FieldCount);
  for (int i = 0; i < count; ++i) {
    const int fieldNo = info.FieldNos[static_cast<std::size_t>(i)];
    TField* field = nullptr;
    for (const auto& candidate : Fields())
      if (candidate->FieldKind() == fkData && candidate->FieldNo() == fieldNo) field = candidate.get();
    if (field == nullptr) msg::DatabaseError(msg::kIndexFieldAccess, {std::to_string(fieldNo)});
    field->SetValue(values[static_cast<std::size_t>(i)]);
  }
}

bool TKuraTable::SearchKey(bool nearest) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  const int count = FKeyFieldCounts[kiLookup] > 0 ? FKeyFieldCounts[kiLookup] : KeyInfo().FieldCount;
  const bool found = Handle()->Find(KeyBuffer(kiLookup), false, count, -1, nearest, nullptr);
  if (found || nearest) {
    Resync(true, true);
    DoAfterScroll();
  }
  return found;
}

bool TKuraTable::GotoKey() {
  return SearchKey(false);
}

void TKuraTable::GotoNearest() {
  SearchKey(true);
}

void TKuraTable::EnterKey(TKeyIndex index, const std::vector<TVariant>& values) {
  BeginKeyEditing(index, true);
  try {
    AssignKeyValues(values);
  } catch (...) {
    Cancel();
    throw;
  }
  Post();
}

bool TKuraTable::FindKey(const std::vector<TVariant>& values) {
  EnterKey(kiLookup, values);
  return GotoKey();
}

void TKuraTable::FindNearest(const std::vector<TVariant>& values) {
  EnterKey(kiLookup, values);
  GotoNearest();
}

void TKuraTable::SetRangeStart() {
  BeginKeyEditing(kiRangeStart, true);
}

void TKuraTable::SetRangeEnd() {
  BeginKeyEditing(kiRangeEnd, true);
}

void TKuraTable::EditRangeStart() {
  BeginKeyEditing(kiRangeStart, false);
}

void TKuraTable::EditRangeEnd() {
  BeginKeyEditing(kiRangeEnd, false);
}

void TKuraTable::SetCursorRange(TKeyIndex start, TKeyIndex end) {
  const int startCount = FKeyFieldCounts[start];
  const int endCount = FKeyFieldCounts[end];
  Handle()->SetRange(startCount > 0 ? KeyBuffer(start) : nullptr, startCount, endCount > 0 ? KeyBuffer(end) : nullptr,
                     endCount);
  DropLookupCursor();
}

void TKuraTable::ApplyRange() {
  CheckBrowseMode();
  // The program's own range replaces the master's.
  FMasterRangeActive = false;
  SetCursorRange(kiRangeStart, kiRangeEnd);
  First();
}

void TKuraTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  Handle()->ResetRange();
  DropLookupCursor();
  FMasterRangeActive = false;
  FKeyFieldCounts[kiRangeStart] = FKeyFieldCounts[kiRangeEnd] = 0;
  Resync(false, false);
}

void TKuraTable::SetRange(const std::vector<TVariant>& start, const std::vector<TVariant>& end) {
  EnterKey(kiRangeStart, start);
  EnterKey(kiRangeEnd, end);
  ApplyRange();
}

// ---- Master-detail -------------------------------------------------------------------------------

TDataSource* TKuraTable::MasterSource() const {
  return FMasterLink->DataSource();
}

void TKuraTable::SetMasterSource(TDataSource* source) {
  if (source != nullptr && source->IsLinkedTo(this)) msg::DatabaseError(msg::kCircularDataLink);
  FMasterLink->SetDataSource(source);
  if (Active() && !FMasterLink->Active()) MasterDisabled();
}

void TKuraTable::SetMasterFields(const std::string& fields) {
  FMasterFields = fields;
  if (Active() && FMasterLink->Active()) MasterChanged();
}

std::vector<TField*> TKuraTable::MasterFieldList() const {
  TDataSet* master = FMasterLink->DataSet();
  if (master == nullptr || !master->Active()) return {};
  return master->GetFieldList(FMasterFields);
}

std::vector<TField*> TKuraTable::DetailFieldList() const {
  std::vector<TField*> fields;
  const TKeyInfo& info = KeyInfo();
  for (int i = 0; i < info.FieldCount; ++i) {
    for (const auto& field : Fields())
      if (field->FieldKind() == fkData && field->FieldNo() == info.FieldNos[static_cast<std::size_t>(i)])
        fields.push_back(field.get());
  }
  return fields;
}

void TKuraTable::MasterChanged() {
  ApplyMasterRange(State() == dsOpening);
}

bool TKuraTable::ApplyMasterRange(bool opening) {
  const std::vector<TField*> masterFields = MasterFieldList();
  if (masterFields.empty() || KeyInfo().FieldCount == 0) return false;
  if (!opening) CheckBrowseMode();
  std::vector<TVariant> values;
  std::vector<std::string> texts;
  for (TField* field : masterFields) {
    values.push_back(field->Value());
    texts.push_back(field->IsNull() ? std::string("\x01null") : field->AsString());
  }
  if (FMasterRangeActive && texts == FAppliedMasterValues) return false;
  // Both ends of the range get the master's values in the leading key fields. The key
  // buffers are written in a temporary state: no control hears of it.
  for (const TKeyIndex index : {kiRangeStart, kiRangeEnd}) {
    uint8_t* buffer = KeyBuffer(index);
    std::memset(buffer, 0, static_cast<std::size_t>(RecordBufferSize()));
    const TDataSetState old = SetTempState(dsFilter);
    SetFilterBuffer(buffer);
    try {
      AssignKeyValues(values);
    } catch (...) {
      RestoreState(old);
      throw;
    }
    RestoreState(old);
    FKeyFieldCounts[index] = std::min(static_cast<int>(values.size()), KeyInfo().FieldCount);
  }
  SetCursorRange(kiRangeStart, kiRangeEnd);
  FAppliedMasterValues = std::move(texts);
  FMasterRangeActive = true;
  if (opening) {
    Handle()->SetToBegin();
  } else {
    First();
  }
  return true;
}

void TKuraTable::MasterDisabled() {
  if (!FMasterRangeActive) return;
  CancelRange();
  FMasterRangeActive = false;
  FAppliedMasterValues.clear();
}

void TKuraTable::PrepareNewRecord() {
  TKuraDBDataSet::PrepareNewRecord();
  // A new detail record belongs to the master's current record.
  const std::vector<TField*> masterFields = MasterFieldList();
  if (masterFields.empty()) return;
  const std::vector<TField*> detailFields = DetailFieldList();
  const std::size_t count = std::min(masterFields.size(), detailFields.size());
  for (std::size_t i = 0; i < count; ++i) detailFields[i]->SetValue(masterFields[i]->Value());
}

void TKuraTable::FilterChanged() {
  // The lookup cursor carries the filters it was cloned with.
  DropLookupCursor();
  TKuraDBDataSet::FilterChanged();
}

// ---- Locate through a lookup cursor -------------------------------------------------------------

const TIndexDef* TKuraTable::IndexForFields(const std::vector<TField*>& fields, bool caseInsensitive) {
  std::vector<std::string> names;
  bool hasString = false;
  for (const TField* field : fields) {
    names.push_back(field->FieldName());
    hasString = hasString || field->DataType() == ftString || field->DataType() == ftFixedChar;
  }
  const std::string wanted = JoinNames(names);
  const auto qualifies = [&](const TIndexDef& index) {
    if ((index.Options & ixDescending) != 0) return false;
    return !hasString || ((index.Options & ixCaseInsensitive) != 0) == caseInsensitive;
  };
  for (const TIndexDef& index : KnownIndexDefs())
    if (qualifies(index) && SameText(index.Fields, wanted)) return &index;
  for (const TIndexDef& index : KnownIndexDefs()) {
    if (!qualifies(index) || index.Fields.size() <= wanted.size()) continue;
    if (SameText(std::string_view(index.Fields).substr(0, wanted.size()), wanted) && index.Fields[wanted.size()] == ';')
      return &index;
  }
  return nullptr;
}

void TKuraTable::DropLookupCursor() {
  if (!FLookupCursor) return;
  try {
    FLookupCursor->CloseCursor();
  } catch (...) {
    // A lookup cursor only reads: nothing of it needs writing.
  }
  FLookupCursor.reset();
  FLookupFields.clear();
}

bool TKuraTable::LocateByOtherIndex(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                    TLocateOptions options, bool& handled) {
  handled = false;
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  std::vector<std::string> names;
  for (const TField* field : fields) {
    if (field->FieldKind() != fkData) return false;
    names.push_back(field->FieldName());
  }
  const std::string list = JoinNames(names);
  if (!FLookupCursor || !SameText(FLookupFields, list) || FLookupCaseInsensitive != caseInsensitive) {
    DropLookupCursor();
    const TIndexDef* index = IndexForFields(fields, caseInsensitive);
    if (index == nullptr) return false;
    // The clone sees what the table's cursor sees (range and filters included).
    std::unique_ptr<TDataCursor> clone = Handle()->CloneCursor();
    clone->SetIndexName((index->Options & ixPrimary) != 0 ? std::string() : index->Name);
    FLookupCursor = std::move(clone);
    FLookupFields = list;
    FLookupCaseInsensitive = caseInsensitive;
  }
  handled = true;
  // The key values in a record image for the lookup cursor's index.
  std::vector<uint8_t> record(static_cast<std::size_t>(RecordBufferSize()));
  const TDataSetState old = SetTempState(dsFilter);
  SetFilterBuffer(record.data());
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(values[i]);
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
  int partialLength = -1;
  const TField& last = *fields.back();
  if ((options & loPartialKey) != 0 && (last.DataType() == ftString || last.DataType() == ftFixedChar))
    partialLength = static_cast<int>(values.back().AsString().size());
  if (!FLookupCursor->Find(record.data(), false, static_cast<int>(fields.size()), partialLength, false, nullptr))
    return false;
  CursorPosChanged();
  return Handle()->SetToCursor(*FLookupCursor) == KURA_NONE;
}

}  // namespace kura
