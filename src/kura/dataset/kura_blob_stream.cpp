#include "kura/dataset/kura_blob_stream.h"

#include <algorithm>
#include <limits>

#include "kura/base/engine_error.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/dataset/field.h"
#include "kura/dataset/kura_dataset.h"
#include "kura/engine/data_cursor.h"

namespace kura {

namespace {

// A count of bytes as the engine takes it (its BLOBs stay below 2 GiB).
int32_t EngineCount(int64_t count) {
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TKuraBlobStream::TKuraBlobStream(TField& field, TBlobStreamMode mode)
    : FField(field), FDataSet(static_cast<TKuraDataSet&>(field.DataSet())), FFieldNo(field.FieldNo()) {
  FBuffer = FDataSet.CurrentStateBuffer();
  if (FBuffer == nullptr || FDataSet.Handle() == nullptr) return;
  const TDataSetState state = FDataSet.State();
  if (FDataSet.BlobOpenInBuffer(field, FBuffer)) {
    // The edit holds the BLOB open already.
    FOpened = true;
  } else {
    if (mode != bmRead) {
      if (field.ReadOnly()) msg::DatabaseError(msg::kFieldReadOnly, {field.DisplayName()});
      if (state != dsEdit && state != dsInsert) msg::DatabaseError(msg::kTableNotEditing);
    }
    const int code = FDataSet.OpenBlob(field, FBuffer, mode == bmRead ? TBlobOpenMode::Read : TBlobOpenMode::ReadWrite);
    if (code != KURA_NONE) RaiseCode(code);
    FOpened = true;
  }
  if (mode == bmWrite) {
    Truncate();
  }
}

TKuraBlobStream::~TKuraBlobStream() {
  if (!FOpened) return;
  TDataSet& dataSet = FDataSet;
  if (FModified) FDataSet.SetBlobModified(FField);
  TDataCursor* cursor = FDataSet.Handle();
  if (cursor != nullptr && !FDataSet.BlobOpenInBuffer(FField, FBuffer)) cursor->FreeBlob(FFieldNo, FBuffer);
  if (FModified) {
    try {
      dataSet.DataEvent(deFieldChange, &FField);
    } catch (...) {
      HandleApplicationException();
    }
  }
}

void TKuraBlobStream::RaiseCode(int code) const {
  TErrorNames names;
  names.FieldName = FField.FieldName();
  if (FDataSet.Handle() != nullptr) names.TableName = FDataSet.Handle()->TableName();
  RaiseEngineError(static_cast<TErrorCode>(code), names);
}

int64_t TKuraBlobStream::Read(void* buffer, int64_t count) {
  if (!FOpened || count <= 0) return 0;
  int32_t got = 0;
  const int code = FDataSet.Handle()->GetBlob(FFieldNo, FBuffer, FPosition, EngineCount(count),
                                              static_cast<uint8_t*>(buffer), got);
  if (code == KURA_INVALIDBLOBOFFSET) return 0;
  if (code != KURA_NONE && code != KURA_ENDOFBLOB) RaiseCode(code);
  FPosition += got;
  return got;
}

int64_t TKuraBlobStream::Write(const void* buffer, int64_t count) {
  if (!FOpened || count <= 0) return 0;
  const int code =
      FDataSet.Handle()->PutBlob(FFieldNo, FBuffer, FPosition, EngineCount(count), static_cast<const uint8_t*>(buffer));
  if (code != KURA_NONE) RaiseCode(code);
  FPosition += EngineCount(count);
  FModified = true;
  return count;
}

int64_t TKuraBlobStream::Seek(int64_t offset, TStreamOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = Size(); break;
  }
  FPosition = EngineCount(base + offset);
  return FPosition;
}

int64_t TKuraBlobStream::Size() {
  if (!FOpened) return 0;
  int32_t size = 0;
  const int code = FDataSet.Handle()->GetBlobSize(FFieldNo, FBuffer, size);
  if (code != KURA_NONE) RaiseCode(code);
  return size;
}

void TKuraBlobStream::Truncate() {
  if (!FOpened) return;
  const int code = FDataSet.Handle()->TruncateBlob(FFieldNo, FBuffer, FPosition);
  if (code != KURA_NONE) RaiseCode(code);
  FModified = true;
}

}  // namespace kura
