#include "testing/vector_dataset.h"

#include <cstring>

#include "kura/base/byte_order.h"
#include "kura/dataset/dataset_messages.h"

namespace kura::testing {

namespace {
// After the record image and the calculated area: int32 id, one flag byte.
constexpr int kInfoSize = 5;
}  // namespace

TVectorDataSet::TVectorDataSet(std::vector<TFieldDef> definitions, TComponent* owner)
    : TDataSet(owner), FDefinitions(std::move(definitions)) {
  int offset = 0;
  for (std::size_t i = 0; i < FDefinitions.size(); ++i) {
    FDefinitions[i].FieldNo = static_cast<int>(i + 1);
    FOffsets.push_back(offset);
    offset += 1 + DataTypeSize(FDefinitions[i].DataType, FDefinitions[i].Size);
  }
  FRecordSize = offset;
}

TVectorDataSet::~TVectorDataSet() {
  Destroying();
}

void TVectorDataSet::AddRow(const std::vector<std::string>& texts) {
  TRow row{FNextId++, std::vector<uint8_t>(static_cast<std::size_t>(FRecordSize), 0)};
  for (std::size_t i = 0; i < texts.size() && i < FDefinitions.size(); ++i) {
    if (texts[i].empty()) continue;
    uint8_t* slot = row.Image.data() + FOffsets[i];
    slot[0] = 1;
    const TFieldDef& definition = FDefinitions[i];
    switch (definition.DataType) {
      case ftInteger: WriteI32(slot + 1, static_cast<int32_t>(std::stol(texts[i]))); break;
      case ftSmallint: WriteI16(slot + 1, static_cast<int16_t>(std::stoi(texts[i]))); break;
      case ftLargeint: WriteI64(slot + 1, std::stoll(texts[i])); break;
      case ftFloat: WriteF64(slot + 1, std::stod(texts[i])); break;
      case ftBoolean: WriteU16(slot + 1, texts[i] == "TRUE" ? 1 : 0); break;
      default:
        std::memcpy(slot + 1, texts[i].data(), std::min<std::size_t>(texts[i].size(), static_cast<std::size_t>(definition.Size)));
        break;
    }
  }
  FRows.push_back(std::move(row));
}

std::string TVectorDataSet::RowText(int row, int fieldNo) const {
  const uint8_t* slot = FRows.at(static_cast<std::size_t>(row)).Image.data() + FieldOffset(fieldNo);
  if (slot[0] == 0) return {};
  switch (FDefinitions[static_cast<std::size_t>(fieldNo - 1)].DataType) {
    case ftInteger: return std::to_string(ReadI32(slot + 1));
    case ftSmallint: return std::to_string(ReadI16(slot + 1));
    case ftLargeint: return std::to_string(ReadI64(slot + 1));
    case ftBoolean: return ReadU16(slot + 1) != 0 ? "TRUE" : "FALSE";
    default: return std::string(reinterpret_cast<const char*>(slot + 1));
  }
}

void TVectorDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const TFieldDef& definition : FDefinitions) FieldDefs().Add(definition);
}

void TVectorDataSet::InternalOpen() {
  InternalInitFieldDefs();
  FCursor = -1;
}

void TVectorDataSet::InternalClose() {
  FCursor = -1;
}

int TVectorDataSet::RecordBufferSize() const {
  return FRecordSize + CalcFieldsSize() + kInfoSize;
}

int32_t TVectorDataSet::BufferId(const uint8_t* buffer) const {
  return ReadI32(buffer + FRecordSize + CalcFieldsSize());
}

TBookmarkFlag TVectorDataSet::GetBookmarkFlag(const uint8_t* buffer) const {
  return static_cast<TBookmarkFlag>(buffer[FRecordSize + CalcFieldsSize() + 4]);
}

void TVectorDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) {
  buffer[FRecordSize + CalcFieldsSize() + 4] = flag;
}

TBookmark TVectorDataSet::GetBookmarkData(const uint8_t* buffer) const {
  const uint8_t* id = buffer + FRecordSize + CalcFieldsSize();
  return TBookmark(id, id + 4);
}

void TVectorDataSet::SetBookmarkData(uint8_t* buffer, const TBookmark& bookmark) {
  if (bookmark.size() == 4) std::memcpy(buffer + FRecordSize + CalcFieldsSize(), bookmark.data(), 4);
}

int TVectorDataSet::PositionOf(int32_t id) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == id) return static_cast<int>(i);
  return -1;
}

bool TVectorDataSet::Passes(int position) {
  if (!Filtered() || !OnFilterRecord()) return true;
  uint8_t* scratch = TempBuffer();
  std::memcpy(scratch, FRows[static_cast<std::size_t>(position)].Image.data(), static_cast<std::size_t>(FRecordSize));
  return RecordFilterAccepts(scratch);
}

TGetResult TVectorDataSet::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
  (void)doCheck;
  const int count = static_cast<int>(FRows.size());
  int position = FCursor;
  switch (mode) {
    case gmCurrent:
      if (position < 0 || position >= count || !Passes(position)) return grError;
      break;
    case gmNext:
      do {
        ++position;
      } while (position < count && !Passes(position));
      if (position >= count) {
        FCursor = count;
        return grEOF;
      }
      break;
    case gmPrior:
      do {
        --position;
      } while (position >= 0 && !Passes(position));
      if (position < 0) {
        FCursor = -1;
        return grBOF;
      }
      break;
  }
  FCursor = position;
  ++FReadCount;
  const TRow& row = FRows[static_cast<std::size_t>(position)];
  std::memcpy(buffer, row.Image.data(), static_cast<std::size_t>(FRecordSize));
  WriteI32(buffer + FRecordSize + CalcFieldsSize(), row.Id);
  SetBookmarkFlag(buffer, bfCurrent);
  GetCalcFields(buffer);
  return grOK;
}

void TVectorDataSet::InternalSetToRecord(uint8_t* buffer) {
  const int position = PositionOf(BufferId(buffer));
  if (position >= 0) FCursor = position;
}

void TVectorDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() != 4) msg::DatabaseError(msg::kBookmarkNotFound);
  const int position = PositionOf(ReadI32(bookmark.data()));
  if (position < 0) msg::DatabaseError(msg::kBookmarkNotFound);
  FCursor = position;
}

bool TVectorDataSet::InternalBookmarkValid(const TBookmark& bookmark) {
  return bookmark.size() == 4 && PositionOf(ReadI32(bookmark.data())) >= 0;
}

int TVectorDataSet::InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) {
  const int left = PositionOf(ReadI32(a.data()));
  const int right = PositionOf(ReadI32(b.data()));
  return left < right ? -1 : (left > right ? 1 : 0);
}

void TVectorDataSet::InternalInitRecord(uint8_t* buffer) {
  std::memset(buffer, 0, static_cast<std::size_t>(FRecordSize));
  WriteI32(buffer + FRecordSize + CalcFieldsSize(), 0);
}

void TVectorDataSet::InternalPost() {
  uint8_t* buffer = ActiveBuffer();
  if (PostCheck) PostCheck(buffer);
  std::vector<uint8_t> image(buffer, buffer + FRecordSize);
  if (State() == dsEdit) {
    const int position = PositionOf(BufferId(buffer));
    if (position < 0) msg::DatabaseError(msg::kRecordNotFound);
    FRows[static_cast<std::size_t>(position)].Image = std::move(image);
    FCursor = position;
    return;
  }
  // A new record goes before the record it was inserted at, or last when appended.
  int position = static_cast<int>(FRows.size());
  if (GetBookmarkFlag(buffer) == bfInserted) {
    const int before = PositionOf(BufferId(buffer));
    if (before >= 0) position = before;
  }
  FRows.insert(FRows.begin() + position, TRow{FNextId++, std::move(image)});
  FCursor = position;
}

void TVectorDataSet::InternalDelete() {
  if (FCursor < 0 || FCursor >= static_cast<int>(FRows.size())) msg::DatabaseError(msg::kRecordNotFound);
  FRows.erase(FRows.begin() + FCursor);
}

bool TVectorDataSet::ReadFieldData(const TField& field, const uint8_t* buffer, uint8_t* value) const {
  const uint8_t* slot = buffer + FieldOffset(field.FieldNo());
  if (slot[0] == 0) return false;
  if (value != nullptr) std::memcpy(value, slot + 1, static_cast<std::size_t>(field.DataSize()));
  return true;
}

void TVectorDataSet::WriteFieldData(const TField& field, uint8_t* buffer, const uint8_t* value) {
  uint8_t* slot = buffer + FieldOffset(field.FieldNo());
  slot[0] = value != nullptr ? 1 : 0;
  if (value != nullptr) {
    std::memcpy(slot + 1, value, static_cast<std::size_t>(field.DataSize()));
  } else {
    std::memset(slot + 1, 0, static_cast<std::size_t>(field.DataSize()));
  }
}

int TVectorDataSet::GetRecNo() const {
  const uint8_t* buffer = State() == dsCalcFields ? nullptr : ActiveBuffer();
  if (buffer == nullptr || IsEmpty() || GetBookmarkFlag(buffer) != bfCurrent) return 0;
  return PositionOf(BufferId(buffer)) + 1;
}

void TVectorDataSet::SetRecNoInSource(int recNo) {
  if (recNo < 1 || recNo > static_cast<int>(FRows.size())) msg::DatabaseError(msg::kRecordNotFound);
  FCursor = recNo - 1;
}

}  // namespace kura::testing
