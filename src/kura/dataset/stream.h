#pragma once

// A byte stream: what a dataset hands out for reading and writing a BLOB field.

#include <cstdint>

namespace kura {

enum TStreamOrigin : uint8_t { soBeginning, soCurrent, soEnd };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position and advances it; returns the bytes read
  // (fewer at the end, 0 past it).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position and advances it; returns count.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position and returns it.
  virtual int64_t Seek(int64_t offset, TStreamOrigin origin) = 0;
  virtual int64_t Size() = 0;
  // Cuts the content at the position.
  virtual void Truncate() = 0;
  int64_t Position() { return Seek(0, soCurrent); }
};

}  // namespace kura
