#include "korvane/sgf/sgf_messages.h"

namespace korvane::sgf_messages {

std::string FormatMessage(std::string_view text, const std::vector<std::string_view>& values) {
  std::string out;
  out.reserve(text.size());
  // One pass over the template, so that an argument holding "%2" stays as it is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const std::size_t index = static_cast<std::size_t>(text[i + 1] - '1');
      if (index < values.size()) {
        out += values[index];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace korvane::sgf_messages
