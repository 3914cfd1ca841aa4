// The time between two frames of a screen; 60 Hz where the screen does not tell.
#pragma once

#include <QScreen>
#include <chrono>

inline std::chrono::nanoseconds FrameIntervalOf(const QScreen* Screen) {
  const qreal rate = Screen != nullptr ? Screen->refreshRate() : 0;
  return std::chrono::nanoseconds(static_cast<int64_t>(1e9 / (rate > 0 ? rate : 60)));
}
