#include "korvane/sgf/sgf_error.h"

namespace korvane {

namespace {

std::string Located(const std::string& fileName, std::size_t offset, const std::string& message) {
  if (offset == kNoSgfOffset) return fileName + ": " + message;
  return fileName + ": byte " + std::to_string(offset) + ": " + message;
}

}  // namespace

ESgfError::ESgfError(const std::string& fileName, std::size_t offset, const std::string& message)
    : std::runtime_error(Located(fileName, offset, message)), FFileName(fileName), FOffset(offset), FReason(message) {}

}  // namespace korvane
