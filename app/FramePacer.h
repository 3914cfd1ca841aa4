// Paces a window's work to the screen's frames. Time is cut into frames of the refresh interval.
//
// TFramePacer paces repaints: the first paint asked for in a frame is done at once. One asked for
// in a frame that has had its paint is held for a frame interval, which ends in the next frame; a
// request that comes in that frame before then paints at once instead. Held only until the next
// frame began, it would take that frame from a stream whose chunks come a little faster than the
// frames (an FTDI adapter's 16 ms), and every chunk would wake the window twice.
//
// TCallPacer paces the runs of the calls a port's reader queues for the main thread. A run asked
// for within a quarter frame of the last one (bytes handed on every millisecond, as a 16550 UART
// or a CDC-ACM adapter does) waits for the start of the next frame, so that one run a frame takes
// what came and its paint follows at once. Runs further apart (an FTDI adapter's 16 ms) go at
// once, as do the first of a stream and one after a quiet spell.
//
// TPacedCall makes a call at most once per interval, paced as TFramePacer paces paints, on a
// window's one-shot timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class TFramePacer {
 public:
  using TClock = std::chrono::steady_clock;

  // Whether a paint asked for at Now may happen now; if it may, its frame has had its paint.
  bool MayPaint(TClock::time_point Now, TClock::duration FrameInterval);
  // How long a paint refused now is held at most, unless a later request paints first.
  static TClock::duration HoldTime(TClock::duration FrameInterval) { return FrameInterval; }
  // When the frame after the one that holds Now begins.
  static TClock::time_point NextFrameStart(TClock::time_point Now, TClock::duration FrameInterval);

 private:
  static int64_t FrameOf(TClock::time_point Time, TClock::duration FrameInterval);

  bool FPainted = false;
  int64_t FPaintedFrame = 0;
};

class TCallPacer {
 public:
  using TClock = TFramePacer::TClock;

  // How long a run asked for at Now waits: zero if it may go now, and then it counts as run.
  TClock::duration Hold(TClock::time_point Now, TClock::duration FrameInterval);
  // A held run that goes at the end of its hold.
  void Ran(TClock::time_point Now);

 private:
  bool FRan = false;
  TClock::time_point FLastRun;
};

class TPacedCall {
 public:
  using TClock = TFramePacer::TClock;

  // StartTimer arms the window's one-shot timer for the time given, StopTimer disarms it; when
  // it goes off, the window calls TimerEnded.
  TPacedCall(std::function<TClock::duration()> Interval, std::function<void()> Call,
             std::function<void(std::chrono::milliseconds)> StartTimer,
             std::function<void()> StopTimer);
  // Calls at once when the interval has had no call yet; otherwise the call is held for one
  // interval, or until the first request of the next interval if that comes sooner.
  void Request();
  void TimerEnded();

 private:
  std::function<TClock::duration()> FInterval;
  std::function<void()> FCall;
  std::function<void(std::chrono::milliseconds)> FStartTimer;
  std::function<void()> FStopTimer;
  TFramePacer FPacer;
  bool FTimerArmed = false;
};
