// Paces a window's repaints to the screen's frames: at most one paint per frame interval, and a
// paint asked for too soon after the last one is done at the next frame, never later.
#pragma once

#include <chrono>

class TFramePacer {
 public:
  using TClock = std::chrono::steady_clock;

  // Whether a paint asked for at Now may happen now; if it may, it counts as done at Now.
  bool MayPaint(TClock::time_point Now, TClock::duration FrameInterval);
  // How long a paint refused at Now waits: until a frame interval has passed since the last.
  TClock::duration UntilNextFrame(TClock::time_point Now, TClock::duration FrameInterval) const;

 private:
  bool FPainted = false;
  TClock::time_point FLastPaint;
};
