#include "kura/dataset/variant.h"

#include <cmath>

#include "kura/base/text_forms.h"

namespace kura {

int64_t TVariant::AsLargeInt() const {
  if (const auto* value = std::get_if<int64_t>(&FValue)) return *value;
  if (const auto* value = std::get_if<double>(&FValue)) return std::llround(*value);
  if (const auto* value = std::get_if<bool>(&FValue)) return *value ? 1 : 0;
  if (const auto* value = std::get_if<std::string>(&FValue)) return ParseInteger(*value);
  return 0;
}

double TVariant::AsFloat() const {
  if (const auto* value = std::get_if<int64_t>(&FValue)) return static_cast<double>(*value);
  if (const auto* value = std::get_if<double>(&FValue)) return *value;
  if (const auto* value = std::get_if<bool>(&FValue)) return *value ? 1 : 0;
  if (const auto* value = std::get_if<std::string>(&FValue)) return TextToFloat(*value);
  return 0;
}

bool TVariant::AsBoolean() const {
  if (const auto* value = std::get_if<int64_t>(&FValue)) return *value != 0;
  if (const auto* value = std::get_if<double>(&FValue)) return *value != 0;
  if (const auto* value = std::get_if<bool>(&FValue)) return *value;
  if (const auto* value = std::get_if<std::string>(&FValue)) return TextToBoolean(*value);
  return false;
}

std::string TVariant::AsString() const {
  if (const auto* value = std::get_if<int64_t>(&FValue)) return std::to_string(*value);
  if (const auto* value = std::get_if<double>(&FValue)) return FloatToText(*value);
  if (const auto* value = std::get_if<bool>(&FValue)) return std::string(BooleanToText(*value ? 1 : 0));
  if (const auto* value = std::get_if<std::string>(&FValue)) return *value;
  return {};
}

int64_t ParseInteger(std::string_view text) {
  if (auto value = TryTextToInt64(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace kura
