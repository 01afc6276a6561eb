#include "kura/dataset/param.h"

#include <cmath>
#include <limits>

#include "kura/base/calendar.h"
#include "kura/base/text_forms.h"
#include "kura/dataset/dataset_messages.h"
#include "kura/base/names_paths.h"
#include "kura/dataset/field.h"

namespace kura {

void TParam::Store(TDataType type, TVariant value) {
  FDataType = type;
  FValue = std::move(value);
  FBound = true;
}

void TParam::SetValue(const TVariant& value) {
  if (value.IsNull()) {
    Clear();
    return;
  }
  TDataType type = ftString;
  if (value.IsInteger()) {
    const int64_t number = value.AsLargeInt();
    type = (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) ? ftInteger : ftLargeint;
  } else if (value.IsFloat()) {
    type = ftFloat;
  } else if (value.IsBoolean()) {
    type = ftBoolean;
  }
  Store(type, value);
}

void TParam::Clear() {
  FValue = TVariant();
  FBound = true;
}

void TParam::AssignField(const TField& field) {
  FDataType = field.DataType() == ftAutoInc ? ftInteger : field.DataType();
  if (field.IsNull()) {
    FValue = TVariant();
    return;
  }
  switch (FDataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint: FValue = field.AsLargeInt(); break;
    case ftDate: FValue = int64_t{static_cast<int64_t>(field.AsDateTime() / kMillisecondsPerDay)}; break;
    case ftTime: FValue = int64_t{static_cast<int64_t>(field.AsDateTime())}; break;
    case ftDateTime:
    case ftFloat:
    case ftCurrency:
    case ftBCD: FValue = field.AsFloat(); break;
    case ftBoolean: FValue = field.AsBoolean(); break;
    default: FValue = field.AsString(); break;
  }
}

int64_t TParam::AsLargeInt() const {
  return FValue.AsLargeInt();
}

int32_t TParam::AsInteger() const {
  const int64_t value = FValue.AsLargeInt();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    msg::DatabaseError(msg::kFieldOutOfRange, {std::to_string(value), FName});
  return static_cast<int32_t>(value);
}

double TParam::AsFloat() const {
  return FValue.AsFloat();
}

bool TParam::AsBoolean() const {
  return FValue.AsBoolean();
}

std::string TParam::AsString() const {
  if (FValue.IsNull()) return {};
  switch (FDataType) {
    case ftDate: return DateToText(static_cast<int32_t>(FValue.AsLargeInt()));
    case ftTime: return TimeToText(static_cast<int32_t>(FValue.AsLargeInt()));
    case ftDateTime: return TimestampToText(FValue.AsFloat());
    default: return FValue.AsString();
  }
}

double TParam::AsDateTime() const {
  if (FValue.IsNull()) return 0;
  switch (FDataType) {
    case ftDate: return static_cast<double>(FValue.AsLargeInt()) * kMillisecondsPerDay;
    case ftTime: return static_cast<double>(FValue.AsLargeInt());
    default: return FValue.IsString() ? TextToTimestamp(FValue.AsString()) : FValue.AsFloat();
  }
}

TParam& TParams::CreateParam(TDataType type, std::string name) {
  FItems.emplace_back(std::move(name), type);
  return FItems.back();
}

TParam* TParams::FindParam(std::string_view name) {
  for (TParam& param : FItems)
    if (SameName(param.Name(), name)) return &param;
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
  TParam* param = FindParam(name);
  if (param == nullptr) msg::DatabaseError(msg::kParamNotFound, {name});
  return *param;
}

void TParams::AssignValues(const TParams& source) {
  for (const TParam& from : source) {
    if (TParam* to = FindParam(from.Name())) {
      const std::string name = to->Name();
      *to = from;
      to->SetName(name);
    }
  }
}

}  // namespace kura
