#include "korvane/sgf/board_point.h"

namespace korvane {

namespace {

std::optional<int> Coordinate(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 26;
  return std::nullopt;
}

}  // namespace

std::string TBoardPoint::SgfText() const {
  return {static_cast<char>('a' + Column), static_cast<char>('a' + Row)};
}

std::optional<TBoardPoint> TBoardPoint::FromNumber(int32_t number) {
  if (number < 1 || number > kPointCount) return std::nullopt;
  return TBoardPoint{(number - 1) / kBoardSize, (number - 1) % kBoardSize};
}

std::optional<TBoardPoint> TBoardPoint::FromSgf(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  const std::optional<int> column = Coordinate(text[0]);
  const std::optional<int> row = Coordinate(text[1]);
  if (!column || !row) return std::nullopt;
  return TBoardPoint{*column, *row};
}

}  // namespace korvane
