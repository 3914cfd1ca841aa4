// Paces a window's repaints to the screen's frames: time is cut into frames of the refresh
// interval, the first paint asked for in a frame is done at once, and one asked for in a frame
// that has had its paint waits for the start of the next frame, never longer.
#pragma once

#include <chrono>
#include <cstdint>

class TFramePacer {
 public:
  using TClock = std::chrono::steady_clock;

  // Whether a paint asked for at Now may happen now; if it may, its frame has had its paint.
  bool MayPaint(TClock::time_point Now, TClock::duration FrameInterval);
  // How long a paint refused at Now waits: until the next frame begins.
  TClock::duration UntilNextFrame(TClock::time_point Now, TClock::duration FrameInterval) const;

 private:
  static int64_t FrameOf(TClock::time_point Time, TClock::duration FrameInterval);

  bool FPainted = false;
  int64_t FPaintedFrame = 0;
};
