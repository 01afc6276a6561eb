#include "kura/dataset/dataset.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>

#include "kura/base/names_paths.h"
#include "kura/dataset/dataset_messages.h"

namespace kura {

// ---- The application's exception handler ---------------------------------------------------

namespace {
std::recursive_mutex& HandlerMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
TExceptionHandler& Handler() {
  static TExceptionHandler handler;
  return handler;
}

bool IsWriteState(TDataSetState state) {
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: return true;
    default: return false;
  }
}
}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) {
  std::lock_guard lock(HandlerMutex());
  Handler() = std::move(handler);
}

void HandleApplicationException() {
  std::exception_ptr error = std::current_exception();
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;  // silent by definition
  } catch (...) {
  }
  TExceptionHandler handler;
  {
    std::lock_guard lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) {
    handler(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  } catch (...) {
    std::cerr << "unknown exception\n";
  }
}

// ---- Construction ---------------------------------------------------------------------------

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  // A concrete dataset has closed in Destroying(); tell the sources while the fields and
  // buffers still exist.
  NotifyDestruction();
}

void TDataSet::Destroying() {
  if (Active()) {
    try {
      Close();
    } catch (...) {
      HandleApplicationException();
    }
  }
  NotifyDestruction();
}

void TDataSet::Notification(TComponent* component) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), component), FDataSources.end());
}

void TDataSet::AddDataSource(TDataSource* source) {
  FDataSources.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
  UpdateBufferCount();
}

void TDataSet::CheckActive() const {
  if (!Active()) msg::DatabaseError(msg::kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) msg::DatabaseError(msg::kDataSetOpen);
}

void TDataSet::Fire(const TDataSetNotifyEvent& event) {
  if (event) event(*this);
}

// ---- Opening and closing ---------------------------------------------------------------------

void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    Fire(BeforeOpen);
    OpenSteps();
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (FState == dsEdit || FState == dsInsert || FState == dsSetKey) Cancel();
    Fire(BeforeClose);
    CloseSteps();
    Fire(AfterClose);
  }
}

void TDataSet::OpenSteps() {
  FState = dsOpening;
  FDefaultFields = FFields.Count() == 0;
  try {
    InternalOpen();
    if (FDefaultFields) CreateFields();
    BindFields(true);
    AfterFieldsBound();
    FBufferSize = RecordBufferSize();
    FTempBuffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(FBufferSize));
    FState = dsBrowse;
    FBufferCount = 0;
    UpdateBufferCount();
  } catch (...) {
    FState = dsInactive;
    try {
      InternalClose();
    } catch (...) {
      // The open's own error is the one to report.
    }
    ReleaseOpenState();
    throw;
  }
  FBof = true;
  FEof = FRecordCount == 0;
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
}

void TDataSet::CloseSteps() {
  // The links learn first, so that none keeps a field that is about to go.
  SetState(dsInactive);
  FFound = false;
  FFilterBuffer = nullptr;
  FCalcBuffer = nullptr;
  try {
    InternalClose();
  } catch (...) {
    ReleaseOpenState();
    throw;
  }
  ReleaseOpenState();
}

void TDataSet::ReleaseOpenState() {
  FreeBuffers();
  BindFields(false);
  if (FDefaultFields) FFields.FItems.clear();
  AfterInternalClose();
}

void TDataSet::InitFieldDefs() {
  if (!Active()) InternalInitFieldDefs();
}

void TDataSet::CreateFields() {
  for (const TFieldDef& definition : FFieldDefs) {
    if (definition.DataType == ftUnknown) continue;
    FFields.FItems.push_back(std::make_unique<TField>(*this, definition, fkData));
  }
}

void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  int index = 0;
  for (const auto& field : FFields.FItems) {
    field->FIndex = index++;
    if (!binding) continue;
    if (field->FFieldKind == fkCalculated) {
      field->FCalcOffset = FCalcFieldsSize;
      FCalcFieldsSize += 1 + field->DataSize();
      continue;
    }
    const TFieldDef* definition = FFieldDefs.Find(field->FFieldName);
    if (definition == nullptr || definition->DataType == ftUnknown)
      msg::DatabaseError(msg::kFieldNotFound, {field->FFieldName});
    field->FFieldNo = definition->FieldNo;
    field->FDataType = definition->DataType;
    field->FSize = definition->Size;
    field->FPrecision = definition->Precision;
  }
}

TField& TDataSet::AddField(const TFieldDef& definition, TFieldKind kind) {
  CheckInactive();
  if (FFields.FindField(definition.Name) != nullptr) msg::DatabaseError(msg::kDuplicateFieldName, {definition.Name});
  FFields.FItems.push_back(std::make_unique<TField>(*this, definition, kind));
  FFields.FItems.back()->FIndex = FFields.Count() - 1;
  DataEvent(deLayoutChange);
  return *FFields.FItems.back();
}

void TDataSet::ClearFields() {
  CheckInactive();
  FFields.FItems.clear();
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> fields;
  while (!names.empty()) {
    const std::size_t end = names.find(';');
    const std::string_view name = TrimBlanks(names.substr(0, end));
    if (!name.empty()) fields.push_back(&FieldByName(name));
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }
  return fields;
}

// ---- States and notices -----------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
  if (FState == state) return;
  FState = state;
  FModified = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState old = FState;
  FState = state;
  ++FTempStateDepth;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  FState = state;
  --FTempStateDepth;
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == deFieldChange && field != nullptr) {
    if (field->FieldKind() == fkData) FModified = true;
    UpdateCalcFields();
  }
  if (FTempStateDepth > 0) return;
  if (FDisableCount > 0 || FState == dsBlockRead) {
    if (event == deUpdateState && FState == dsInactive) {
      // A close is always announced: controls must let go of the fields now, not when
      // the controls are enabled again.
      FClosedWhileDisabled = true;
      FEnableEvent = deLayoutChange;
    } else {
      if (event == deLayoutChange) FEnableEvent = deLayoutChange;
      return;
    }
  }
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) {
    if (std::find(FDataSources.begin(), FDataSources.end(), source) == FDataSources.end()) continue;
    source->DataEvent(event, field, distance);
  }
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
    FClosedWhileDisabled = false;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount > 0) return;
  if (FDisableState != FState || FClosedWhileDisabled) DataEvent(deUpdateState);
  if ((FDisableState != dsInactive || FClosedWhileDisabled) && FState != dsInactive) DataEvent(FEnableEvent);
  FClosedWhileDisabled = false;
}

// ---- The buffer ring -------------------------------------------------------------------------

void TDataSet::UpdateBufferCount() {
  if (FState == dsInactive || FState == dsOpening) return;
  int count = 1;
  for (const TDataSource* source : FDataSources)
    for (const TDataLink* link : source->DataLinks()) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

void TDataSet::AllocateBuffers() {
  while (static_cast<int>(FBuffers.size()) < FBufferCount + 1)
    FBuffers.push_back(std::make_unique<uint8_t[]>(static_cast<std::size_t>(FBufferSize)));
  FBuffers.resize(static_cast<std::size_t>(FBufferCount + 1));
}

void TDataSet::FreeBuffers() {
  FBuffers.clear();
  FTempBuffer.reset();
  FBufferCount = 0;
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBof = true;
  FEof = true;
}

void TDataSet::RecordLayoutChanged() {
  const int count = FBufferCount;
  FBuffers.clear();
  FBufferSize = RecordBufferSize();
  FTempBuffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(FBufferSize));
  FCalcBuffer = nullptr;
  FFilterBuffer = nullptr;
  ClearBuffers();
  FBufferCount = count;
  AllocateBuffers();
}

void TDataSet::SetBufferCount(int count) {
  if (count == FBufferCount && !FBuffers.empty()) return;
  const auto forEachLink = [this](auto&& action) {
    for (TDataSource* source : FDataSources)
      for (TDataLink* link : source->DataLinks()) action(*link);
  };
  if (count < FBufferCount && FRecordCount > 0) {
    // Keep the records the links look at, and always the active one.
    int delta = FActiveRecord;
    forEachLink([&](TDataLink& link) { delta = std::min(delta, link.FFirstRecord); });
    delta = std::max(delta, FActiveRecord - count + 1);
    delta = std::clamp(delta, 0, FRecordCount);
    std::rotate(FBuffers.begin(), FBuffers.begin() + delta, FBuffers.begin() + FRecordCount);
    FActiveRecord -= delta;
    if (FCurrentRecord != -1) FCurrentRecord -= delta;
    FRecordCount = std::min(FRecordCount - delta, count);
    if (FCurrentRecord < 0 || FCurrentRecord > FRecordCount - 1) FCurrentRecord = -1;
    forEachLink([&](TDataLink& link) { link.FFirstRecord = std::max(link.FFirstRecord - delta, 0); });
  }
  FBufferCount = count;
  AllocateBuffers();
  // Fill the new room: records after the last one held, then before the first.
  GetNextRecords();
  if (FRecordCount < FBufferCount && FRecordCount > 0) {
    const int added = GetPriorRecords();
    forEachLink([&](TDataLink& link) { link.FFirstRecord += added; });
  }
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBof = true;
  FEof = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBof = false;
  FEof = false;
}

void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto begin = FBuffers.begin();
  if (from < to) {
    std::rotate(begin + from, begin + from + 1, begin + to + 1);
  } else {
    std::rotate(begin + to, begin + from, begin + from + 1);
  }
}

void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  uint8_t* buffer = FBuffers[static_cast<std::size_t>(index)].get();
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // A record being inserted is not in the source yet: the source still stands on the
    // record it was inserted before, which is the next one.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  if (GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)].get(), mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    MoveBuffer(0, FRecordCount);
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)].get(), gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::Resync(bool exact, bool center) {
  if (FBuffers.empty()) return;
  uint8_t* spare = FBuffers[static_cast<std::size_t>(FRecordCount)].get();
  if (exact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) msg::DatabaseError(msg::kRecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  int count = center ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

uint8_t* TDataSet::ActiveBuffer() const {
  if (FBuffers.empty()) return nullptr;
  return FBuffers[static_cast<std::size_t>(FActiveRecord)].get();
}

uint8_t* TDataSet::CurrentStateBuffer() const {
  switch (FState) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue: return ActiveBuffer();
    case dsCalcFields:
    case dsInternalCalc: return FCalcBuffer;
    case dsFilter: return FFilterBuffer;
    case dsBlockRead: {
      uint8_t* buffer = StateBuffer(dsBlockRead);
      return buffer != nullptr ? buffer : (IsEmpty() ? nullptr : ActiveBuffer());
    }
    default: return StateBuffer(FState);
  }
}

// ---- Navigation -----------------------------------------------------------------------------

void TDataSet::DoBeforeScroll() {
  Fire(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
  Fire(AfterScroll);
}

void TDataSet::First() {
  GoToEnd(true);
}

void TDataSet::Last() {
  GoToEnd(false);
}

void TDataSet::GoToEnd(bool first) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  // The ring fills from the end reached towards the other one; that end's flag is set.
  bool& reached = first ? FBof : FEof;
  bool& other = first ? FEof : FBof;
  try {
    if (first) {
      InternalFirst();
      GetNextRecord();
      GetNextRecords();
    } else {
      InternalLast();
      GetPriorRecord();
      GetPriorRecords();
    }
  } catch (...) {
    reached = true;
    DataEvent(deDataSetChange);
    throw;
  }
  reached = true;
  other = FRecordCount == 0;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  if (!((distance > 0 && !FEof) || (distance < 0 && !FBof))) return 0;
  DoBeforeScroll();
  FBof = false;
  FEof = false;
  int scroll = 0;
  try {
    while (distance > 0) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else {
        const int shift = FRecordCount < FBufferCount ? 0 : 1;
        if (!GetNextRecord()) {
          FEof = true;
          break;
        }
        scroll -= shift;
        // The ring was not full: the new record went after the active one.
        if (shift == 0) FActiveRecord = FRecordCount - 1;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else {
        const int shift = FRecordCount < FBufferCount ? 0 : 1;
        if (!GetPriorRecord()) {
          FBof = true;
          break;
        }
        scroll += shift;
        // GetPriorRecord kept the old active record active; the new one is before it.
        FActiveRecord = 0;
      }
      ++distance;
      --moved;
    }
  } catch (...) {
    DataEvent(deDataSetScroll, nullptr, scroll);
    DoAfterScroll();
    throw;
  }
  DataEvent(deDataSetScroll, nullptr, scroll);
  DoAfterScroll();
  return moved;
}

bool TDataSet::IsEmpty() const {
  return FRecordCount == 0 && FState != dsInsert;
}

int TDataSet::RecordCount() const {
  return Active() ? GetRecordCount() : 0;
}

int TDataSet::RecNo() const {
  return Active() ? GetRecNo() : 0;
}

void TDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  if (recNo == RecNo()) return;
  DoBeforeScroll();
  SetRecNoInSource(recNo);
  Resync(true, true);
  DoAfterScroll();
}

bool TDataSet::IsSequenced() const {
  return Active() && GetIsSequenced();
}

// ---- Bookmarks --------------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
  if ((FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() && FRecordCount > 0 &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
    return GetBookmarkData(ActiveBuffer());
  return {};
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(true, true);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  return Active() && !bookmark.empty() && InternalBookmarkValid(bookmark);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return InternalCompareBookmarks(a, b);
}

int TDataSet::InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// ---- Editing -----------------------------------------------------------------------------------

void TDataSet::CheckCanModify() const {
  if (!CanModify()) msg::DatabaseError(msg::kDataSetReadOnly);
}

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::InitRecord(uint8_t* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  InsertStarting();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(false, false);
    throw;
  }
  FModified = false;
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  const TBookmark current = GetBookmark();
  MoveBuffer(FRecordCount, FActiveRecord);
  uint8_t* buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FRecordCount == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else {
    SetBookmarkData(buffer, current);
  }
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  uint8_t* buffer = FBuffers[0].get();
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  FRecordCount = 1;
  FBof = false;
  FEof = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::AppendRecord(const std::vector<TVariant>& values) {
  Append();
  try {
    const int count = std::min(static_cast<int>(values.size()), FieldCount());
    for (int i = 0; i < count; ++i) {
      TField& field = FFields[i];
      if (field.FieldKind() == fkData && field.DataType() != ftAutoInc) field.SetValue(values[static_cast<std::size_t>(i)]);
    }
    Post();
  } catch (...) {
    if (FState == dsInsert) Cancel();
    throw;
  }
}

void TDataSet::CheckRequiredFields() {
  for (const auto& field : FFields.FItems) {
    if (field->FieldKind() == fkData && field->Required() && field->DataType() != ftAutoInc && field->IsNull())
      msg::DatabaseError(msg::kFieldRequired, {field->DisplayName()});
  }
}

void TDataSet::UpdateRecord() {
  if (!IsWriteState(FState)) msg::DatabaseError(msg::kNotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  UpdateRecord();
  switch (FState) {
    case dsEdit:
    case dsInsert:
      DataEvent(deCheckBrowseMode);
      Fire(BeforePost);
      CheckRequiredFields();
      CheckOperation([this] { InternalPost(); }, OnPostError);
      SetState(dsBrowse);
      Resync(false, false);
      Fire(AfterPost);
      break;
    case dsSetKey: EndKeyEditing(true); break;
    default: break;
  }
}

void TDataSet::Cancel() {
  switch (FState) {
    case dsEdit:
    case dsInsert: {
      DataEvent(deCheckBrowseMode);
      Fire(BeforeCancel);
      const bool scrolls = FState == dsInsert;
      if (scrolls) DoBeforeScroll();
      UpdateCursorPos();
      InternalCancel();
      SetState(dsBrowse);
      Resync(false, false);
      Fire(AfterCancel);
      if (scrolls) DoAfterScroll();
      break;
    }
    case dsSetKey: EndKeyEditing(false); break;
    default: break;
  }
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) msg::DatabaseError(msg::kDataSetEmpty);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  Resync(false, false);
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckActive();
  Fire(BeforeRefresh);
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    Resync(false, false);
    throw;
  }
  Resync(false, false);
  Fire(AfterRefresh);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

// ---- Field values ------------------------------------------------------------------------------

bool TDataSet::GetFieldData(const TField& field, uint8_t* value) const {
  const uint8_t* buffer = CurrentStateBuffer();
  if (buffer == nullptr) return false;
  if (field.FieldKind() == fkCalculated) {
    const uint8_t* slot = buffer + CalcFieldsOffset() + field.FCalcOffset;
    if (slot[0] == 0) return false;
    if (value != nullptr) std::memcpy(value, slot + 1, static_cast<std::size_t>(field.DataSize()));
    return true;
  }
  return ReadFieldData(field, buffer, value);
}

void TDataSet::CheckFieldWrite(TField& field) {
  if (!IsWriteState(FState)) msg::DatabaseError(msg::kNotEditing);
  if (field.FieldKind() == fkData) {
    if (FState == dsCalcFields) msg::DatabaseError(msg::kNotEditing);
    if (field.ReadOnly() && FState != dsSetKey && FState != dsFilter)
      msg::DatabaseError(msg::kFieldReadOnly, {field.DisplayName()});
  }
}

void TDataSet::SetFieldData(TField& field, const uint8_t* value) {
  CheckFieldWrite(field);
  uint8_t* buffer = CurrentStateBuffer();
  if (buffer == nullptr) msg::DatabaseError(msg::kNotEditing);
  field.Validate(value);
  if (field.FieldKind() == fkCalculated) {
    uint8_t* slot = buffer + CalcFieldsOffset() + field.FCalcOffset;
    slot[0] = value != nullptr ? 1 : 0;
    if (value != nullptr) {
      std::memcpy(slot + 1, value, static_cast<std::size_t>(field.DataSize()));
    } else {
      std::memset(slot + 1, 0, static_cast<std::size_t>(field.DataSize()));
    }
  } else {
    WriteFieldData(field, buffer, value);
  }
  if (FState != dsCalcFields && FState != dsFilter && FState != dsNewValue) {
    DataEvent(deFieldChange, &field);
    if (field.OnChange) field.OnChange(field);
  }
}

void TDataSet::ClearCalcFields(uint8_t* buffer) {
  if (FCalcFieldsSize > 0) std::memset(buffer + CalcFieldsOffset(), 0, static_cast<std::size_t>(FCalcFieldsSize));
}

void TDataSet::GetCalcFields(uint8_t* buffer) {
  if (FCalcFieldsSize == 0 && !OnCalcFields) return;
  const TDataSetState old = SetTempState(dsCalcFields);
  uint8_t* oldCalcBuffer = FCalcBuffer;
  FCalcBuffer = buffer;
  ClearCalcFields(buffer);
  try {
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    HandleApplicationException();
  }
  FCalcBuffer = oldCalcBuffer;
  RestoreState(old);
}

void TDataSet::UpdateCalcFields() {
  if (FState != dsSetKey && AutoCalcFields && FCalcFieldsSize > 0 && (FState == dsEdit || FState == dsInsert))
    GetCalcFields(ActiveBuffer());
}

bool TDataSet::RecordFilterAccepts(uint8_t* buffer) {
  if (!FOnFilterRecord) return true;
  const TDataSetState old = SetTempState(dsFilter);
  uint8_t* oldFilterBuffer = FFilterBuffer;
  FFilterBuffer = buffer;
  bool accept = true;
  try {
    FOnFilterRecord(*this, accept);
  } catch (...) {
    accept = true;
    HandleApplicationException();
  }
  FFilterBuffer = oldFilterBuffer;
  RestoreState(old);
  return accept;
}

// ---- Filters and searching -----------------------------------------------------------------------

// A filter property changed while open: the concrete dataset applies it; when that fails
// (an expression that does not parse) the property keeps its old value.
template <typename T>
static void ChangeFilterProperty(TDataSet& dataSet, T& property, T value, const std::function<void()>& apply) {
  if (!dataSet.Active()) {
    property = std::move(value);
    return;
  }
  dataSet.CheckBrowseMode();
  T old = std::move(property);
  property = std::move(value);
  try {
    apply();
  } catch (...) {
    property = std::move(old);
    throw;
  }
}

void TDataSet::SetFilter(std::string text) {
  if (text == FFilterText) return;
  ChangeFilterProperty(*this, FFilterText, std::move(text), [this] { FilterChanged(); });
}

void TDataSet::SetFilterOptions(TFilterOptionSet options) {
  if (options == FFilterOptions) return;
  ChangeFilterProperty(*this, FFilterOptions, options, [this] { FilterChanged(); });
}

void TDataSet::SetFiltered(bool filtered) {
  if (filtered == FFiltered) return;
  ChangeFilterProperty(*this, FFiltered, filtered, [this] { FilterChanged(); });
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  ChangeFilterProperty(*this, FOnFilterRecord, std::move(handler), [this] { FilterChanged(); });
}

void TDataSet::FilterChanged() {
  First();
}

bool TDataSet::FindFirst() {
  return FindRecord(true, true);
}

bool TDataSet::FindLast() {
  return FindRecord(true, false);
}

bool TDataSet::FindNext() {
  return FindRecord(false, true);
}

bool TDataSet::FindPrior() {
  return FindRecord(false, false);
}

bool TDataSet::FindRecord(bool restart, bool forward) {
  CheckBrowseMode();
  const TBookmark start = GetBookmark();
  const int step = forward ? 1 : -1;
  FFound = false;
  DisableControls();
  try {
    bool moved = true;
    if (restart) {
      forward ? First() : Last();
    } else {
      moved = MoveBy(step) != 0;
    }
    while (moved && !IsEmpty()) {
      if (RecordFilterAccepts(ActiveBuffer())) {
        FFound = true;
        break;
      }
      moved = MoveBy(step) != 0;
    }
    if (!FFound && !start.empty()) GotoBookmark(start);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return FFound;
}

bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                             TLocateOptions options) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TField& field = *fields[i];
    const TVariant& value = values[i];
    if (value.IsNull() || field.IsNull()) {
      if (value.IsNull() != field.IsNull()) return false;
      continue;
    }
    const TDataType type = field.DataType();
    if (type == ftString || type == ftFixedChar || IsMemoType(type) || value.IsString()) {
      std::string text = field.AsString();
      const std::string key = value.AsString();
      if ((options & loPartialKey) != 0 && text.size() > key.size()) text.resize(key.size());
      const bool equal = (options & loCaseInsensitive) != 0 ? SameText(text, key) : text == key;
      if (!equal) return false;
      continue;
    }
    if (value.IsBoolean() || type == ftBoolean) {
      if (field.AsBoolean() != value.AsBoolean()) return false;
      continue;
    }
    const double number = (type == ftDate || type == ftTime || type == ftDateTime) ? field.AsDateTime() : field.AsFloat();
    if (number != value.AsFloat()) return false;
  }
  return true;
}

bool TDataSet::Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.size() != keyValues.size()) msg::DatabaseError(msg::kLocateValueCount);
  if (IsEmpty()) return false;
  const TBookmark start = GetBookmark();
  bool found = false;
  DisableControls();
  try {
    First();
    while (!FEof) {
      if (RecordMatches(fields, keyValues, options)) {
        found = true;
        break;
      }
      Next();
    }
    if (!found) GotoBookmark(start);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return found;
}

std::vector<TVariant> TDataSet::Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                                       std::string_view resultFields) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  const std::vector<TField*> results = GetFieldList(resultFields);
  if (fields.size() != keyValues.size()) msg::DatabaseError(msg::kLocateValueCount);
  std::vector<TVariant> values;
  if (IsEmpty()) return values;
  const TBookmark start = GetBookmark();
  DisableControls();
  try {
    First();
    while (!FEof) {
      if (RecordMatches(fields, keyValues, 0)) {
        for (const TField* field : results) values.push_back(field->Value());
        break;
      }
      Next();
    }
    GotoBookmark(start);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return values;
}

// ---- BLOBs and block reads ------------------------------------------------------------------------

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  (void)mode;
  msg::DatabaseError(msg::kFieldTypeMismatch, {field.DisplayName()});
}

void TDataSet::SetBlockReadSize(int size) {
  FBlockReadSize = std::max(size, 0);
  if (!Active()) return;
  if (FBlockReadSize > 0 && FBufferCount == 1 && FState == dsBrowse) {
    SetState(dsBlockRead);
  } else if (FBlockReadSize == 0 && FState == dsBlockRead) {
    SetState(dsBrowse);
    Resync(false, false);
  }
}

}  // namespace kura
