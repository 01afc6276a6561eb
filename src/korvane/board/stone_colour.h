#pragma once

#include <cstdint>

namespace korvane {

// Colour codes of stones, on the board and in the stored moves (COL). A stored COL is
// negated on the first move of a wrong sequence; the board itself only ever holds 0, 1
// or 2.
inline constexpr int32_t kEmpty = 0;
inline constexpr int32_t kBlack = 1;
inline constexpr int32_t kWhite = 2;
inline constexpr int32_t kOffBoard = 3;  // neighbour records only

// The opponent of colour 1 or 2.
constexpr int32_t Opponent(int32_t colour) { return 2 / colour; }

}  // namespace korvane
