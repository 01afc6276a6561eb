#pragma once

// A dataset over rows kept in memory, for testing the dataset framework without an
// engine. Each row is a record image (per field a null-flag byte and the value in its
// native form) with a stable id, which is the bookmark. It counts the records it reads,
// honours OnFilterRecord while Filtered, and can be told to refuse posts.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kura/dataset/dataset.h"

namespace kura::testing {

class TVectorDataSet : public TDataSet {
public:
  explicit TVectorDataSet(std::vector<TFieldDef> definitions, TComponent* owner = nullptr);
  ~TVectorDataSet() override;

  // Adds a row before opening or while browsing (not shown until a refresh); the values
  // are texts in the fields' text forms, empty for null.
  void AddRow(const std::vector<std::string>& texts);
  int RowCount() const { return static_cast<int>(FRows.size()); }
  // A row's value as text ("" for null), by row position and field number.
  std::string RowText(int row, int fieldNo) const;
  // Records read by GetRecord so far.
  int ReadCount() const { return FReadCount; }
  void ResetReadCount() { FReadCount = 0; }
  // Called with the record image before a post is stored; may raise.
  std::function<void(const uint8_t* record)> PostCheck;
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

protected:
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  int RecordBufferSize() const override;
  int CalcFieldsOffset() const override { return FRecordSize; }
  TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = static_cast<int>(FRows.size()); }
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) const override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) override;
  TBookmark GetBookmarkData(const uint8_t* buffer) const override;
  void SetBookmarkData(uint8_t* buffer, const TBookmark& bookmark) override;
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  bool ReadFieldData(const TField& field, const uint8_t* buffer, uint8_t* value) const override;
  void WriteFieldData(const TField& field, uint8_t* buffer, const uint8_t* value) override;
  bool GetCanModify() const override { return !FReadOnly; }
  int GetRecordCount() const override { return static_cast<int>(FRows.size()); }
  int GetRecNo() const override;
  void SetRecNoInSource(int recNo) override;
  bool GetIsSequenced() const override { return !Filtered(); }
  bool InternalBookmarkValid(const TBookmark& bookmark) override;
  int InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) override;

private:
  struct TRow {
    int32_t Id;
    std::vector<uint8_t> Image;
  };
  int FieldOffset(int fieldNo) const { return FOffsets[static_cast<std::size_t>(fieldNo - 1)]; }
  int32_t BufferId(const uint8_t* buffer) const;
  int PositionOf(int32_t id) const;
  bool Passes(int position);

  std::vector<TFieldDef> FDefinitions;
  std::vector<int> FOffsets;
  int FRecordSize = 0;
  std::vector<TRow> FRows;
  int32_t FNextId = 1;
  // -1 before the first row, FRows.size() after the last.
  int FCursor = -1;
  int FReadCount = 0;
  bool FReadOnly = false;
};

}  // namespace kura::testing
