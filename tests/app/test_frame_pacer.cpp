#include <gtest/gtest.h>

#include <vector>

#include "FramePacer.h"

namespace {

using namespace std::chrono_literals;
using TClock = TFramePacer::TClock;

constexpr TClock::duration kFrame = 16667us;

// Paint requests at the given times after the start of a frame: which may paint at once, and
// how long each refused one waits.
TEST(FramePacer, OnePaintPerFrameAndNoneLaterThanTheNextFrame) {
  struct Request {
    TClock::duration At;
    bool MayPaint;
    TClock::duration Wait;
  };
  const std::vector<Request> requests = {
      {0ms, true, 0ms},                          // the first paint goes at once
      {1ms, false, kFrame - 1ms},                // another in the same frame waits for the next
      {16ms, false, kFrame - 16ms},              // however late in the frame it comes
      {kFrame, true, 0ms},                       // the next frame begins: it paints
      {kFrame + 5ms, false, kFrame - 5ms},       // and has had its paint
      {2 * kFrame + 16ms, true, 0ms},            // a frame with no paint yet paints at once
      {3 * kFrame + 1ms, true, 0ms},             // so does the one after it
      {10 * kFrame + 3ms, true, 0ms},            // after a quiet spell, at once
      {10 * kFrame + 3ms, false, kFrame - 3ms},  // a second request at the same moment waits
  };
  TFramePacer pacer;
  const TClock::time_point frameStart{(TClock::now().time_since_epoch() / kFrame + 1) * kFrame};
  for (const Request& request : requests) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(request.At).count());
    const TClock::time_point now = frameStart + request.At;
    const bool mayPaint = pacer.MayPaint(now, kFrame);
    EXPECT_EQ(mayPaint, request.MayPaint);
    if (!mayPaint) {
      EXPECT_EQ(pacer.UntilNextFrame(now, kFrame), request.Wait);
    }
  }
}

}  // namespace
