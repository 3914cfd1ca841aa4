// The readings log on Linux: its line end, and a device that takes no data (/dev/full fails every
// write with ENOSPC, as a full disk does).
#include <gtest/gtest.h>

#include <cstring>

#include "FakeView.h"
#include "MainLoop.h"
#include "PtyPair.h"
#include "ReadingLog.h"

namespace {

TEST(ReadingLog, EndsItsLinesWithALineFeed) {
  EXPECT_EQ(SystemLineEnd(), "\n");
}

TEST(ReadingLog, AWriteThatFailsSaysSoEveryTime) {
  TReadingLog log;
  ASSERT_TRUE(log.Open("/dev/full")) << log.ErrorString();
  for (const TByteString reading : {"7030012", "7030013"}) {
    EXPECT_FALSE(log.Append(reading)) << reading;
    EXPECT_EQ(log.ErrorString(), std::strerror(ENOSPC));
  }
}

TEST(ReadingLogOfThePanel, AFailedWriteIsReportedOnceAndEachReadingIsTriedAgain) {
  TestMainLoop loop;
  PtyPair counter;
  FakeView view;
  TFrontPanel panel(view, {[&] {
                             return std::vector<TPortCandidate>{{counter.SlavePath(), {}}};
                           },
                           PlatformProbe});
  panel.FormCreate();
  panel.StartReadingLog("/dev/full");
  panel.btnOpenClick();
  counter.Write("7030012\r");
  ASSERT_TRUE(loop.RunUntil([&] { return view.Caption == "7030012"; }));
  // Shown once the handler that wrote has returned, never from inside it.
  EXPECT_TRUE(view.ErrorBoxes.empty());
  view.RunLaterCalls();
  ASSERT_EQ(view.ErrorBoxes.size(), 1u);
  EXPECT_EQ(view.ErrorBoxes[0], "Cannot write to the readings log /dev/full\n" +
                                    std::string(std::strerror(ENOSPC)) +
                                    "\nThe panel tries again with each reading.");
  // The panel runs on, and says no more about the same log.
  counter.Write("7030013\r");
  ASSERT_TRUE(loop.RunUntil([&] { return view.Caption == "7030013"; }));
  view.RunLaterCalls();
  EXPECT_EQ(view.ErrorBoxes.size(), 1u);
}

}  // namespace
