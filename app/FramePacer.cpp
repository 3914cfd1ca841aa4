#include "FramePacer.h"

int64_t TFramePacer::FrameOf(TClock::time_point Time, TClock::duration FrameInterval) {
  return Time.time_since_epoch() / FrameInterval;
}

bool TFramePacer::MayPaint(TClock::time_point Now, TClock::duration FrameInterval) {
  const int64_t frame = FrameOf(Now, FrameInterval);
  if (FPainted && frame == FPaintedFrame) {
    return false;
  }
  FPainted = true;
  FPaintedFrame = frame;
  return true;
}
