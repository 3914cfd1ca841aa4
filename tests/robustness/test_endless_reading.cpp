// A counter (or line noise) that sends printable bytes and never a control byte: the reading
// display must keep its memory and its work per byte bounded, so the panel stays responsive.
#include <gtest/gtest.h>

#include "ReadingDisplay.h"

namespace {

// Far more than the display label can ever show.
constexpr size_t kMostCharactersKept = 4096;

TEST(EndlessReading, MemoryAndWorkPerByteStayBounded) {
  size_t captionBytes = 0;
  TByteString caption;
  TReadingDisplay display([&](const TByteString& Caption) {
    captionBytes += Caption.size();
    caption = Caption;
  });
  const size_t streamed = 1 << 20;
  for (size_t sent = 0; sent < streamed; sent += 4096) {
    display.Receive(TByteString(4096, '7'));
    ASSERT_LE(display.ReadingBuffer().size(), kMostCharactersKept);
    ASSERT_LE(display.DisplayText().size(), kMostCharactersKept);
  }
  EXPECT_LE(captionBytes, streamed * kMostCharactersKept);
  EXPECT_EQ(caption, display.DisplayText());
  EXPECT_EQ(caption.substr(0, 3), "777");

  // A control byte ends it, and the next proper reading shows as usual.
  display.Receive("\r705\r");
  EXPECT_EQ(caption, "705");
}

}  // namespace
