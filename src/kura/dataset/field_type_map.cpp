#include "kura/dataset/field_type_map.h"

namespace kura {

namespace {

struct TTypePair {
  TDataType DataType;
  TFieldType Type;
  uint8_t SubType;  // 0: any subtype not listed for the type
};

// In the order the data types are looked up: the first entry of a data type is the
// engine type it is created as. LongWord only shows (as ftInteger).
constexpr TTypePair kTypes[] = {
    {ftString, TFieldType::String, 0},
    {ftFixedChar, TFieldType::String, 31},
    {ftDate, TFieldType::Date, 0},
    {ftBlob, TFieldType::Blob, 0},
    {ftMemo, TFieldType::Blob, static_cast<uint8_t>(TFieldSubType::Memo)},
    {ftFmtMemo, TFieldType::Blob, 24},
    {ftGraphic, TFieldType::Blob, static_cast<uint8_t>(TFieldSubType::Graphic)},
    {ftTypedBinary, TFieldType::Blob, 28},
    {ftBoolean, TFieldType::Boolean, 0},
    {ftSmallint, TFieldType::SmallInt, 0},
    {ftInteger, TFieldType::Integer, 0},
    {ftAutoInc, TFieldType::Integer, static_cast<uint8_t>(TFieldSubType::AutoInc)},
    {ftFloat, TFieldType::Float, 0},
    {ftCurrency, TFieldType::Float, static_cast<uint8_t>(TFieldSubType::Money)},
    {ftBCD, TFieldType::Bcd, 0},
    {ftBytes, TFieldType::Bytes, 0},
    {ftTime, TFieldType::Time, 0},
    {ftDateTime, TFieldType::Timestamp, 0},
    {ftWord, TFieldType::Word, 0},
    {ftInteger, TFieldType::LongWord, 0},
    {ftLargeint, TFieldType::LargeInt, 0},
    {ftVarBytes, TFieldType::VarBytes, 0},
};

}  // namespace

TDataType DataTypeOfField(TFieldType type, TFieldSubType subType) {
  const auto sub = static_cast<uint8_t>(subType);
  TDataType any = ftUnknown;
  for (const TTypePair& pair : kTypes) {
    if (pair.Type != type) continue;
    if (pair.SubType == sub && sub != 0) return pair.DataType;
    if (pair.SubType == 0 && any == ftUnknown) any = pair.DataType;
  }
  return any;
}

bool FieldTypeOfDataType(TDataType dataType, TFieldType& type, TFieldSubType& subType) {
  for (const TTypePair& pair : kTypes) {
    if (pair.DataType != dataType) continue;
    type = pair.Type;
    subType = static_cast<TFieldSubType>(pair.SubType);
    return true;
  }
  type = TFieldType::Unknown;
  subType = TFieldSubType::None;
  return false;
}

}  // namespace kura
