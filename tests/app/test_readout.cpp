// The readout's type size: the reading fills the window, whichever of its sides is the limit.
#include <gtest/gtest.h>

#include "Readout.h"

namespace {

TEST(Readout, TheTextFillsTheSideThatLimitsIt) {
  const struct {
    int Width, Height, TextWidth;
    int TextHeight;
  } cases[] = {
      // Wide and low: the height limits, to two thirds of it (a line is 1.2 of its text).
      {2000, 300, 400, 200},
      // Narrow and tall: the width limits, to nine tenths of it.
      {400, 1000, 400, 90},
      // Twice the width gives twice the text.
      {800, 1000, 400, 180},
      // A text measured twice as wide gets half the height.
      {800, 1000, 800, 90},
      // Nothing to measure or no room: still a text height the toolkit can draw.
      {800, 1000, 0, 666},
      {0, 0, 400, 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::to_string(testCase.Width) + "x" + std::to_string(testCase.Height));
    EXPECT_EQ(ReadoutTextHeight(testCase.Width, testCase.Height, testCase.TextWidth),
              testCase.TextHeight);
  }
}

}  // namespace
