#pragma once

// Parameters of a statement: a name, a data type, a value that may be null, and a bound
// flag that says the program assigned the value (a value taken from a master dataset
// leaves it unbound).
//
// Assigning through a typed setter also sets the data type (AsInteger → ftInteger,
// AsString → ftString, ...); a parameter never assigned has type ftUnknown. Reading
// converts as the field readers do (the engine's text forms); a null reads as the type's
// zero.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kura/dataset/field_def.h"
#include "kura/dataset/variant.h"

namespace kura {

class TField;

class TParam {
public:
  TParam() = default;
  TParam(std::string name, TDataType dataType) : FName(std::move(name)), FDataType(dataType) {}

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  TDataType DataType() const { return FDataType; }
  // Changing the type keeps the value, read in the new type when it is next read.
  void SetDataType(TDataType type) { FDataType = type; }
  bool Bound() const { return FBound; }
  void SetBound(bool bound) { FBound = bound; }
  bool IsNull() const { return FValue.IsNull(); }
  const TVariant& Value() const { return FValue; }
  // Stores the value with the type it suggests (integer → ftInteger or ftLargeint, float
  // → ftFloat, boolean, text → ftString); a null keeps the type.
  void SetValue(const TVariant& value);

  void SetAsInteger(int32_t value) { Store(ftInteger, int64_t{value}); }
  void SetAsSmallInt(int16_t value) { Store(ftSmallint, int64_t{value}); }
  void SetAsWord(uint16_t value) { Store(ftWord, int64_t{value}); }
  void SetAsLargeInt(int64_t value) { Store(ftLargeint, value); }
  void SetAsFloat(double value) { Store(ftFloat, value); }
  void SetAsCurrency(double value) { Store(ftCurrency, value); }
  void SetAsBoolean(bool value) { Store(ftBoolean, value); }
  void SetAsString(std::string value) { Store(ftString, std::move(value)); }
  void SetAsMemo(std::string value) { Store(ftMemo, std::move(value)); }
  void SetAsBlob(std::string bytes) { Store(ftBlob, std::move(bytes)); }
  // Day number (1 = 0001-01-01).
  void SetAsDate(int32_t dayNumber) { Store(ftDate, int64_t{dayNumber}); }
  // Milliseconds since midnight.
  void SetAsTime(int32_t milliseconds) { Store(ftTime, int64_t{milliseconds}); }
  // The engine's timestamp (day number * 86400000 + milliseconds).
  void SetAsDateTime(double timestamp) { Store(ftDateTime, timestamp); }
  // A null value; the data type stays, and the parameter counts as bound.
  void Clear();
  // Takes the field's type and value (null included); the bound flag is left alone.
  void AssignField(const TField& field);
  // Copies name, type, value and bound flag.
  void Assign(const TParam& other) { *this = other; }

  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  std::string AsString() const;
  // A date parameter as its midnight, a time as milliseconds of day 0.
  double AsDateTime() const;

private:
  void Store(TDataType type, TVariant value);

  std::string FName;
  TDataType FDataType = ftUnknown;
  TVariant FValue;
  bool FBound = false;
};

class TParams {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TParam& operator[](int index) { return FItems.at(static_cast<std::size_t>(index)); }
  const TParam& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  TParam& CreateParam(TDataType type, std::string name);
  void Clear() { FItems.clear(); }
  // The first parameter of that name (trimmed, any case), or null.
  TParam* FindParam(std::string_view name);
  // As FindParam; raises "パラメータ '%s' が見つかりません" when there is none.
  TParam& ParamByName(std::string_view name);
  // For each parameter of `source` in order, the first parameter here with its name
  // takes its type, value and bound flag (so of several with one name the last wins).
  void AssignValues(const TParams& source);
  auto begin() { return FItems.begin(); }
  auto end() { return FItems.end(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  std::vector<TParam> FItems;
};

}  // namespace kura
