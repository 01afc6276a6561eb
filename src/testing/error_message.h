#pragma once

// The message of what a statement raises, for tests that check messages word for word:
//
//   EXPECT_EQ(ErrorMessageOf([&] { table.Open(); }), "Missing table name.");

#include <exception>
#include <functional>
#include <string>

namespace testing_support {

// The what() of the std::exception `action` raises; "" when it raises nothing. Any
// other exception passes through.
inline std::string ErrorMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace testing_support
