#include "FramePacer.h"

bool TFramePacer::MayPaint(TClock::time_point Now, TClock::duration FrameInterval) {
  if (FPainted && Now - FLastPaint < FrameInterval) {
    return false;
  }
  FPainted = true;
  FLastPaint = Now;
  return true;
}

TFramePacer::TClock::duration TFramePacer::UntilNextFrame(TClock::time_point Now,
                                                          TClock::duration FrameInterval) const {
  const TClock::duration since = Now - FLastPaint;
  return FPainted && since < FrameInterval ? FrameInterval - since : TClock::duration::zero();
}
