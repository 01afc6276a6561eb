#pragma once

// The generic dataset: states, the ring of record buffers, navigation, editing, events,
// field objects and the notices to data sources. A concrete dataset (an engine cursor, a
// list in memory) supplies the protected hooks; everything a program or a control calls
// is here.
//
// Record buffers. The dataset holds BufferCount record buffers (as many as the largest
// data link's window, at least 1) plus one spare, in a ring whose order is the records'
// order: buffers [0, RecordCount) hold consecutive records, ActiveRecord is the one the
// fields show. Moving within the ring reads nothing; moving past either end reads one
// record into the spare and rotates it in, dropping the record at the far end. So a grid
// of 20 rows over a million records holds 20 records, and scrolling reads only what comes
// into view. A buffer's layout is the concrete dataset's (RecordBufferSize bytes), except
// the calculated-fields area of CalcFieldsSize bytes at CalcFieldsOffset, which this
// class fills: per calculated field a null-flag byte (1 = has a value) and the value.
//
// States: dsInactive (closed), dsOpening, dsBrowse; dsEdit and dsInsert while a record
// is changed; dsSetKey while key buffers are edited (a table's key searches). The others
// are temporary states in which field reads and writes reach another buffer (dsCalcFields
// the record being calculated, dsFilter the record a filter tests, dsOldValue the record
// as it was, dsNewValue the record being written, dsBlockRead a block of records read at
// once, dsInternalCalc); they are not announced to the data links.
//
// Events run in this order for each operation:
//   Open    BeforeOpen, (opening), AfterOpen, AfterScroll
//   Close   BeforeClose, (cancel of an edit), AfterClose
//   Scroll  BeforeScroll, (move), AfterScroll
//   Insert  BeforeInsert, BeforeScroll, (new record), OnNewRecord, AfterInsert, AfterScroll
//   Edit    BeforeEdit, (record locked and re-read), AfterEdit
//   Post    BeforePost, (written), AfterPost
//   Cancel  BeforeCancel, (dropped), AfterCancel; for an insert also BeforeScroll and
//           AfterScroll around it
//   Delete  BeforeDelete, BeforeScroll, (deleted), AfterDelete, AfterScroll
//   Refresh BeforeRefresh, (re-read), AfterRefresh
// An EDatabaseError raised while editing, posting or deleting goes to OnEditError,
// OnPostError or OnDeleteError, whose action chooses: daFail raises it, daAbort ends
// the operation silently (EAbort), daRetry runs the operation again.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kura/base/database_error.h"
#include "kura/dataset/component.h"
#include "kura/dataset/data_link.h"
#include "kura/dataset/field.h"
#include "kura/dataset/field_def.h"
#include "kura/dataset/stream.h"
#include "kura/dataset/variant.h"

namespace kura {

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
// Where a buffer stands: on a record, before the first, after the last, or on a record
// being inserted.
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;
enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptionSet = uint8_t;

// A record's bookmark as the concrete dataset defines it; empty means none.
using TBookmark = std::vector<uint8_t>;

// The silent exception: an operation ended on purpose (an error handler's daAbort).
class EAbort : public std::exception {
public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Where exceptions raised inside data events and filter handlers go (they must not
// unwind through the dataset's notices). The application installs its own (a GUI shows
// a message box); without one the message is written to standard error.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
// Passes the exception being handled (inside a catch) to the application's handler.
void HandleApplicationException();

class TDataSet : public TComponent {
public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  explicit TDataSet(TComponent* owner = nullptr);
  // A concrete dataset must call Destroying() first in its own destructor: closing needs
  // its hooks, which are gone by the time this destructor runs.
  ~TDataSet() override;

  // ---- Opening and closing ----------------------------------------------------------------
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }

  // ---- Fields -------------------------------------------------------------------------------
  // Definitions as the concrete dataset describes its fields (filled by InitFieldDefs).
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  // Reads the definitions without opening (a closed dataset may briefly open its source).
  void InitFieldDefs();
  const TFields& Fields() const { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TField* FindField(std::string_view name) const { return FFields.FindField(name); }
  TField& FieldByName(std::string_view name) const { return FFields.FieldByName(name); }
  // Fields named in a ";"-separated list, in order; raises for a name that is none.
  std::vector<TField*> GetFieldList(std::string_view names) const;
  // Persistent fields, made before opening: a field of the source (by its definition's
  // name; its type and number come from the definition at open) or a calculated one.
  // With none, the dataset makes a field per definition at each open (default fields).
  TField& AddField(const TFieldDef& definition, TFieldKind kind = fkData);
  // Removes every persistent field (the dataset must be closed).
  void ClearFields();
  bool DefaultFields() const { return FDefaultFields; }

  // ---- Navigation -----------------------------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by `distance` records (positive forward); returns the records actually moved.
  int MoveBy(int distance);
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  bool IsEmpty() const;
  // The number of records (0 while closed) and the active record's 1-based number in the
  // dataset's order (0 when none or unknown). Setting RecNo moves there.
  int RecordCount() const;
  int RecNo() const;
  void SetRecNo(int recNo);
  // True when RecNo and RecordCount can position a scroll bar.
  bool IsSequenced() const;

  // ---- Bookmarks --------------------------------------------------------------------------------
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark);
  // Both empty 0; only the first empty 1; only the second empty -1; else the order.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- Editing ------------------------------------------------------------------------------------
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void Refresh();
  // Appends a record with these values for the first fields, in field order, and posts it.
  void AppendRecord(const std::vector<TVariant>& values);
  // A field was written since editing began.
  bool Modified() const { return FModified; }
  bool CanModify() const { return Active() && GetCanModify(); }
  // Posts a modified record or cancels an unmodified one (and ends set-key state).
  void CheckBrowseMode();
  // Asks the controls to write their pending values (deUpdateRecord).
  void UpdateRecord();

  // ---- Searching ------------------------------------------------------------------------------------
  // Moves to the first record whose key fields (";"-separated names) equal the values;
  // false, and no move, when there is none. The base class scans the records.
  virtual bool Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues, TLocateOptions options);
  // The result fields (";"-separated) of the first matching record, without moving;
  // an empty vector when none matches.
  virtual std::vector<TVariant> Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                                       std::string_view resultFields);
  // The records that the filter passes, also while Filtered is off. Found tells whether
  // the last of these found one.
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();
  bool Found() const { return FFound; }

  // ---- Filters --------------------------------------------------------------------------------------
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(std::string text);
  TFilterOptionSet FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptionSet options);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool filtered);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  void SetOnFilterRecord(TFilterRecordEvent handler);

  // ---- Controls -------------------------------------------------------------------------------------
  // Nested: notices are held back until the last EnableControls, which then sends one
  // deDataSetChange (or deLayoutChange, and the state when it changed meanwhile).
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // The data source whose dataset is this one's master, for the circular-link check.
  virtual TDataSource* MasterDataSource() const { return nullptr; }
  // The records the dataset holds in its buffers (the ring's size).
  int BufferCount() const { return FBufferCount; }
  // The ring index of the active record, and the records in the ring (for data links).
  int ActiveRecordIndex() const { return FActiveRecord; }
  int BufferedRecordCount() const { return FRecordCount; }

  // The code page of the record's text bytes (a Windows code page such as 932); 0 when
  // the text is UTF-8. Controls convert with it at the screen.
  virtual uint16_t TextCodePage() const { return 0; }

  // ---- BLOBs and block reads ----------------------------------------------------------------------
  // A stream over the BLOB field in the buffer of the current state; the base class
  // raises (a dataset without BLOB support).
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // Records read at once while iterating without controls (0 = off). Only with one
  // buffer; the dataset is in dsBlockRead meanwhile and sends no notices.
  int BlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(int size);

  // ---- Events -----------------------------------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;
  bool AutoCalcFields = true;

  // ---- For fields, links and concrete datasets --------------------------------------------------
  // The active record's buffer (null when the ring is empty).
  uint8_t* ActiveBuffer() const;
  // The buffer that field reads and writes use in the current state (null when none:
  // an empty dataset while browsing).
  uint8_t* CurrentStateBuffer() const;
  // Reads a field's value in the buffer of the current state; false for null.
  bool GetFieldData(const TField& field, uint8_t* value) const;
  // Writes a field's value in the buffer of the current state (nullptr = null), after
  // the state and field checks and the field's validation; then deFieldChange.
  void SetFieldData(TField& field, const uint8_t* value);
  // Sends a notice to the data sources (held back while controls are disabled).
  void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);

protected:
  // ---- Hooks a concrete dataset supplies --------------------------------------------------------
  // Opens the source and fills FieldDefs (if empty) and whatever the layout needs; the
  // source stands before its first record afterwards.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  // Fills FieldDefs without opening.
  virtual void InternalInitFieldDefs() = 0;
  // Bytes of a record buffer (including CalcFieldsSize bytes at CalcFieldsOffset()).
  virtual int RecordBufferSize() const = 0;
  virtual int CalcFieldsOffset() const = 0;
  // Reads the current, next or prior record into buffer (with its bookmark and flag)
  // and computes its calculated fields. doCheck: raise errors instead of grError.
  virtual TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Moves the source to the record of this buffer.
  virtual void InternalSetToRecord(uint8_t* buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) const = 0;
  virtual void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) = 0;
  virtual TBookmark GetBookmarkData(const uint8_t* buffer) const = 0;
  virtual void SetBookmarkData(uint8_t* buffer, const TBookmark& bookmark) = 0;
  // A new record's defaults into the buffer.
  virtual void InternalInitRecord(uint8_t* buffer) = 0;
  virtual void InternalInsert() {}
  // Prepares the active record for changing (lock, re-read into the active buffer).
  virtual void InternalEdit() {}
  // Writes the active buffer (edit: a change; insert: a new record).
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  // Set-key state ends (post: the key buffer is kept; else it is restored); the base
  // class returns to browse.
  virtual void EndKeyEditing(bool post) { (void)post; SetState(dsBrowse); }
  // Moves to the first, last, next or prior record that the filters pass, also while
  // Filtered is off; the base class tests OnFilterRecord record by record.
  virtual bool FindRecord(bool restart, bool forward);
  // A data field's value in a record buffer; false for null. `value` may be null.
  virtual bool ReadFieldData(const TField& field, const uint8_t* buffer, uint8_t* value) const = 0;
  virtual void WriteFieldData(const TField& field, uint8_t* buffer, const uint8_t* value) = 0;
  virtual bool GetCanModify() const { return true; }
  virtual int GetRecordCount() const = 0;
  virtual int GetRecNo() const { return 0; }
  virtual void SetRecNoInSource(int recNo) { (void)recNo; }
  virtual bool GetIsSequenced() const { return false; }
  virtual bool InternalBookmarkValid(const TBookmark& bookmark) { (void)bookmark; return false; }
  // Both bookmarks non-empty: negative, 0 or positive as the records' order.
  virtual int InternalCompareBookmarks(const TBookmark& a, const TBookmark& b);
  // The buffer of a state this class does not know (set-key, old-value, block-read);
  // null when there is none.
  virtual uint8_t* StateBuffer(TDataSetState state) const { (void)state; return nullptr; }
  // The rules for a field write, checked before the field's validation: the base class
  // refuses a write outside the writing states ("not editing"), a data field in
  // dsCalcFields, and a read-only field outside dsSetKey and dsFilter. A concrete
  // dataset may add its own rules and messages.
  virtual void CheckFieldWrite(TField& field);
  // Checks the required fields before a post; a dataset whose source checks them itself
  // (with its own message) may skip this.
  virtual void CheckRequiredFields();
  // Filters changed while open: the concrete dataset re-applies them; the base class
  // moves to the first record.
  virtual void FilterChanged();
  // An insert or append begins (browse state, still on the current record).
  virtual void InsertStarting() {}
  // A new record has been set up (insert state): runs OnNewRecord. A concrete dataset
  // may prepare the record first.
  virtual void DoOnNewRecord() {
    if (OnNewRecord) OnNewRecord(*this);
  }
  // Empties the calculated-fields area of a buffer (before OnCalcFields fills it).
  virtual void ClearCalcFields(uint8_t* buffer);
  // Called when the dataset has closed, to drop per-open state.
  virtual void AfterInternalClose() {}
  // Called while opening once the fields are bound to their definitions (the
  // calculated-fields area and RecordBufferSize are known from here on).
  virtual void AfterFieldsBound() {}

  // ---- Helpers for concrete datasets ----------------------------------------------------------------
  // Computes the calculated fields of a buffer (OnCalcFields in dsCalcFields).
  void GetCalcFields(uint8_t* buffer);
  // Whether OnFilterRecord accepts the record in buffer (dsFilter meanwhile; an
  // exception in the handler goes to the application and counts as acceptance).
  bool RecordFilterAccepts(uint8_t* buffer);
  // Size of the calculated-fields area.
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  // Re-reads the buffers around the source's current record (exact: the record must be
  // there; center: put it in the middle of the ring).
  void Resync(bool exact, bool center);
  // Forgets where the source stands, so the next move repositions it first.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Puts the source on the active record.
  void UpdateCursorPos();
  // A temporary state for field reads and writes; RestoreState ends it. Not announced.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // The spare buffer, for reads that must not disturb the ring (locate, lookup).
  uint8_t* TempBuffer() const { return FTempBuffer.get(); }
  // The buffer that dsFilter reads.
  void SetFilterBuffer(uint8_t* buffer) { FFilterBuffer = buffer; }
  // Runs an editing operation through its error event (see the header comment).
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
  // Sets the state and announces it.
  void SetState(TDataSetState state);
  void SetModified(bool modified) { FModified = modified; }
  void SetFound(bool found) { FFound = found; }
  void CheckActive() const;
  void CheckInactive() const;
  // Call first in a concrete dataset's destructor.
  void Destroying();
  // The record buffer layout changed (RecordBufferSize is another now): every buffer is
  // made again and empty; the caller reads the records again (Resync). Browse state only.
  void RecordLayoutChanged();
  // BeforeScroll and AfterScroll, for concrete datasets that move by themselves.
  void DoBeforeScroll();
  void DoAfterScroll();

private:
  friend class TDataSource;
  friend class TDataLink;
  void OpenSteps();
  void CloseSteps();
  // What an open made (buffers, bound and default fields) goes; the dataset is closed.
  void ReleaseOpenState();
  void CreateFields();
  void BindFields(bool binding);
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void AllocateBuffers();
  void FreeBuffers();
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(int from, int to);
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void GoToEnd(bool first);
  void Fire(const TDataSetNotifyEvent& event);
  void UpdateCalcFields();
  void InitRecord(uint8_t* buffer);
  void CheckCanModify() const;
  bool RecordMatches(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                     TLocateOptions options) const;
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void Notification(TComponent* component) override;

  TDataSetState FState = dsInactive;
  TFieldDefs FFieldDefs;
  TFields FFields;
  bool FDefaultFields = false;
  int FCalcFieldsSize = 0;
  std::vector<TDataSource*> FDataSources;

  std::vector<std::unique_ptr<uint8_t[]>> FBuffers;  // FBufferCount + 1 (the spare)
  std::unique_ptr<uint8_t[]> FTempBuffer;
  int FBufferSize = 0;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  uint8_t* FCalcBuffer = nullptr;
  uint8_t* FFilterBuffer = nullptr;
  bool FBof = true;
  bool FEof = true;
  bool FModified = false;
  bool FFound = false;
  int FDisableCount = 0;
  int FTempStateDepth = 0;
  bool FClosedWhileDisabled = false;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  int FBlockReadSize = 0;

  std::string FFilterText;
  TFilterOptionSet FFilterOptions = 0;
  bool FFiltered = false;
  TFilterRecordEvent FOnFilterRecord;
};

}  // namespace kura
