#pragma once

// Data sources and data links: how controls (and detail datasets) watch a dataset.
//
// A dataset tells each of its data sources what happened (TDataEvent); a data source
// passes it on to its links. A link sees the dataset through a window of BufferCount
// records of the dataset's buffer ring: ActiveRecord and RecordCount are relative to
// that window, which follows the active record as the dataset scrolls. The dataset keeps
// as many buffers as its largest link asks for, so a grid showing 20 rows holds 20
// records in memory however large the table is.
//
// Re-entrancy: while a link writes its control's value into the dataset (UpdateRecord),
// the field and record change notices that write causes are not passed back to it, so
// a control is never overwritten by its own change.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kura/dataset/component.h"

namespace kura {

class TDataSet;
class TDataLink;
class TField;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TDataEvent : uint8_t {
  deFieldChange,       // one field's value changed (the field is named)
  deRecordChange,      // the active record changed as a whole (edit began, a post)
  deDataSetChange,     // the records in the buffers changed: show them all again
  deDataSetScroll,     // the buffers moved by a distance: the window follows
  deLayoutChange,      // fields were added, removed, shown or hidden
  deUpdateRecord,      // controls: write your pending value into the record now
  deUpdateState,       // the dataset's state changed
  deCheckBrowseMode,   // the dataset is about to leave edit or insert state
  dePropertyChange,    // a property that details depend on changed (a query's text)
  deFocusControl,      // put the focus on the control of this field
};

class TDataSource : public TComponent {
public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Refused with "Circular data links are not allowed." when the dataset is linked back
  // to this source (its master chain leads here).
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Controls may put the dataset into edit state by themselves (default true).
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool autoEdit) { FAutoEdit = autoEdit; }
  // The dataset's state as this source shows it: dsInactive without a dataset or while
  // disabled.
  TDataSetState State() const { return FState; }
  // Starts editing when AutoEdit is on and the dataset is browsing.
  void Edit();
  // True when `dataSet` is this source's dataset or a master of it (directly or through
  // further masters).
  bool IsLinkedTo(const TDataSet* dataSet) const;
  const std::vector<TDataLink*>& DataLinks() const { return FLinks; }

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

protected:
  void Notification(TComponent* component) override;

private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FLinks;
  TDataSetState FState = dsInactive;
  bool FEnabled = true;
  bool FAutoEdit = true;
};

class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  // The source's dataset, or null.
  TDataSet* DataSet() const;
  // The source has an open dataset.
  bool Active() const { return FActive; }
  // The dataset is in edit or insert state and this link may write.
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);

  // Records of the window (at least 1).
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int count);
  // The active record's place in the window, 0-based (0 while inactive).
  int ActiveRecord() const;
  // Makes another record of the window the dataset's active one (no reading; a grid
  // uses this to paint each row of its window).
  void SetActiveRecord(int index);
  // Records of the window that hold data (up to BufferCount).
  int RecordCount() const;
  // Puts the dataset into edit state when the source allows it; true when editing.
  bool Edit();
  // Writes this link's pending value now (UpdateData) without its own echo.
  void UpdateRecord();
  // Moves the dataset; returns the records actually moved.
  int MoveBy(int distance);

protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  // Write the control's pending value into the record (deUpdateRecord).
  virtual void UpdateData() {}

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void SetActive(bool active);
  void SetEditing(bool editing);

  TDataSource* FDataSource = nullptr;
  // The window's first record in the dataset's buffer ring.
  int FFirstRecord = 0;
  int FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// A link to one field by name: what a single-field control (an edit, a memo) uses.
// The field is looked up again whenever the dataset opens or its layout changes, so a
// control survives its dataset being closed and reopened with other fields.
class TFieldDataLink : public TDataLink {
public:
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string name);
  // The field, or null (no such field, or inactive).
  TField* Field() const { return FField; }
  // The control may write: an active, writable dataset and a writable field.
  bool CanModify() const;
  // Marks that the control holds a value not yet written.
  void Modified() { FModified = true; }
  bool IsModified() const { return FModified; }
  // Forgets the control's pending value and shows the field again.
  void Reset();

  // The field's value should be shown again (the record or the field changed).
  std::function<void()> OnDataChange;
  // Write the control's value into the field now.
  std::function<void()> OnUpdateData;
  std::function<void()> OnEditingChange;
  std::function<void()> OnActiveChange;

protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

private:
  void UpdateField();

  std::string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

}  // namespace kura
