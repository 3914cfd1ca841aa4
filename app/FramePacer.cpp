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

TFramePacer::TClock::time_point TFramePacer::NextFrameStart(TClock::time_point Now,
                                                            TClock::duration FrameInterval) {
  return TClock::time_point{(FrameOf(Now, FrameInterval) + 1) * FrameInterval};
}

TCallPacer::TClock::duration TCallPacer::Hold(TClock::time_point Now,
                                              TClock::duration FrameInterval) {
  if (FRan && Now - FLastRun < FrameInterval / 4) {
    return TFramePacer::NextFrameStart(Now, FrameInterval) - Now;
  }
  Ran(Now);
  return TClock::duration::zero();
}

void TCallPacer::Ran(TClock::time_point Now) {
  FRan = true;
  FLastRun = Now;
}
