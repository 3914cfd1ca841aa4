// The Windows system colours the window is drawn in, by system colour index.
#pragma once

#include <cstdint>

struct TRgb {
  uint8_t Red;
  uint8_t Green;
  uint8_t Blue;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

namespace SystemColourIndex {
constexpr int WindowText = 8;              // COLOR_WINDOWTEXT
constexpr int GrayText = 17;               // COLOR_GRAYTEXT
constexpr int ButtonHighlight = 20;        // COLOR_BTNHIGHLIGHT
constexpr int GradientActiveCaption = 27;  // COLOR_GRADIENTACTIVECAPTION
}  // namespace SystemColourIndex

// The user's own colour on Windows; elsewhere Windows' standard value.
TRgb SystemColour(int Index);
