#include "kura/dataset/field.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "kura/base/bcd.h"
#include "kura/base/byte_order.h"
#include "kura/base/calendar.h"
#include "kura/base/text_forms.h"
#include "kura/dataset/dataset.h"
#include "kura/base/names_paths.h"
#include "kura/dataset/dataset_messages.h"

namespace kura {

namespace {

constexpr double kMsPerDay = kMillisecondsPerDay;

// The largest native value (a string of the longest size, a BCD).
constexpr int kValueRoom = 256;

bool IsIntegerType(TDataType type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc || type == ftLargeint;
}

// The integer range a type holds.
void IntegerRange(TDataType type, int64_t& low, int64_t& high) {
  switch (type) {
    case ftSmallint: low = -32768; high = 32767; return;
    case ftWord: low = 0; high = 65535; return;
    case ftInteger:
    case ftAutoInc: low = std::numeric_limits<int32_t>::min(); high = std::numeric_limits<int32_t>::max(); return;
    default: low = std::numeric_limits<int64_t>::min(); high = std::numeric_limits<int64_t>::max(); return;
  }
}

}  // namespace

TField::TField(TDataSet& dataSet, const TFieldDef& definition, TFieldKind kind)
    : FDataSet(dataSet),
      FFieldName(definition.Name),
      FDataType(definition.DataType),
      FSize(definition.Size),
      FPrecision(definition.Precision),
      FFieldNo(kind == fkData ? definition.FieldNo : 0),
      FFieldKind(kind),
      FRequired(definition.Required) {}

void TField::SetDisplayLabel(std::string label) {
  FDisplayLabel = std::move(label);
  FDataSet.DataEvent(deLayoutChange);
}

int TField::DisplayWidth() const {
  if (FDisplayWidth > 0) return FDisplayWidth;
  switch (FDataType) {
    case ftString:
    case ftFixedChar: return FSize;
    case ftSmallint:
    case ftWord: return 6;
    case ftInteger:
    case ftAutoInc: return 11;
    case ftLargeint: return 20;
    case ftBoolean: return 5;
    case ftDate: return 10;
    case ftTime: return 12;
    case ftDateTime: return 23;
    case ftBytes:
    case ftVarBytes: return FSize * 2;
    case ftFloat:
    case ftCurrency:
    case ftBCD: return 15;
    default: return 10;
  }
}

void TField::SetDisplayWidth(int width) {
  FDisplayWidth = width;
  FDataSet.DataEvent(deLayoutChange);
}

void TField::SetVisible(bool visible) {
  if (FVisible == visible) return;
  FVisible = visible;
  FDataSet.DataEvent(deLayoutChange);
}

void TField::SetRange(double minValue, double maxValue) {
  FMinValue = minValue;
  FMaxValue = maxValue;
}

bool TField::CanModify() const {
  return !FReadOnly && FDataSet.CanModify();
}

bool TField::GetData(uint8_t* value) const {
  if (FIsValidating) {
    if (FValidating == nullptr) return false;
    if (value != nullptr) std::memcpy(value, FValidating, static_cast<std::size_t>(DataSize()));
    return true;
  }
  return FDataSet.GetFieldData(*this, value);
}

void TField::SetData(const uint8_t* value) {
  FDataSet.SetFieldData(*this, value);
}

void TField::Validate(const uint8_t* value) {
  if (!OnValidate) return;
  FValidating = value;
  FIsValidating = true;
  try {
    OnValidate(*this);
  } catch (...) {
    FIsValidating = false;
    FValidating = nullptr;
    throw;
  }
  FIsValidating = false;
  FValidating = nullptr;
}

bool TField::IsNull() const {
  if (IsBlob()) return !GetData(nullptr);
  uint8_t value[kValueRoom];
  return !GetData(value);
}

void TField::TypeMismatch() const {
  msg::DatabaseError(msg::kFieldTypeMismatch, {DisplayName()});
}

void TField::CheckRange(double value) const {
  if (FMinValue > FMaxValue) return;
  if (value < FMinValue || value > FMaxValue)
    msg::DatabaseError(msg::kFieldOutOfRange, {FloatToText(value), DisplayName()});
}

bool TField::ReadNumber(double& value, int64_t& whole, bool& isWhole) const {
  uint8_t data[kValueRoom];
  if (!GetData(data)) return false;
  isWhole = true;
  switch (FDataType) {
    case ftSmallint: whole = ReadI16(data); break;
    case ftWord:
    case ftBoolean: whole = ReadU16(data); if (FDataType == ftBoolean) whole = whole != 0; break;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: whole = ReadI32(data); break;
    case ftLargeint: whole = ReadI64(data); break;
    case ftFloat:
    case ftCurrency:
    case ftDateTime: isWhole = false; value = ReadF64(data); return true;
    case ftBCD: {
      auto fixed = BcdToFixed(data);
      if (!fixed) TypeMismatch();
      isWhole = false;
      value = static_cast<double>(*fixed) / 10000.0;
      return true;
    }
    case ftString:
    case ftFixedChar: {
      const std::string_view text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), static_cast<std::size_t>(FSize)));
      if (auto integer = TryTextToInt64(text)) {
        whole = *integer;
        break;
      }
      isWhole = false;
      value = TextToFloat(text);
      return true;
    }
    default: TypeMismatch();
  }
  value = static_cast<double>(whole);
  return true;
}

int64_t TField::AsLargeInt() const {
  double value = 0;
  int64_t whole = 0;
  bool isWhole = true;
  if (!ReadNumber(value, whole, isWhole)) return 0;
  return isWhole ? whole : std::llround(value);
}

int32_t TField::AsInteger() const {
  const int64_t value = AsLargeInt();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    msg::DatabaseError(msg::kFieldOutOfRange, {std::to_string(value), DisplayName()});
  return static_cast<int32_t>(value);
}

double TField::AsFloat() const {
  double value = 0;
  int64_t whole = 0;
  bool isWhole = true;
  if (!ReadNumber(value, whole, isWhole)) return 0;
  return value;
}

bool TField::AsBoolean() const {
  if (FDataType == ftString || FDataType == ftFixedChar) {
    const std::string text = AsString();
    return text.empty() ? false : TextToBoolean(text);
  }
  if (IsBlob() || FDataType == ftBytes || FDataType == ftVarBytes) TypeMismatch();
  return AsFloat() != 0;
}

double TField::AsDateTime() const {
  uint8_t data[kValueRoom];
  switch (FDataType) {
    case ftDate: return GetData(data) ? ReadI32(data) * kMsPerDay : 0;
    case ftTime: return GetData(data) ? ReadI32(data) : 0;
    case ftDateTime: return GetData(data) ? ReadF64(data) : 0;
    case ftString:
    case ftFixedChar: {
      const std::string text = AsString();
      return text.empty() ? 0 : TextToTimestamp(text);
    }
    default: TypeMismatch();
  }
}

std::string TField::AsString() const {
  if (IsBlob()) {
    if (!GetData(nullptr)) return {};
    std::unique_ptr<TStream> stream = FDataSet.CreateBlobStream(const_cast<TField&>(*this), bmRead);
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    text.resize(static_cast<std::size_t>(stream->Read(text.data(), static_cast<int64_t>(text.size()))));
    return text;
  }
  uint8_t data[kValueRoom];
  if (!GetData(data)) return {};
  switch (FDataType) {
    case ftString:
    case ftFixedChar:
      return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), static_cast<std::size_t>(FSize)));
    case ftSmallint: return std::to_string(ReadI16(data));
    case ftWord: return std::to_string(ReadU16(data));
    case ftInteger:
    case ftAutoInc: return std::to_string(ReadI32(data));
    case ftLargeint: return std::to_string(ReadI64(data));
    case ftBoolean: return std::string(BooleanToText(ReadU16(data) != 0 ? 1 : 0));
    case ftFloat:
    case ftCurrency: return FloatToText(ReadF64(data));
    case ftBCD: {
      char text[kMaxBcdTextLength];
      const char* end = BcdToChars(data, text, text + sizeof text);
      if (end == nullptr) TypeMismatch();
      return std::string(text, static_cast<std::size_t>(end - text));
    }
    case ftDate: return DateToText(ReadI32(data));
    case ftTime: return TimeToText(ReadI32(data));
    case ftDateTime: return TimestampToText(ReadF64(data));
    case ftBytes:
    case ftVarBytes: return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(FSize));
    default: TypeMismatch();
  }
}

void TField::SetAsLargeInt(int64_t value) {
  uint8_t data[kValueRoom] = {};
  if (IsIntegerType(FDataType)) {
    int64_t low = 0;
    int64_t high = 0;
    IntegerRange(FDataType, low, high);
    if (value < low || value > high) msg::DatabaseError(msg::kFieldOutOfRange, {std::to_string(value), DisplayName()});
    CheckRange(static_cast<double>(value));
    switch (FDataType) {
      case ftSmallint: WriteI16(data, static_cast<int16_t>(value)); break;
      case ftWord: WriteU16(data, static_cast<uint16_t>(value)); break;
      case ftLargeint: WriteI64(data, value); break;
      default: WriteI32(data, static_cast<int32_t>(value)); break;
    }
    SetData(data);
    return;
  }
  switch (FDataType) {
    case ftFloat:
    case ftCurrency:
    case ftBCD: SetAsFloat(static_cast<double>(value)); return;
    case ftBoolean: SetAsBoolean(value != 0); return;
    case ftString:
    case ftFixedChar: SetAsString(std::to_string(value)); return;
    default: TypeMismatch();
  }
}

void TField::SetAsFloat(double value) {
  uint8_t data[kValueRoom] = {};
  switch (FDataType) {
    case ftFloat:
    case ftCurrency:
      if (!std::isfinite(value)) TypeMismatch();
      CheckRange(value);
      WriteF64(data, value);
      SetData(data);
      return;
    case ftBCD: {
      CheckRange(value);
      const double scaled = std::nearbyint(value * 10000.0);
      if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18 || !FixedToBcd(static_cast<int64_t>(scaled), FSize, data))
        msg::DatabaseError(msg::kFieldOutOfRange, {FloatToText(value), DisplayName()});
      SetData(data);
      return;
    }
    case ftDateTime: SetAsDateTime(value); return;
    case ftString:
    case ftFixedChar: SetAsString(FloatToText(value)); return;
    default:
      if (IsIntegerType(FDataType)) {
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
          msg::DatabaseError(msg::kFieldOutOfRange, {FloatToText(value), DisplayName()});
        SetAsLargeInt(std::llround(value));
        return;
      }
      TypeMismatch();
  }
}

void TField::SetAsBoolean(bool value) {
  uint8_t data[kValueRoom] = {};
  if (FDataType == ftBoolean) {
    WriteU16(data, value ? 1 : 0);
    SetData(data);
  } else if (FDataType == ftString || FDataType == ftFixedChar) {
    SetAsString(BooleanToText(value ? 1 : 0));
  } else if (IsIntegerType(FDataType)) {
    SetAsLargeInt(value ? 1 : 0);
  } else {
    TypeMismatch();
  }
}

void TField::SetAsDateTime(double timestamp) {
  uint8_t data[kValueRoom] = {};
  const double day = std::floor(timestamp / kMsPerDay);
  switch (FDataType) {
    case ftDate:
      if (!IsValidDate(static_cast<int32_t>(day))) msg::DatabaseError(msg::kFieldOutOfRange, {FloatToText(timestamp), DisplayName()});
      WriteI32(data, static_cast<int32_t>(day));
      break;
    case ftTime: WriteI32(data, static_cast<int32_t>(timestamp - day * kMsPerDay)); break;
    case ftDateTime:
      if (!std::isfinite(timestamp)) TypeMismatch();
      WriteF64(data, timestamp);
      break;
    case ftString:
    case ftFixedChar: SetAsString(TimestampToText(timestamp)); return;
    default: TypeMismatch();
  }
  SetData(data);
}

void TField::SetAsString(std::string_view text) {
  if (IsBlob()) {
    std::unique_ptr<TStream> stream = FDataSet.CreateBlobStream(*this, bmWrite);
    if (!text.empty()) stream->Write(text.data(), static_cast<int64_t>(text.size()));
    return;
  }
  if (text.empty()) {
    Clear();
    return;
  }
  uint8_t data[kValueRoom] = {};
  switch (FDataType) {
    case ftString:
    case ftFixedChar:
      std::memcpy(data, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(FSize)));
      SetData(data);
      return;
    case ftBytes:
    case ftVarBytes:
      std::memcpy(data, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(FSize)));
      SetData(data);
      return;
    case ftBoolean: SetAsBoolean(TextToBoolean(text)); return;
    case ftFloat:
    case ftCurrency:
    case ftBCD: SetAsFloat(TextToFloat(text)); return;
    case ftDate: WriteI32(data, TextToDate(text)); break;
    case ftTime: WriteI32(data, TextToTime(text)); break;
    case ftDateTime: WriteF64(data, TextToTimestamp(text)); break;
    default:
      if (IsIntegerType(FDataType)) {
        SetAsLargeInt(ParseInteger(text));
        return;
      }
      TypeMismatch();
  }
  SetData(data);
}

void TField::Clear() {
  if (IsBlob()) {
    // Truncating through a write stream leaves the BLOB empty, which reads as null.
    FDataSet.CreateBlobStream(*this, bmWrite);
    return;
  }
  SetData(nullptr);
}

TField* TFields::FindField(std::string_view name) const {
  for (const auto& field : FItems)
    if (SameName(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) msg::DatabaseError(msg::kFieldNotFound, {name});
  return *field;
}

}  // namespace kura

namespace kura {

TVariant TField::Value() const {
  if (IsNull()) return TVariant();
  switch (FDataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return TVariant(AsLargeInt());
    case ftBoolean: return TVariant(AsBoolean());
    case ftFloat:
    case ftCurrency:
    case ftBCD: return TVariant(AsFloat());
    case ftDate:
    case ftTime:
    case ftDateTime: return TVariant(AsDateTime());
    default: return TVariant(AsString());
  }
}

void TField::SetValue(const TVariant& value) {
  if (value.IsNull()) {
    Clear();
  } else if (value.IsInteger()) {
    SetAsLargeInt(value.AsLargeInt());
  } else if (value.IsFloat()) {
    if (FDataType == ftDate || FDataType == ftTime || FDataType == ftDateTime) {
      SetAsDateTime(value.AsFloat());
    } else {
      SetAsFloat(value.AsFloat());
    }
  } else if (value.IsBoolean()) {
    SetAsBoolean(value.AsBoolean());
  } else {
    SetAsString(value.AsString());
  }
}

}  // namespace kura
