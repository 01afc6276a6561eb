#pragma once

// TKuraBlobStream: the stream through which a control reads and writes one BLOB field of
// the record in the buffer of the dataset's current state (the active record while
// browsing or editing). It maps onto the cursor's BLOB operations: the engine holds the
// content in a BLOB buffer of the cursor while the stream (or the edit) has it open, and
// a post writes it.
//
// Rules: writing needs a writable field ("Field %s cannot be modified.") and a dataset in
// edit or insert state ("Table is not in edit or insert mode."); a stream opened for
// writing starts empty. A record whose BLOB another cursor replaced meanwhile is read
// again once (the cursor refreshed) before an open for reading gives up. A stream over
// a dataset without a record (an empty table) reads and writes nothing.

#include <cstdint>

#include "kura/dataset/stream.h"

namespace kura {

class TField;
class TKuraDataSet;

class TKuraBlobStream : public TStream {
public:
  TKuraBlobStream(TField& field, TBlobStreamMode mode);
  // A modified stream marks its field modified and tells the controls (an exception from
  // them goes to the application's handler); an unmodified one releases the BLOB buffer.
  ~TKuraBlobStream() override;
  TKuraBlobStream(const TKuraBlobStream&) = delete;
  TKuraBlobStream& operator=(const TKuraBlobStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TStreamOrigin origin) override;
  int64_t Size() override;
  void Truncate() override;
  bool Opened() const { return FOpened; }

private:
  [[noreturn]] void RaiseCode(int code) const;

  TField& FField;
  TKuraDataSet& FDataSet;
  int FFieldNo;
  uint8_t* FBuffer = nullptr;
  int32_t FPosition = 0;
  bool FOpened = false;
  bool FModified = false;
};

}  // namespace kura
