#include "kura/dataset/kura_dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kura/base/engine_error.h"
#include "kura/base/collation.h"
#include "kura/base/names_paths.h"
#include "kura/base/text_forms.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/dataset/field_type_map.h"
#include "kura/dataset/kura_blob_stream.h"
#include "kura/dataset/kura_database.h"
#include "kura/dataset/kura_session.h"
#include "kura/engine/data_cursor.h"
#include "kura/engine/filter.h"

namespace kura {

namespace {

constexpr double kMillisecondsPerDay = 86'400'000.0;

// The field definition of an engine field; ftUnknown for the types the framework
// cannot show.
TFieldDef DefinitionOf(const TFieldDefinition& engine) {
  TFieldDef d;
  d.Name = engine.Name;
  d.FieldNo = engine.FieldNo;
  d.Required = engine.Required;
  d.DataType = DataTypeOfField(engine.FieldType, engine.SubType);
  switch (d.DataType) {
    case ftString:
    case ftFixedChar:
    case ftBytes:
    case ftVarBytes: d.Size = engine.Size; break;
    case ftBCD:
      d.Precision = 32;
      d.Size = engine.Scale;
      break;
    default: break;
  }
  return d;
}

// A filter constant: the text quoted, inner quotes doubled.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// The constant of a locate comparison of `field` with `value` (not null).
std::string ConstantText(const TField& field, const TVariant& value, bool partial) {
  const TDataType type = field.DataType();
  if (value.IsNumber() && (type == ftDate || type == ftTime || type == ftDateTime)) {
    const double timestamp = value.AsFloat();
    if (type == ftDate) return Quoted(DateToText(static_cast<int32_t>(std::floor(timestamp / kMillisecondsPerDay))));
    if (type == ftTime) return Quoted(TimeToText(static_cast<int32_t>(std::fmod(timestamp, kMillisecondsPerDay))));
    return Quoted(TimestampToText(timestamp));
  }
  if (value.IsInteger()) return std::to_string(value.AsLargeInt());
  if (value.IsFloat()) return FloatToText(value.AsFloat());
  std::string text = value.AsString();
  // A trailing "*" asks the engine for a prefix comparison.
  if (partial && (type == ftString || type == ftFixedChar)) text += '*';
  return Quoted(text);
}

}  // namespace

// ---- TKuraDataSet ------------------------------------------------------------------------------

TKuraDataSet::TKuraDataSet(TComponent* owner) : TDataSet(owner) {}

TKuraDataSet::~TKuraDataSet() {
  Destroying();
}

[[noreturn]] void TKuraDataSet::RaiseCode(int code) const {
  TErrorNames names;
  if (FCursor != nullptr) names.TableName = FCursor->TableName();
  RaiseEngineError(static_cast<TErrorCode>(code), names);
}

void TKuraDataSet::FillFieldDefs(const TDataCursor& cursor) {
  TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (const TFieldDefinition& engine : cursor.ResultFields()) {
    TFieldDef d = DefinitionOf(engine);
    if (d.DataType == ftUnknown) continue;
    // A repeated name gets the first free "<name>_<n>".
    if (defs.Find(d.Name) != nullptr) {
      for (int n = 1;; ++n) {
        const std::string candidate = d.Name + "_" + std::to_string(n);
        if (defs.Find(candidate) == nullptr) {
          d.Name = candidate;
          break;
        }
      }
    }
    defs.Add(std::move(d));
  }
}

void TKuraDataSet::InternalInitFieldDefs() {
  if (FCursor != nullptr) {
    FillFieldDefs(*FCursor);
    return;
  }
  TDataCursor* cursor = CreateHandle();
  if (cursor == nullptr) msg::DatabaseError(msg::kHandleError);
  try {
    FillFieldDefs(*cursor);
  } catch (...) {
    DestroyHandle(*cursor);
    throw;
  }
  DestroyHandle(*cursor);
}

void TKuraDataSet::InternalOpen() {
  TDataCursor* cursor = CreateHandle();
  if (cursor == nullptr) msg::DatabaseError(msg::kHandleError);
  FCursor = cursor;
  FRecordSize = cursor->RecordSize();
  FBookmarkSize = cursor->BookmarkSize();
  FCanModify = !cursor->CursorReadOnly();
  FillFieldDefs(*cursor);
  RefreshKeyInfo();
}

void TKuraDataSet::RefreshKeyInfo() {
  FKeyInfo = TKeyInfo{};
  ReadKeyInfo(FKeyInfo);
}

void TKuraDataSet::AfterFieldsBound() {
  if (AutoDisplayLabels) {
    const std::vector<TFieldDefinition>& engineFields = FCursor->ResultFields();
    for (const auto& field : Fields()) {
      if (field->FieldKind() != fkData) continue;
      const auto it = std::find_if(engineFields.begin(), engineFields.end(),
                                   [&](const TFieldDefinition& d) { return d.FieldNo == field->FieldNo(); });
      if (it != engineFields.end() && !it->Description.empty()) field->SetDisplayLabel(it->Description);
    }
  }
  AllocateStateBuffers();
  FCursor->SetToBegin();
  OpenCursorStep();
  InstallFilters();
}

void TKuraDataSet::AllocateStateBuffers() {
  const auto size = static_cast<std::size_t>(RecordBufferSize());
  FOldValues = std::make_unique<uint8_t[]>(size);
  for (auto& buffer : FKeyBuffers) buffer = std::make_unique<uint8_t[]>(size);
}

void TKuraDataSet::BookmarkLayoutChanged() {
  FBookmarkSize = FCursor->BookmarkSize();
  RecordLayoutChanged();
  AllocateStateBuffers();
}

void TKuraDataSet::InternalClose() {
  FExprFilter = nullptr;
  FCallbackFilter = nullptr;
  TDataCursor* cursor = FCursor;
  FCursor = nullptr;
  if (cursor != nullptr) DestroyHandle(*cursor);
}

void TKuraDataSet::AfterInternalClose() {
  FExprFilter = nullptr;
  FCallbackFilter = nullptr;
  FOldValues.reset();
  FBlobModified.clear();
  for (auto& buffer : FKeyBuffers) buffer.reset();
  FKeyInfo = TKeyInfo{};
  FCursor = nullptr;
}

int TKuraDataSet::RecordBufferSize() const {
  return BookmarkOffset() + FBookmarkSize;
}

int32_t TKuraDataSet::BufferRecNo(const uint8_t* buffer) const {
  int32_t recNo;
  std::memcpy(&recNo, buffer + RecInfoOffset(), sizeof recNo);
  return recNo;
}

TGetResult TKuraDataSet::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
  if (State() == dsBlockRead && mode == gmNext && BlockReadSize() > 0) return GetBlockRecord(buffer, doCheck);
  LeaveBlock();
  int code;
  std::exception_ptr failure;
  try {
    switch (mode) {
      case gmCurrent: code = FCursor->GetCurrentRecord(buffer, false); break;
      case gmNext: code = FCursor->GetNextRecord(buffer); break;
      default: code = FCursor->GetPriorRecord(buffer); break;
    }
  } catch (const EKuraEngineError& error) {
    code = error.ErrorCode;
    failure = std::current_exception();
  }
  if (code == KURA_NONE) {
    const int32_t recNo = FCursor->GetRecNo();
    std::memcpy(buffer + RecInfoOffset(), &recNo, sizeof recNo);
    buffer[RecInfoOffset() + 4] = bfCurrent;
    // The bookmark before the calculated fields: a handler may move the cursor.
    FCursor->GetBookmark(buffer + BookmarkOffset());
    GetCalcFields(buffer);
    return grOK;
  }
  if (code == KURA_BOF) return grBOF;
  if (code == KURA_EOF) return grEOF;
  if (!doCheck) return grError;
  // The engine's own exception (with its names) when there was one.
  if (failure) std::rethrow_exception(failure);
  RaiseCode(code);
}

void TKuraDataSet::DropBlock() {
  FBlockCount = 0;
  FBlockPosition = 0;
  FBlockAtEnd = false;
}

void TKuraDataSet::LeaveBlock() {
  if (FBlockPosition < FBlockCount || FBlockAtEnd) {
    // The cursor is ahead of the record shown (at the block's end).
    const uint8_t* active = ActiveBuffer();
    if (active != nullptr && !IsEmpty() && GetBookmarkFlag(active) == bfCurrent && BufferRecNo(active) > 0)
      FCursor->SetToRecNo(BufferRecNo(active));
    CursorPosChanged();
  }
  DropBlock();
}

void TKuraDataSet::SetBlockReadSize(int size) {
  if (Active()) LeaveBlock();
  TDataSet::SetBlockReadSize(size);
}

TGetResult TKuraDataSet::GetBlockRecord(uint8_t* buffer, bool doCheck) {
  if (FBlockPosition >= FBlockCount) {
    if (FBlockAtEnd) return grEOF;
    const int32_t wanted = std::max(BlockReadSize(), 1);
    FBlock.resize(static_cast<std::size_t>(wanted) * static_cast<std::size_t>(FRecordSize));
    int32_t count = wanted;
    int code;
    try {
      // The block follows the record the cursor stands on (0: before the first).
      FBlockRecNo = FCursor->GetRecNo() + 1;
      code = FCursor->ReadRecordBlock(count, FBlock.data());
    } catch (const EKuraEngineError&) {
      if (doCheck) throw;
      return grError;
    }
    if (code != KURA_NONE && code != KURA_EOF) {
      if (doCheck) RaiseCode(code);
      return grError;
    }
    FBlockAtEnd = code == KURA_EOF;
    FBlockCount = count;
    FBlockPosition = 0;
    if (count == 0) return grEOF;
  }
  const auto size = static_cast<std::size_t>(FRecordSize);
  std::memcpy(buffer, FBlock.data() + static_cast<std::size_t>(FBlockPosition) * size, size);
  const int32_t recNo = FBlockRecNo + FBlockPosition;
  std::memcpy(buffer + RecInfoOffset(), &recNo, sizeof recNo);
  buffer[RecInfoOffset() + 4] = bfCurrent;
  std::memset(buffer + BookmarkOffset(), 0, static_cast<std::size_t>(FBookmarkSize));
  GetCalcFields(buffer);
  ++FBlockPosition;
  return grOK;
}

bool TKuraDataSet::GetCurrentRecord(uint8_t* buffer) {
  if (!Active() || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return FCursor->GetCurrentRecord(buffer, false) == KURA_NONE;
}

void TKuraDataSet::InternalFirst() {
  DropBlock();
  FCursor->SetToBegin();
}

void TKuraDataSet::InternalLast() {
  DropBlock();
  FCursor->SetToEnd();
}

void TKuraDataSet::InternalSetToRecord(uint8_t* buffer) {
  // A record read in a block has no bookmark: its number finds it.
  if (State() == dsBlockRead) {
    FCursor->SetToRecNo(BufferRecNo(buffer));
    return;
  }
  FCursor->SetToBookmark(buffer + BookmarkOffset(), false);
}

void TKuraDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (static_cast<int>(bookmark.size()) != FBookmarkSize || !FCursor->SetToBookmark(bookmark.data(), false))
    msg::DatabaseError(msg::kRecordNotFound);
}

bool TKuraDataSet::InternalBookmarkValid(const TBookmark& bookmark) {
  if (static_cast<int>(bookmark.size()) != FBookmarkSize) return false;
  CursorPosChanged();
  return FCursor->SetToBookmark(bookmark.data(), false);
}

int TKuraDataSet::InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (FCursor == nullptr || static_cast<int>(a.size()) != FBookmarkSize || static_cast<int>(b.size()) != FBookmarkSize)
    return TDataSet::InternalCompareBookmarks(a, b);
  return FCursor->CompareBookmarks(a.data(), b.data());
}

TBookmarkFlag TKuraDataSet::GetBookmarkFlag(const uint8_t* buffer) const {
  return static_cast<TBookmarkFlag>(buffer[RecInfoOffset() + 4]);
}

void TKuraDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) {
  buffer[RecInfoOffset() + 4] = flag;
}

TBookmark TKuraDataSet::GetBookmarkData(const uint8_t* buffer) const {
  const uint8_t* data = buffer + BookmarkOffset();
  return TBookmark(data, data + FBookmarkSize);
}

void TKuraDataSet::SetBookmarkData(uint8_t* buffer, const TBookmark& bookmark) {
  uint8_t* data = buffer + BookmarkOffset();
  std::memset(data, 0, static_cast<std::size_t>(FBookmarkSize));
  std::memcpy(data, bookmark.data(), std::min(bookmark.size(), static_cast<std::size_t>(FBookmarkSize)));
}

void TKuraDataSet::InternalInitRecord(uint8_t* buffer) {
  FCursor->InitRecord(buffer);
  const int32_t recNo = -1;
  std::memcpy(buffer + RecInfoOffset(), &recNo, sizeof recNo);
}

void TKuraDataSet::InternalInsert() {
  // An edit left on the engine side (a lock, open BLOBs) ends before the new record.
  FCursor->CancelRecord();
  FCursor->FreeAllBlobs();
}

void TKuraDataSet::InsertStarting() {
  LeaveBlock();
  FCopySource = CopyOnAppend ? GetBookmark() : TBookmark();
}

void TKuraDataSet::DoOnNewRecord() {
  FBlobModified.clear();
  FEditBuffer = ActiveBuffer();
  PrepareNewRecord();
  TDataSet::DoOnNewRecord();
}

void TKuraDataSet::PrepareNewRecord() {
  const auto size = static_cast<std::size_t>(FRecordSize);
  std::memset(FOldValues.get(), 0, size);
  if (!CopyOnAppend || static_cast<int>(FCopySource.size()) != FBookmarkSize) return;
  std::vector<uint8_t> copy(size);
  CursorPosChanged();
  if (FCursor->SetToBookmark(FCopySource.data(), false) && FCursor->CloneCurrentRecord(copy.data()) == KURA_NONE) {
    std::memcpy(ActiveBuffer(), copy.data(), size);
    std::memcpy(FOldValues.get(), copy.data(), size);
  }
}

void TKuraDataSet::InternalEdit() {
  FBlobModified.clear();
  FEditBuffer = ActiveBuffer();
  LeaveBlock();
  UpdateCursorPos();
  const int code = FCursor->GetCurrentRecord(ActiveBuffer(), true);
  if (code != KURA_NONE) RaiseCode(code);
  std::memcpy(FOldValues.get(), ActiveBuffer(), static_cast<std::size_t>(FRecordSize));
}

void TKuraDataSet::InternalPost() {
  if (State() == dsEdit) {
    UpdateCursorPos();
    FCursor->ModifyRecord(ActiveBuffer(), true, true);
  } else {
    FCursor->AppendRecord(ActiveBuffer(), true);
  }
  FBlobModified.clear();
}

void TKuraDataSet::InternalCancel() {
  if (State() == dsEdit) FCursor->CancelRecord();
  FCursor->FreeAllBlobs();
  FBlobModified.clear();
}

void TKuraDataSet::InternalDelete() {
  LeaveBlock();
  UpdateCursorPos();
  // The record as it was read is what the engine compares: while editing, the active
  // buffer holds the new values (and handles of open BLOBs), the old-values buffer the
  // record as the edit found it.
  const uint8_t* seen = State() == dsEdit ? FOldValues.get() : ActiveBuffer();
  FCursor->DeleteRecord(seen, true);
  FCursor->FreeAllBlobs();
  FBlobModified.clear();
}

void TKuraDataSet::InternalRefresh() {
  FCursor->Refresh();
}

int TKuraDataSet::GetRecordCount() const {
  return FCursor != nullptr ? FCursor->GetRecordCount() : 0;
}

int TKuraDataSet::GetRecNo() const {
  const uint8_t* buffer = State() == dsCalcFields ? CurrentStateBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty()) return 0;
  const int32_t recNo = BufferRecNo(buffer);
  return recNo > 0 ? recNo : 0;
}

void TKuraDataSet::SetRecNoInSource(int recNo) {
  FCursor->SetToRecNo(recNo);
}

bool TKuraDataSet::GetIsSequenced() const {
  if (FCursor == nullptr) return false;
  if (Filtered() && (FExprFilter != nullptr || FCallbackFilter != nullptr)) return false;
  return !(FCursor->ResultSetCursor() && FCursor->InNaturalOrder());
}

uint8_t* TKuraDataSet::StateBuffer(TDataSetState state) const {
  switch (state) {
    case dsSetKey: return KeyBuffer(FKeyIndex);
    case dsOldValue: return FOldValues.get();
    default: return nullptr;
  }
}

bool TKuraDataSet::ReadFieldData(const TField& field, const uint8_t* buffer, uint8_t* value) const {
  bool isNull = true;
  uint8_t scratch[kMaxDataSize];
  FCursor->GetField(field.FieldNo(), buffer, isNull, value != nullptr ? value : scratch);
  return !isNull;
}

void TKuraDataSet::WriteFieldData(const TField& field, uint8_t* buffer, const uint8_t* value) {
  FCursor->SetField(field.FieldNo(), buffer, value);
}

bool TKuraDataSet::IsIndexField(int fieldNo) const {
  const auto first = FKeyInfo.FieldNos.begin();
  return std::find(first, first + FKeyInfo.FieldCount, fieldNo) != first + FKeyInfo.FieldCount;
}

void TKuraDataSet::CheckFieldWrite(TField& field) {
  switch (State()) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: msg::DatabaseError(msg::kTableNotEditing);
  }
  if (State() == dsSetKey &&
      (field.FieldKind() == fkCalculated || (FKeyInfo.FieldCount > 0 && !IsIndexField(field.FieldNo()))))
    msg::DatabaseError(msg::kNotIndexField, {field.DisplayName()});
  if (field.FieldKind() == fkCalculated) return;
  if (State() == dsCalcFields) msg::DatabaseError(msg::kTableNotEditing);
  if (field.ReadOnly() && State() != dsSetKey && State() != dsFilter)
    msg::DatabaseError(msg::kFieldReadOnly, {field.DisplayName()});
}

uint16_t TKuraDataSet::TextCodePage() const {
  if (FCursor == nullptr) return GetEngineAnsiCodePage();
  const uint16_t codePage = kura::TextCodePage(FCursor->LocaleId());
  return codePage != 0 ? codePage : GetEngineAnsiCodePage();
}

// ---- BLOBs -----------------------------------------------------------------------------------------

std::unique_ptr<TStream> TKuraDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TKuraBlobStream>(field, mode);
}

bool TKuraDataSet::BlobModified(const TField& field) const {
  const auto index = static_cast<std::size_t>(field.Index());
  return index < FBlobModified.size() && FBlobModified[index];
}

bool TKuraDataSet::BlobOpenInBuffer(const TField& field, const uint8_t* buffer) const {
  // Only the record being edited holds BLOBs open between streams.
  return (State() == dsEdit || State() == dsInsert) && buffer == FEditBuffer && BlobModified(field);
}

void TKuraDataSet::SetBlobModified(const TField& field) {
  const auto index = static_cast<std::size_t>(field.Index());
  if (FBlobModified.size() <= index) FBlobModified.resize(index + 1);
  FBlobModified[index] = true;
}

int TKuraDataSet::OpenBlob(const TField& field, uint8_t* buffer, TBlobOpenMode mode) {
  for (int attempt = 0;; ++attempt) {
    int code;
    std::exception_ptr failure;
    int32_t size = 0;
    try {
      code = FCursor->OpenBlob(field.FieldNo(), buffer, mode, size);
    } catch (const EKuraEngineError& error) {
      code = error.ErrorCode;
      failure = std::current_exception();
    }
    // Another cursor replaced the record's BLOB since the buffer was read: read the
    // record again, once. Only a browsing buffer may be read again; an edit keeps its
    // own values.
    if (code == KURA_KEYORRECDELETED && attempt == 0 && State() == dsBrowse && buffer == ActiveBuffer()) {
      FCursor->Refresh();
      CursorPosChanged();
      // A record that is gone is not replaced by its follower: the error stands then.
      if (FCursor->SetToBookmark(buffer + BookmarkOffset(), false) &&
          FCursor->GetCurrentRecord(buffer, false) == KURA_NONE)
        continue;
    }
    if (failure) std::rethrow_exception(failure);
    return code;
  }
}

// ---- Filters -------------------------------------------------------------------------------------

bool TKuraDataSet::CallbackFilterAccepts(const uint8_t* record) {
  // The handler reads (and may even write) the record through the fields: it gets a copy,
  // never the engine's own image.
  std::vector<uint8_t> copy(static_cast<std::size_t>(RecordBufferSize()));
  std::memcpy(copy.data(), record, static_cast<std::size_t>(FRecordSize));
  return RecordFilterAccepts(copy.data());
}

void TKuraDataSet::InstallFilters() {
  TFilter* expr = nullptr;
  TFilter* callback = nullptr;
  try {
    if (!TrimBlanks(Filter()).empty()) {
      TFilterOptions options;
      options.CaseInsensitive = (FilterOptions() & foCaseInsensitive) != 0;
      options.NoPartialCompare = (FilterOptions() & foNoPartialCompare) != 0;
      expr = FCursor->AddExprFilter(Filter(), options);
    }
    if (OnFilterRecord()) {
      callback = FCursor->AddCallbackFilter(
          [this](TDataCursor&, const uint8_t* record, int32_t) { return CallbackFilterAccepts(record); }, false);
    }
  } catch (...) {
    if (expr != nullptr) FCursor->DropFilter(expr);
    throw;
  }
  DropFilters();
  FExprFilter = expr;
  FCallbackFilter = callback;
  if (Filtered()) {
    if (FExprFilter != nullptr) FCursor->ActivateFilter(FExprFilter);
    if (FCallbackFilter != nullptr) FCursor->ActivateFilter(FCallbackFilter);
  }
}

void TKuraDataSet::DropFilters() {
  if (FExprFilter != nullptr) FCursor->DropFilter(FExprFilter);
  if (FCallbackFilter != nullptr) FCursor->DropFilter(FCallbackFilter);
  FExprFilter = nullptr;
  FCallbackFilter = nullptr;
}

void TKuraDataSet::FilterChanged() {
  InstallFilters();
  TDataSet::FilterChanged();
}

bool TKuraDataSet::FindRecord(bool restart, bool forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  if (!restart) UpdateCursorPos();
  CursorPosChanged();
  // The search sees the filters also while Filtered is off.
  const bool activate = !Filtered();
  const auto switchFilters = [&](bool on) {
    for (TFilter* filter : {FExprFilter, FCallbackFilter}) {
      if (filter == nullptr) continue;
      on ? FCursor->ActivateFilter(filter) : FCursor->DeactivateFilter(filter);
    }
  };
  bool found = false;
  try {
    if (activate) switchFilters(true);
    if (restart) forward ? FCursor->SetToBegin() : FCursor->SetToEnd();
    found = (forward ? FCursor->GetNextRecord(nullptr) : FCursor->GetPriorRecord(nullptr)) == KURA_NONE;
    if (activate) switchFilters(false);
  } catch (...) {
    if (activate) switchFilters(false);
    throw;
  }
  if (found) {
    Resync(true, true);
    SetFound(true);
  }
  DoAfterScroll();
  return found;
}

// ---- Locate and lookup ---------------------------------------------------------------------------

bool TKuraDataSet::LocateByIndex(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                 TLocateOptions options) {
  uint8_t* buffer = TempBuffer();
  std::memset(buffer, 0, static_cast<std::size_t>(RecordBufferSize()));
  const TDataSetState old = SetTempState(dsFilter);
  SetFilterBuffer(buffer);
  int partialLength = -1;
  try {
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(values[i]);
    const TField& last = *fields.back();
    if ((options & loPartialKey) != 0 && (last.DataType() == ftString || last.DataType() == ftFixedChar))
      partialLength = static_cast<int>(values.back().AsString().size());
  } catch (...) {
    RestoreState(old);
    throw;
  }
  RestoreState(old);
  return FCursor->Find(buffer, false, static_cast<int>(fields.size()), partialLength, false, buffer);
}

bool TKuraDataSet::LocateByFilter(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                  TLocateOptions options) {
  std::string text;
  const bool partial = (options & loPartialKey) != 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!text.empty()) text += " AND ";
    // Filters know the table's own fields: its name for the field's number (a result
    // column may carry another name, or a repeated one with a number added).
    const std::vector<TFieldDefinition>& tableFields = FCursor->FieldDefinitions();
    const auto fieldNo = static_cast<std::size_t>(fields[i]->FieldNo());
    const std::string name = fieldNo >= 1 && fieldNo <= tableFields.size() ? tableFields[fieldNo - 1].Name
                                                                           : fields[i]->FieldName();
    text += "[" + name + "] = ";
    text += values[i].IsNull() ? std::string("NULL") : ConstantText(*fields[i], values[i], partial);
  }
  TFilterOptions filterOptions;
  filterOptions.CaseInsensitive = (options & loCaseInsensitive) != 0;
  filterOptions.NoPartialCompare = !partial;
  // Tested only on the records the cursor's own filters let through (a query's view),
  // not on the whole table.
  filterOptions.AfterOthers = true;
  TFilter* filter = FCursor->AddExprFilter(text, filterOptions);
  bool found = false;
  try {
    FCursor->ActivateFilter(filter);
    FCursor->SetToBegin();
    found = FCursor->GetNextRecord(TempBuffer()) == KURA_NONE;
  } catch (...) {
    FCursor->DropFilter(filter);
    throw;
  }
  // The cursor stays on the found record when its own filters leave it visible.
  FCursor->DropFilter(filter);
  return found;
}

bool TKuraDataSet::LocateRecord(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  if (fields.size() != values.size()) msg::DatabaseError(msg::kLocateValueCount);
  if (fields.empty()) return false;
  bool byIndex = FKeyInfo.FieldCount >= static_cast<int>(fields.size()) &&
                 FKeyInfo.CaseInsensitive == ((options & loCaseInsensitive) != 0);
  for (std::size_t i = 0; byIndex && i < fields.size(); ++i)
    byIndex = fields[i]->FieldKind() == fkData && fields[i]->FieldNo() == FKeyInfo.FieldNos[i];
  if (byIndex) return LocateByIndex(fields, values, options);
  bool handled = false;
  const bool found = LocateByOtherIndex(fields, values, options, handled);
  if (!handled) return LocateByFilter(fields, values, options);
  // The found record into the temporary buffer, as the other searches leave it.
  return found && FCursor->GetCurrentRecord(TempBuffer(), false) == KURA_NONE;
}

bool TKuraDataSet::Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues, TLocateOptions options) {
  CheckActive();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  const bool found = LocateRecord(fields, keyValues, options);
  if (found) {
    DoBeforeScroll();
    Resync(true, true);
    DoAfterScroll();
  } else {
    // The display stays on the record it showed; the cursor returns to it on the next move.
    CursorPosChanged();
  }
  return found;
}

std::vector<TVariant> TKuraDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                                           std::string_view resultFields) {
  CheckActive();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  const std::vector<TField*> results = GetFieldList(resultFields);
  std::vector<TVariant> values;
  if (!LocateRecord(fields, keyValues, 0)) return values;
  uint8_t* buffer = TempBuffer();
  GetCalcFields(buffer);
  const TDataSetState old = SetTempState(dsFilter);
  SetFilterBuffer(buffer);
  try {
    for (const TField* field : results) values.push_back(field->Value());
  } catch (...) {
    RestoreState(old);
    CursorPosChanged();
    throw;
  }
  RestoreState(old);
  CursorPosChanged();
  return values;
}

// ---- TKuraDBDataSet ------------------------------------------------------------------------------

TKuraDBDataSet::TKuraDBDataSet(TComponent* owner) : TKuraDataSet(owner) {}

TKuraDBDataSet::~TKuraDBDataSet() {
  Destroying();
  DetachDatabase();
}

void TKuraDBDataSet::SetDatabaseName(const std::string& name) {
  const std::string normalized = NormalizePath(name);
  if (normalized == FDatabaseName) return;
  CheckInactive();
  // A prepared query lets go of its database first; what is still attached then refuses.
  DatabaseNameChanged();
  if (FDatabase != nullptr) msg::DatabaseError(msg::kDatabaseOpen);
  FDatabaseName = normalized;
  DataEvent(deLayoutChange);
}

void TKuraDBDataSet::SetSessionName(const std::string& name) {
  if (name == FSessionName) return;
  CheckInactive();
  FSessionName = name;
  DataEvent(deLayoutChange);
}

TKuraDatabase& TKuraDBDataSet::AttachDatabase() {
  if (FDatabase != nullptr) return *FDatabase;
  TKuraSession& session = TKuraSessionList::Instance().GetSession(FSessionName);
  TKuraDatabase& database = session.AcquireDatabase(FDatabaseName, Owner());
  FSession = &session;
  FDatabase = &database;
  database.AddDataSet(this);
  return database;
}

void TKuraDBDataSet::DetachDatabase() {
  if (FDatabase == nullptr) return;
  TKuraDatabase* database = FDatabase;
  TKuraSession* session = FSession;
  FDatabase = nullptr;
  FSession = nullptr;
  database->RemoveDataSet(this);
  session->ReleaseDatabase(*database);
}

}  // namespace kura
