#pragma once

// Points of the 19x19 board in the two ways they are written: as SGF writes them (two
// letters, column first, "aa" the top left point; a..z are 0..25 and A..Z 26..51), and as
// the problem tables number them (PST 1..361: point n is column (n-1) div 19 from the
// left, row (n-1) mod 19 from the top).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr int kBoardSize = 19;
inline constexpr int32_t kPointCount = kBoardSize * kBoardSize;

struct TBoardPoint {
  int Column = 0;  // from the left, 0-based
  int Row = 0;     // from the top, 0-based

  bool operator==(const TBoardPoint&) const = default;
  bool OnBoard() const { return Column >= 0 && Column < kBoardSize && Row >= 0 && Row < kBoardSize; }
  // PST; needs OnBoard().
  int32_t Number() const { return Column * kBoardSize + Row + 1; }
  // The SGF letters; needs OnBoard().
  std::string SgfText() const;
  // The point of PST `number`, or nullopt when it is not 1..361.
  static std::optional<TBoardPoint> FromNumber(int32_t number);
  // The point two SGF letters name (which may lie off the board, as "tt" does), or
  // nullopt for any other text.
  static std::optional<TBoardPoint> FromSgf(std::string_view text);
};

}  // namespace korvane
