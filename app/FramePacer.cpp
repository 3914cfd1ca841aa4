/*
 * Paces work to frames that are numbered by dividing the steady clock's time since its epoch by
 * the refresh interval. TFramePacer keeps the number of the last frame it let paint, and
 * TPacedCall asks it on each request, making the call at once or arming a one-shot timer that asks
 * again later. TCallPacer works from the time of its last run and not from frame numbers: it only
 * looks at frame numbers to find when the next frame begins. The interval may change between
 * calls, because every method takes it afresh.
 */
#include "FramePacer.h"

#include <utility>

int64_t TFramePacer::FrameOf(TClock::time_point Time, TClock::duration FrameInterval) {
  // With a 16 ms interval, a time 50 ms past the epoch lies in frame 3, since the integer division
  // drops the remainder.
  return Time.time_since_epoch() / FrameInterval;
}

bool TFramePacer::MayPaint(TClock::time_point Now, TClock::duration FrameInterval) {
  const int64_t frame = FrameOf(Now, FrameInterval);
  // FPainted guards the first call, so a first request in frame 0 still paints even though
  // FPaintedFrame starts at 0.
  if (FPainted && frame == FPaintedFrame) {
    return false;
  }
  FPainted = true;
  FPaintedFrame = frame;
  return true;
}

TFramePacer::TClock::time_point TFramePacer::NextFrameStart(TClock::time_point Now,
                                                            TClock::duration FrameInterval) {
  // With a 16 ms interval, 50 ms lies in frame 3, so the next frame starts at 64 ms.
  return TClock::time_point{(FrameOf(Now, FrameInterval) + 1) * FrameInterval};
}

TCallPacer::TClock::duration TCallPacer::Hold(TClock::time_point Now,
                                              TClock::duration FrameInterval) {
  // A held run does not move FLastRun, so the caller must call Ran when the run finally goes.
  // Example with a 16 ms interval: last run at 100 ms and a request at 102 ms is within the 4 ms
  // quarter, so the run waits 112 - 102 = 10 ms.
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

TPacedCall::TPacedCall(std::function<TClock::duration()> Interval, std::function<void()> Call,
                       std::function<void(std::chrono::milliseconds)> StartTimer,
                       std::function<void()> StopTimer)
    : FInterval(std::move(Interval)),
      FCall(std::move(Call)),
      FStartTimer(std::move(StartTimer)),
      FStopTimer(std::move(StopTimer)) {}

void TPacedCall::Request() {
  const TClock::duration interval = FInterval();
  if (FPacer.MayPaint(TClock::now(), interval)) {
    // Stopping the armed timer here keeps it from making a second call once this one is done.
    if (FTimerArmed) {
      FTimerArmed = false;
      FStopTimer();
    }
    FCall();
    return;
  }
  // While the timer is armed, further refused requests leave it alone, so the hold is counted from
  // the first refusal.
  if (!FTimerArmed) {
    FTimerArmed = true;
    // Rounded up: a timer that went off a little early would only be held once more.
    FStartTimer(std::chrono::ceil<std::chrono::milliseconds>(TFramePacer::HoldTime(interval)));
  }
}

void TPacedCall::TimerEnded() {
  // Cleared before Request, so a timer that fires still within the painted frame can be armed
  // again.
  FTimerArmed = false;
  Request();
}
