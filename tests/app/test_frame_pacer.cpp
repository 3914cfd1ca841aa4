#include <gtest/gtest.h>

#include <vector>

#include "FramePacer.h"

namespace {

using namespace std::chrono_literals;
using TClock = TFramePacer::TClock;

constexpr TClock::duration kFrame = 16667us;

// Paint requests at the given times after the start of a frame: which may paint at once.
TEST(FramePacer, OnePaintPerFrame) {
  struct Request {
    TClock::duration At;
    bool MayPaint;
  };
  const std::vector<Request> requests = {
      {0ms, true},                 // the first paint goes at once
      {1ms, false},                // another in the same frame is held
      {16ms, false},               // however late in the frame it comes
      {kFrame, true},              // the next frame begins: it paints
      {kFrame + 5ms, false},       // and has had its paint
      {2 * kFrame + 16ms, true},   // a frame with no paint yet paints at once
      {3 * kFrame + 1ms, true},    // so does the one after it
      {10 * kFrame + 3ms, true},   // after a quiet spell, at once
      {10 * kFrame + 3ms, false},  // a second request at the same moment is held
  };
  TFramePacer pacer;
  const TClock::time_point frameStart{(TClock::now().time_since_epoch() / kFrame + 1) * kFrame};
  for (const Request& request : requests) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(request.At).count());
    EXPECT_EQ(pacer.MayPaint(frameStart + request.At, kFrame), request.MayPaint);
  }
}

// A paint refused anywhere in a frame, held for the hold time, lands in the next frame: it is
// let through then, and no byte waits longer than a frame.
TEST(FramePacer, AHeldPaintGoesInTheNextFrame) {
  const TClock::time_point frameStart{(TClock::now().time_since_epoch() / kFrame + 1) * kFrame};
  for (const TClock::duration into :
       std::vector<TClock::duration>{0us, 1us, 8333us, 16000us, kFrame - 1us}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(into).count());
    TFramePacer pacer;
    ASSERT_TRUE(pacer.MayPaint(frameStart, kFrame));
    ASSERT_FALSE(pacer.MayPaint(frameStart + into, kFrame));
    const TClock::duration hold = TFramePacer::HoldTime(kFrame);
    EXPECT_LE(hold, kFrame);
    EXPECT_TRUE(pacer.MayPaint(frameStart + into + hold, kFrame));
  }
}

// Run requests at the given times after the start of a frame, and how long each waits: none for
// the first, for one after a quiet spell or one spaced by a quarter frame or more; until the next
// frame begins for one that comes sooner after the last run.
TEST(CallPacer, RunsSoonAfterTheLastWaitForTheNextFrame) {
  struct Request {
    TClock::duration At;
    TClock::duration Waits;
  };
  const std::vector<Request> requests = {
      {1ms, 0ms},                            // the first runs at once
      {2ms, kFrame - 2ms},                   // a millisecond later: held to the next frame
      {5167us, 0ms},                         // a quarter frame after the last run: at once
      {2 * kFrame, 0ms},                     // 16 ms chunks of an FTDI adapter
      {2 * kFrame + 16ms, 0ms},              // each go at once
      {2 * kFrame + 20ms, kFrame - 3333us},  // two chunks close together: the later one waits
      {9 * kFrame + 16600us, 0ms},           // late in a frame after a quiet spell: at once
      {9 * kFrame + 16650us, 17us},          // and one just after it waits only to the frame
  };
  TCallPacer pacer;
  const TClock::time_point frameStart{(TClock::now().time_since_epoch() / kFrame + 1) * kFrame};
  for (const Request& request : requests) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(request.At).count());
    EXPECT_EQ(pacer.Hold(frameStart + request.At, kFrame), request.Waits);
  }
}

// A held run that goes at the end of its hold counts as the last run: what comes right after it
// waits for the frame after.
TEST(CallPacer, AHeldRunCountsAsTheLastRun) {
  TCallPacer pacer;
  const TClock::time_point frameStart{(TClock::now().time_since_epoch() / kFrame + 1) * kFrame};
  ASSERT_EQ(pacer.Hold(frameStart, kFrame), 0ms);
  const TClock::duration hold = pacer.Hold(frameStart + 1ms, kFrame);
  ASSERT_EQ(hold, kFrame - 1ms);
  pacer.Ran(frameStart + 1ms + hold);
  EXPECT_EQ(pacer.Hold(frameStart + kFrame + 1ms, kFrame), kFrame - 1ms);
}

// The paced call on a window's one-shot timer, with an interval the test sets: a whole day
// keeps every request in one interval, a nanosecond puts the next in another.
class PacedCall : public testing::Test {
 protected:
  TClock::duration Interval = 24h;
  int Calls = 0;
  std::vector<std::chrono::milliseconds> Started;
  int Stopped = 0;
  TPacedCall Paced{[this] { return Interval; }, [this] { ++Calls; },
                   [this](std::chrono::milliseconds Hold) { Started.push_back(Hold); },
                   [this] { ++Stopped; }};

  // The first request calls at once; those after it in its interval arm the timer, once.
  void CallThenHold() {
    Paced.Request();
    ASSERT_EQ(Calls, 1);
    ASSERT_TRUE(Started.empty());
    Paced.Request();
    Paced.Request();
    ASSERT_EQ(Calls, 1);
    ASSERT_EQ(Started, std::vector<std::chrono::milliseconds>{24h});
  }
};

TEST_F(PacedCall, TheTimerCallsOnceTheIntervalIsOver) {
  CallThenHold();
  // Gone off early, still in the interval: held once more.
  Paced.TimerEnded();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Started.size(), 2u);
  Interval = 1ns;
  Paced.TimerEnded();
  EXPECT_EQ(Calls, 2);
  // Gone off, the timer needs no stopping.
  EXPECT_EQ(Stopped, 0);
}

TEST_F(PacedCall, ARequestOfTheNextIntervalCallsAtOnceAndStopsTheTimer) {
  CallThenHold();
  Interval = 1ns;
  Paced.Request();
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(Stopped, 1);
  EXPECT_EQ(Started.size(), 1u);
}

}  // namespace
