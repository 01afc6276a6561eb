#pragma once

// The framework's field data types and field definitions.
//
// A field's value crosses between a dataset and its field objects as bytes in the
// type's native form (what GetFieldData fills and SetFieldData takes), little-endian:
//
// | type                      | bytes    | form                                            |
// |---------------------------|----------|-------------------------------------------------|
// | ftString, ftFixedChar     | Size + 1 | characters, zero-terminated                     |
// | ftSmallint                | 2        | int16                                           |
// | ftWord, ftBoolean         | 2        | uint16 (boolean: 0 false, anything else true)   |
// | ftInteger, ftAutoInc      | 4        | int32                                           |
// | ftLargeint                | 8        | int64                                           |
// | ftFloat, ftCurrency       | 8        | IEEE double                                     |
// | ftBCD                     | 34       | packed BCD (kura/base/bcd.h)                    |
// | ftDate                    | 4        | int32 day number, 1 = 0001-01-01                |
// | ftTime                    | 4        | int32 milliseconds since midnight               |
// | ftDateTime                | 8        | double: day number * 86400000 + milliseconds    |
// | ftBytes, ftVarBytes       | Size     | raw bytes                                       |
// | BLOB types                | 0        | none: read and written through a BLOB stream    |
//
// These are the engine's record encodings, so a dataset over engine records can hand
// the bytes through unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kura {

enum TDataType : uint8_t {
  ftUnknown,
  ftString,
  ftFixedChar,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftTypedBinary,
  ftLargeint,
};

// The type's name as shown in messages and tools ("String", "Integer", ...).
std::string_view DataTypeName(TDataType type);
// True for the types whose value lives in a BLOB (read through a stream).
constexpr bool IsBlobType(TDataType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo || type == ftTypedBinary;
}
// True for the BLOB types that hold text.
constexpr bool IsMemoType(TDataType type) { return type == ftMemo || type == ftFmtMemo; }
// Bytes of the native form (table above) of a value of the type and size.
int DataTypeSize(TDataType type, int size);

// One field as a dataset describes it before field objects exist.
struct TFieldDef {
  std::string Name;
  TDataType DataType = ftUnknown;
  int Size = 0;        // strings, bytes: the declared size; BCD: the scale
  int Precision = 0;   // BCD: the number of digits
  bool Required = false;
  int FieldNo = 0;     // the source's own field number (1-based); 0 for none
};

// The field definitions of a dataset, in order; names compare without regard to case.
class TFieldDefs {
public:
  void Clear() { FItems.clear(); }
  TFieldDef& Add(TFieldDef definition);
  // The definition of that name, or null.
  const TFieldDef* Find(std::string_view name) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  const TFieldDef& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  TFieldDef& operator[](int index) { return FItems.at(static_cast<std::size_t>(index)); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  std::vector<TFieldDef> FItems;
};

}  // namespace kura
