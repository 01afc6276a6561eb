#pragma once

// Field objects: one per visible column of a dataset, with typed access to the value in
// the record buffer of the dataset's current state (the active record while browsing or
// editing, the key buffer in set-key state, the record a filter is testing, ...).
//
// Reads of a null value give the type's zero (0, 0.0, false, ""). Writes go through the
// dataset, which checks its state and the field's rules, runs the field's validation and
// tells the data links; a write of an unsuitable value raises before anything changes:
// EDatabaseError for a value out of the type's range or a type that cannot take it,
// EConvertError (the engine's message) for a text that is no value of the type.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kura/dataset/field_def.h"
#include "kura/dataset/variant.h"

namespace kura {

class TDataSet;

enum TFieldKind : uint8_t {
  fkData,        // a value of the dataset's own record
  fkCalculated,  // computed by OnCalcFields into the record buffer's calculated area
};

class TField {
public:
  using TFieldNotifyEvent = std::function<void(TField&)>;

  TField(TDataSet& dataSet, const TFieldDef& definition, TFieldKind kind);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet& DataSet() const { return FDataSet; }
  const std::string& FieldName() const { return FFieldName; }
  // The source's own field number (1-based); 0 for a calculated field.
  int FieldNo() const { return FFieldNo; }
  // Position among the dataset's fields, 0-based.
  int Index() const { return FIndex; }
  TDataType DataType() const { return FDataType; }
  int Size() const { return FSize; }
  int Precision() const { return FPrecision; }
  // Bytes of the value's native form (0 for BLOB types).
  int DataSize() const { return DataTypeSize(FDataType, FSize); }
  TFieldKind FieldKind() const { return FFieldKind; }
  bool IsBlob() const { return IsBlobType(FDataType); }

  // The title shown for the field: the display label, else the field name.
  const std::string& DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  const std::string& DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(std::string label);
  // Characters a control shows by default: the string size, else a width for the type.
  int DisplayWidth() const;
  void SetDisplayWidth(int width);
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
  bool Required() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  // Numeric range checked on every write (ignored when min > max, the default).
  void SetRange(double minValue, double maxValue);
  // Writable: not read-only and the dataset can modify.
  bool CanModify() const;

  // ---- Values ---------------------------------------------------------------------------
  bool IsNull() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // A timestamp in the engine's form (day number * 86400000 + milliseconds); a date
  // is its midnight, a time its milliseconds of day 0.
  double AsDateTime() const;
  // The value in the engine's text form ("" for null); a memo's text, a binary BLOB's bytes.
  std::string AsString() const;
  // The value as a variant: null; an integer for the integer types; a boolean; a float
  // for float, currency and BCD, and AsDateTime for the date and time types; else a text.
  TVariant Value() const;
  // Stores a variant through the matching setter (null clears).
  void SetValue(const TVariant& value);
  // What a control shows: AsString.
  std::string DisplayText() const { return AsString(); }

  void SetAsInteger(int32_t value) { SetAsLargeInt(value); }
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(double timestamp);
  // An empty text clears the value; otherwise it is read in the type's text form.
  void SetAsString(std::string_view text);
  void Clear();

  // The native bytes (field_def.h); false for null, value untouched then. `value` may be
  // null to test for null only.
  bool GetData(uint8_t* value) const;
  // Writes native bytes; nullptr stores null.
  void SetData(const uint8_t* value);
  // Runs the field's checks and OnValidate on a value about to be stored; while
  // OnValidate runs, reads of this field give the new value. Called by the dataset.
  void Validate(const uint8_t* value);

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

private:
  friend class TDataSet;
  [[noreturn]] void TypeMismatch() const;
  void CheckRange(double value) const;
  // The value as a number, for the numeric readers; false for null.
  bool ReadNumber(double& value, int64_t& whole, bool& isWhole) const;

  TDataSet& FDataSet;
  std::string FFieldName;
  std::string FDisplayLabel;
  TDataType FDataType;
  int FSize;
  int FPrecision;
  int FFieldNo;
  TFieldKind FFieldKind;
  int FIndex = -1;
  int FDisplayWidth = 0;
  bool FVisible = true;
  bool FReadOnly = false;
  bool FRequired = false;
  double FMinValue = 1;
  double FMaxValue = 0;
  // Offset of the null byte in the calculated area (calculated fields).
  int FCalcOffset = 0;
  // While OnValidate runs: the value being validated (null pointer: validating null).
  const uint8_t* FValidating = nullptr;
  bool FIsValidating = false;
};

// The fields of a dataset, in order. Owned by the dataset.
class TFields {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TField& operator[](int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
  // The field of that name (trimmed, any case), or null.
  TField* FindField(std::string_view name) const;
  // As FindField; raises "項目 '%s' が見つかりません" when there is none.
  TField& FieldByName(std::string_view name) const;
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  friend class TDataSet;
  std::vector<std::unique_ptr<TField>> FItems;
};

}  // namespace kura
