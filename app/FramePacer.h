// Paces a window's repaints to the screen's frames: time is cut into frames of the refresh
// interval and the first paint asked for in a frame is done at once. One asked for in a frame
// that has had its paint is held for a frame interval, which ends in the next frame; a request
// that comes in that frame before then paints at once instead. Held only until the next frame
// began, it would take that frame from a stream whose chunks come a little faster than the
// frames (an FTDI adapter's 16 ms), and every chunk would wake the window twice.
#pragma once

#include <chrono>
#include <cstdint>

class TFramePacer {
 public:
  using TClock = std::chrono::steady_clock;

  // Whether a paint asked for at Now may happen now; if it may, its frame has had its paint.
  bool MayPaint(TClock::time_point Now, TClock::duration FrameInterval);
  // How long a paint refused now is held at most, unless a later request paints first.
  static TClock::duration HoldTime(TClock::duration FrameInterval) { return FrameInterval; }

 private:
  static int64_t FrameOf(TClock::time_point Time, TClock::duration FrameInterval);

  bool FPainted = false;
  int64_t FPaintedFrame = 0;
};
