#include "kura/dataset/data_link.h"

#include <algorithm>

#include "kura/dataset/dataset.h"
#include "kura/dataset/dataset_messages.h"

namespace kura {

// ---- TDataSource -------------------------------------------------------------------------

namespace {
// Walks from `source` through each source's dataset to that dataset's master source;
// true when the walk meets `dataSet` or `target`. A chain that loops without meeting
// either ends when it comes back to a source it has seen.
bool ChainReaches(const TDataSource* source, const TDataSet* dataSet, const TDataSource* target) {
  std::vector<const TDataSource*> seen;
  while (source != nullptr) {
    if (source == target) return true;
    if (std::find(seen.begin(), seen.end(), source) != seen.end()) return false;
    seen.push_back(source);
    const TDataSet* next = source->DataSet();
    if (next == nullptr) return false;
    if (next == dataSet) return true;
    source = next->MasterDataSource();
  }
  return false;
}
}  // namespace

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // The links stay alive (they belong to their controls); they only lose the source.
  while (!FLinks.empty()) FLinks.back()->SetDataSource(nullptr);
  NotifyDestruction();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (dataSet != nullptr) {
    // Circular when the new dataset's chain of masters leads back to this source.
    if (ChainReaches(dataSet->MasterDataSource(), nullptr, this)) msg::DatabaseError(msg::kCircularDataLink);
  }
  if (FDataSet != nullptr) {
    FDataSet->RemoveDataSource(this);
    RemoveFreeNotification(FDataSet);
  }
  FDataSet = dataSet;
  if (FDataSet != nullptr) {
    FDataSet->AddDataSource(this);
    FreeNotification(FDataSet);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  FEnabled = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet != nullptr) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  return ChainReaches(this, dataSet, nullptr);
}

void TDataSource::Notification(TComponent* component) {
  if (component == FDataSet) {
    // The dataset is being destroyed: its part beyond TComponent is gone.
    FDataSet = nullptr;
    UpdateState();
  }
}

void TDataSource::UpdateState() {
  const TDataSetState state = (FDataSet != nullptr && FEnabled) ? FDataSet->State() : dsInactive;
  if (state == FState) return;
  FState = state;
  // Copies: a link may leave the source while it is told.
  const std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) continue;
    link->UpdateState();
  }
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  const std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) continue;
    link->DataEvent(event, field, distance);
  }
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::AddLink(TDataLink* link) {
  FLinks.push_back(link);
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
  if (FDataSet == nullptr) return;
  // A smaller ring may read records to fill its room; a link going away (often from a
  // destructor) must not fail for that: the application hears of it.
  try {
    FDataSet->UpdateBufferCount();
  } catch (...) {
    HandleApplicationException();
  }
}

// ---- TDataLink -----------------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveLink(this);
  FDataSource = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveLink(this);
  FDataSource = source;
  if (FDataSource != nullptr) FDataSource->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource != nullptr ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool readOnly) {
  if (FReadOnly == readOnly) return;
  FReadOnly = readOnly;
  UpdateState();
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == FBufferCount) return;
  FBufferCount = count;
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
}

int TDataLink::ActiveRecord() const {
  const TDataSet* dataSet = DataSet();
  if (!FActive || dataSet == nullptr || FDataSource->State() == dsSetKey) return 0;
  return dataSet->ActiveRecordIndex() - FFirstRecord;
}

void TDataLink::SetActiveRecord(int index) {
  TDataSet* dataSet = DataSet();
  if (!FActive || dataSet == nullptr || FDataSource->State() == dsSetKey) return;
  const int ring = std::clamp(index + FFirstRecord, 0, std::max(dataSet->FRecordCount - 1, 0));
  dataSet->FActiveRecord = ring;
}

int TDataLink::RecordCount() const {
  const TDataSet* dataSet = DataSet();
  if (!FActive || dataSet == nullptr) return 0;
  if (FDataSource->State() == dsSetKey) return 1;
  return std::clamp(dataSet->FRecordCount - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

int TDataLink::MoveBy(int distance) {
  TDataSet* dataSet = DataSet();
  return dataSet != nullptr ? dataSet->MoveBy(distance) : 0;
}

void TDataLink::UpdateState() {
  const bool active = FDataSource != nullptr && FDataSource->State() != dsInactive;
  SetActive(active);
  SetEditing(active && !FReadOnly && (FDataSource->State() == dsEdit || FDataSource->State() == dsInsert ||
                                     FDataSource->State() == dsSetKey));
}

void TDataLink::SetActive(bool active) {
  if (FActive == active) return;
  FActive = active;
  if (active) {
    // The window starts at the ring's start and covers the active record.
    const TDataSet* dataSet = DataSet();
    FFirstRecord = 0;
    if (dataSet != nullptr && dataSet->ActiveRecordIndex() >= FBufferCount)
      FFirstRecord = dataSet->ActiveRecordIndex() - FBufferCount + 1;
  } else {
    FFirstRecord = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool editing) {
  if (FEditing == editing) return;
  FEditing = editing;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(field);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // Keep the window over the active record; `distance` is how far the ring's
      // records moved (a scroll of the ring by one record shifts the window by one).
      int count = 0;
      const TDataSet* dataSet = DataSet();
      if (FDataSource->State() != dsSetKey && dataSet != nullptr) {
        const int active = dataSet->ActiveRecordIndex();
        const int first = FFirstRecord + distance;
        const int last = first + FBufferCount - 1;
        if (active > last) {
          count = active - last;
        } else if (active < first) {
          count = active - first;
        }
        FFirstRecord = std::max(first + count, 0);
      }
      if (event == deDataSetChange) {
        DataSetChanged();
      } else if (event == deDataSetScroll) {
        DataSetScrolled(count);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(field); break;
    default: break;
  }
}

// ---- TFieldDataLink ------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(std::string name) {
  FFieldName = std::move(name);
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && FField != nullptr && FField->CanModify();
}

void TFieldDataLink::Reset() {
  RecordChanged(nullptr);
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !FFieldName.empty()) field = DataSet()->FindField(FFieldName);
  if (field != FField) {
    FField = field;
    FModified = false;
    if (OnDataChange) OnDataChange();
  }
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
  RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (field != nullptr && field != FField) return;
  FModified = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (FModified && FField != nullptr) {
    if (OnUpdateData) OnUpdateData();
    FModified = false;
  }
}

}  // namespace kura
