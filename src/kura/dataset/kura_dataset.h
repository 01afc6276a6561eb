#pragma once

// TKuraDataSet: the dataset over one engine cursor (TDataCursor), and TKuraDBDataSet,
// which binds it to a session and a database by name. The table and query components
// derive from TKuraDBDataSet and supply the cursor.
//
// Record buffer (one per entry of the ring), in this order:
//   [0, RecordSize)                 the engine record image (null-flag byte + data per field)
//   [RecordSize, +CalcFieldsSize)   the calculated fields (null-flag byte + value each)
//   int32                           record number (1-based position; -1 for a new record)
//   uint8                           bookmark flag (TBookmarkFlag)
//   BookmarkSize bytes              the engine bookmark of the record
//
// Field values cross in the engine's own encodings (field_def.h), so reads and writes
// are GetField and SetField on the buffer of the current state. Engine failures reach
// the caller as the engine's exception; reads turn them into codes, so that the begin
// and end of the data are ordinary results.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kura/dataset/dataset.h"

namespace kura {

class TDataCursor;
class TFilter;
enum class TBlobOpenMode : uint8_t;
class TKuraDatabase;
class TKuraSession;

class TKuraDataSet : public TDataSet {
public:
  explicit TKuraDataSet(TComponent* owner = nullptr);
  ~TKuraDataSet() override;

  // The engine cursor; null while closed.
  TDataCursor* Handle() const { return FCursor; }
  int RecordSize() const { return FRecordSize; }
  int BookmarkSize() const { return FBookmarkSize; }
  // Display labels from the engine fields' descriptions.
  bool AutoDisplayLabels = false;
  // A new record starts as a copy of the current one.
  bool CopyOnAppend = false;

  // Copies the active record as the engine holds it now into buffer (RecordSize bytes);
  // false when closed, empty, or on a record being inserted.
  bool GetCurrentRecord(uint8_t* buffer);

  // The table's code page (the engine's ANSI code page while closed).
  uint16_t TextCodePage() const override;
  // A TKuraBlobStream over the field in the buffer of the current state.
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  // For the BLOB stream: whether the field's BLOB was changed in this edit (its engine
  // buffer then stays open until the post or cancel), and opening it in a record buffer
  // (a record whose BLOB another cursor replaced is read again once, while browsing).
  bool BlobModified(const TField& field) const;
  // The field's BLOB is held open in this buffer by the edit (the buffer is the record
  // being edited and its BLOB was written).
  bool BlobOpenInBuffer(const TField& field, const uint8_t* buffer) const;
  void SetBlobModified(const TField& field);
  int OpenBlob(const TField& field, uint8_t* buffer, TBlobOpenMode mode);

  // Block reading (one buffer, no controls): forward reads take blocks of records from
  // the cursor at once. Records read in a block carry no bookmark.
  void SetBlockReadSize(int size) override;

  bool Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues, TLocateOptions options) override;
  std::vector<TVariant> Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                               std::string_view resultFields) override;

protected:
  // Key information of the active index (tables; none for a query result).
  struct TKeyInfo {
    int FieldCount = 0;
    std::array<int, 16> FieldNos{};  // engine field numbers, in key order
    bool CaseInsensitive = false;
    int KeySize = 0;
  };
  // The six key buffers of a table's key searches and ranges.
  enum TKeyIndex : uint8_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };

  // ---- What a subclass supplies -------------------------------------------------------------
  // Creates (or takes) the open cursor; null is refused with "Error creating table
  // handle.". The subclass keeps ownership.
  virtual TDataCursor* CreateHandle() = 0;
  // The cursor is no longer used: close and free it, or hand it back to its owner.
  virtual void DestroyHandle(TDataCursor& cursor) = 0;
  // The subclass's own step at the end of opening (the cursor stands before its first
  // record).
  virtual void OpenCursorStep() {}
  // Fills the key information of the cursor's active index; the base class leaves it
  // empty.
  virtual void ReadKeyInfo(TKeyInfo& info) { (void)info; }

  const TKeyInfo& KeyInfo() const { return FKeyInfo; }
  // The cursor's bookmarks changed size (another index): the record buffers, the
  // old-values and key buffers are made again and the records read again.
  void BookmarkLayoutChanged();
  void RefreshKeyInfo();
  uint8_t* KeyBuffer(TKeyIndex index) const { return FKeyBuffers[index].get(); }
  // The key buffer that dsSetKey reads and writes.
  TKeyIndex FKeyIndex = kiLookup;
  uint8_t* OldValuesBuffer() const { return FOldValues.get(); }
  // True when `fieldNo` is a field of the active index.
  bool IsIndexField(int fieldNo) const;
  // A locate whose fields do not lead the active index may search another index:
  // handled tells whether it did; then the result says whether the cursor stands on a
  // matching record. The base class leaves it to the filter search.
  virtual bool LocateByOtherIndex(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                                  TLocateOptions options, bool& handled) {
    (void)fields, (void)values, (void)options;
    handled = false;
    return false;
  }
  // The record number and flag stored in a buffer.
  int32_t BufferRecNo(const uint8_t* buffer) const;

  // ---- The framework's hooks -----------------------------------------------------------------
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void AfterFieldsBound() override;
  void AfterInternalClose() override;
  int RecordBufferSize() const override;
  int CalcFieldsOffset() const override { return FRecordSize; }
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) const override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) override;
  TBookmark GetBookmarkData(const uint8_t* buffer) const override;
  void SetBookmarkData(uint8_t* buffer, const TBookmark& bookmark) override;
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  bool FindRecord(bool restart, bool forward) override;
  bool ReadFieldData(const TField& field, const uint8_t* buffer, uint8_t* value) const override;
  void WriteFieldData(const TField& field, uint8_t* buffer, const uint8_t* value) override;
  bool GetCanModify() const override { return FCanModify; }
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNoInSource(int recNo) override;
  bool GetIsSequenced() const override;
  bool InternalBookmarkValid(const TBookmark& bookmark) override;
  int InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  uint8_t* StateBuffer(TDataSetState state) const override;
  void CheckFieldWrite(TField& field) override;
  // The engine checks required fields and ranges when it writes (its own messages).
  void CheckRequiredFields() override {}
  void FilterChanged() override;
  void InsertStarting() override;
  void DoOnNewRecord() override;
  // Fills a new record before OnNewRecord runs: with CopyOnAppend, a copy of the record
  // that was current when the insert began. A subclass adds its own values after.
  virtual void PrepareNewRecord();

private:
  int RecInfoOffset() const { return FRecordSize + CalcFieldsSize(); }
  int BookmarkOffset() const { return RecInfoOffset() + 5; }
  void FillFieldDefs(const TDataCursor& cursor);
  void AllocateStateBuffers();
  // Installs the filters of Filter and OnFilterRecord on the cursor (active when
  // Filtered); the previous ones are dropped once the new ones exist.
  void InstallFilters();
  void DropFilters();
  bool CallbackFilterAccepts(const uint8_t* record);
  // Puts the cursor on the first record whose fields equal the values (the temporary
  // buffer then holds it); false when none.
  bool LocateRecord(const std::vector<TField*>& fields, const std::vector<TVariant>& values, TLocateOptions options);
  bool LocateByIndex(const std::vector<TField*>& fields, const std::vector<TVariant>& values, TLocateOptions options);
  bool LocateByFilter(const std::vector<TField*>& fields, const std::vector<TVariant>& values, TLocateOptions options);
  [[noreturn]] void RaiseCode(int code) const;
  TGetResult GetBlockRecord(uint8_t* buffer, bool doCheck);
  // Forgets the block read ahead (the cursor moved elsewhere).
  void DropBlock();
  // Ends a block read in the middle: the cursor goes back to the active record, which
  // the block had passed.
  void LeaveBlock();

  TDataCursor* FCursor = nullptr;
  int FRecordSize = 0;
  int FBookmarkSize = 0;
  bool FCanModify = false;
  TFilter* FExprFilter = nullptr;
  TFilter* FCallbackFilter = nullptr;
  TKeyInfo FKeyInfo;
  std::unique_ptr<uint8_t[]> FOldValues;
  // Per field (by index): its BLOB was written in this edit.
  std::vector<bool> FBlobModified;
  // The buffer of the record being edited or inserted (its BLOBs may be held open).
  const uint8_t* FEditBuffer = nullptr;
  // The record a new one copies (CopyOnAppend), as it was current when the insert began.
  TBookmark FCopySource;
  std::array<std::unique_ptr<uint8_t[]>, 6> FKeyBuffers;
  // Records read ahead by block reading, and where the next one is.
  std::vector<uint8_t> FBlock;
  int32_t FBlockCount = 0;
  int32_t FBlockPosition = 0;
  int32_t FBlockRecNo = 0;
  bool FBlockAtEnd = false;
  // The record the engine's callback filter hands over while dsFilter.
  const uint8_t* FFilterRecord = nullptr;
};

// A Kura dataset that reaches its cursor through a session and a database named by
// SessionName and DatabaseName.
class TKuraDBDataSet : public TKuraDataSet {
public:
  explicit TKuraDBDataSet(TComponent* owner = nullptr);
  ~TKuraDBDataSet() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  // "\" becomes "/"; a different name needs a closed dataset and no attached database.
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name);
  // The attached database and its session; null while none is attached.
  TKuraDatabase* Database() const { return FDatabase; }
  TKuraSession* DBSession() const { return FSession; }

protected:
  // Attaches the dataset to its database (call before making the cursor); returns it.
  TKuraDatabase& AttachDatabase();
  // Leaves the database's list and releases it (a temporary one may go with it).
  void DetachDatabase();
  // A change of the database name (a query unprepares itself).
  virtual void DatabaseNameChanged() {}

public:
  // The attached database is disconnecting: the dataset closes (and lets go of
  // everything that holds the database's directory).
  virtual void DatabaseClosing() { Close(); }

protected:

private:
  std::string FDatabaseName;
  std::string FSessionName;
  TKuraDatabase* FDatabase = nullptr;
  TKuraSession* FSession = nullptr;
};

}  // namespace kura
