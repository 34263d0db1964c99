// Placement arithmetic shared by the window views: design measures in twips and the
// mapping of the job's 64-bit progress range onto a toolkit's int range.
#pragma once

#include <climits>
#include <cstdint>

namespace corvane {

// Converts a design measure in twips (1/1440 inch) into pixels at the given dpi.
inline int TwipsToPixels(int twips, int dpi) {
  return static_cast<int>((static_cast<std::int64_t>(twips) * dpi + 720) / 1440);
}

// The smallest right shift that brings maximum to INT_MAX or below, so that a progress
// bar with an int range can show a 64-bit one.
inline int ProgressShift(std::int64_t maximum) {
  int shift = 0;
  while ((maximum >> shift) > INT_MAX) ++shift;
  return shift;
}

// Design rectangle of a control in twips, relative to its container.
struct TwipRect {
  int left, top, width, height;
};

// The window's client area in twips.
inline constexpr int kClientWidthTwips = 5445;
inline constexpr int kClientHeightTwips = 2820;

}  // namespace corvane
