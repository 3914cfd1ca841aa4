#include <gtest/gtest.h>

#include <vector>

#include "FramePacer.h"

namespace {

using namespace std::chrono_literals;
using TClock = TFramePacer::TClock;

constexpr TClock::duration kFrame = 16667us;

// Paint requests at the given times after the start: which may paint at once, and how long each
// refused one waits.
TEST(FramePacer, AtMostOnePaintPerFrameAndNoneLaterThanTheNextFrame) {
  struct Request {
    TClock::duration At;
    bool MayPaint;
    TClock::duration Wait;
  };
  const std::vector<Request> requests = {
      {0ms, true, 0ms},                     // the first paint goes at once
      {1ms, false, kFrame - 1ms},           // a byte right after it waits for the next frame
      {16ms, false, kFrame - 16ms},         // and so does one just before that frame
      {kFrame, true, 0ms},                  // the frame comes: it paints
      {kFrame + 5ms, false, kFrame - 5ms},  // the wait is counted from that paint
      {kFrame + 40ms, true, 0ms},           // after a quiet spell a byte paints at once
      {kFrame + 40ms, false, kFrame},       // a second request at the same moment waits a frame
  };
  TFramePacer pacer;
  const TClock::time_point start = TClock::now();
  for (const Request& request : requests) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(request.At).count());
    const TClock::time_point now = start + request.At;
    const bool mayPaint = pacer.MayPaint(now, kFrame);
    EXPECT_EQ(mayPaint, request.MayPaint);
    if (!mayPaint) {
      EXPECT_EQ(pacer.UntilNextFrame(now, kFrame), request.Wait);
      EXPECT_LE(pacer.UntilNextFrame(now, kFrame), kFrame);
    }
  }
}

}  // namespace
