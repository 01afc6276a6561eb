#pragma once

// The errors of SGF files and of problem books.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace korvane {

inline constexpr std::size_t kNoSgfOffset = static_cast<std::size_t>(-1);

// An SGF file that cannot be read or does not hold what it must: bad syntax, an unknown
// property, undecodable text, a problem the tables cannot store. The message names the
// file and, where the fault lies at one place of it, the byte offset there:
// "<file>: byte <offset>: <what>".
class ESgfError : public std::runtime_error {
public:
  ESgfError(const std::string& fileName, std::size_t offset, const std::string& message);

  const std::string& FileName() const noexcept { return FFileName; }
  // kNoSgfOffset when the fault is the file as a whole (it cannot be read).
  std::size_t Offset() const noexcept { return FOffset; }
  // The message without the file name and offset.
  const std::string& Reason() const noexcept { return FReason; }

private:
  std::string FFileName;
  std::size_t FOffset;
  std::string FReason;
};

// A problem book that cannot do what is asked: a missing database, a number that is
// taken, rows that do not form a sequence tree, a manifest line that makes no sense.
class EBookError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvane
