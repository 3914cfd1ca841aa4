#include "Readout.h"

#include <algorithm>

namespace {

// Of the area's width and height, what the text may take: the rest is margin. A line of text is
// about 1.2 times its height tall.
constexpr double kWidthShare = 0.9;
constexpr double kHeightShare = 0.8 / 1.2;

}  // namespace

int ReadoutTextHeight(int Width, int Height, int TextWidth) {
  const double byWidth = Width * kWidthShare * kReadoutMeasureHeight / std::max(TextWidth, 1);
  const double byHeight = Height * kHeightShare;
  return std::max(1, static_cast<int>(std::min(byWidth, byHeight)));
}
