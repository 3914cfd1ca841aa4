// The readings log on Windows: lines end as Notepad and the other Windows programs expect.
#include <gtest/gtest.h>

#include "ReadingLog.h"

namespace {

TEST(ReadingLog, EndsItsLinesWithCarriageReturnLineFeed) {
  EXPECT_EQ(SystemLineEnd(), "\r\n");
}

}  // namespace
