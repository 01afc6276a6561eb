#pragma once

// A value that may be null: what parameters hold and what locate and lookup take and give.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kura {

class TVariant {
public:
  TVariant() = default;
  TVariant(std::nullptr_t) {}
  TVariant(int value) : FValue(int64_t{value}) {}
  TVariant(int64_t value) : FValue(value) {}
  TVariant(double value) : FValue(value) {}
  TVariant(bool value) : FValue(value) {}
  TVariant(const char* text) : FValue(std::string(text)) {}
  TVariant(std::string text) : FValue(std::move(text)) {}
  TVariant(std::string_view text) : FValue(std::string(text)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
  bool IsInteger() const { return std::holds_alternative<int64_t>(FValue); }
  bool IsFloat() const { return std::holds_alternative<double>(FValue); }
  bool IsBoolean() const { return std::holds_alternative<bool>(FValue); }
  bool IsString() const { return std::holds_alternative<std::string>(FValue); }
  bool IsNumber() const { return IsInteger() || IsFloat(); }

  // Conversions; null gives 0, 0.0, false, "". A text that is no number raises
  // EConvertError ("'%s' is not a valid integer value" or the engine's float message);
  // a float is rounded to the nearest integer (ties away from zero).
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  std::string AsString() const;

  bool operator==(const TVariant& other) const = default;

private:
  std::variant<std::monostate, int64_t, double, bool, std::string> FValue;
};

// A decimal integer text (blanks around it allowed), or EConvertError
// "'%s' is not a valid integer value".
int64_t ParseInteger(std::string_view text);

}  // namespace kura
