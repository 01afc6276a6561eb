#include "kura/dataset/dataset_messages.h"

namespace kura::msg {

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string text;
  text.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      if (next != args.end()) text += *next++;
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

void DatabaseError(std::string_view pattern, std::initializer_list<std::string_view> args) {
  throw EDatabaseError(Format(pattern, args));
}

}  // namespace kura::msg
