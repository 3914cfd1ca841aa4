// The figures a counter's user measures an oscillator by, worked out from a readings series.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <vector>

#include "ReadingSeries.h"

struct TAllanPoint {
  // Tau is Factor readings: Factor times the mean time between two readings.
  size_t Factor;
  double TauSeconds;
  // In the readings' unit, and as a fraction of the mean reading.
  double Deviation;
  double Fractional;
  // The differences the deviation is the mean of, and its standard error from their number:
  // Deviation / sqrt(Terms), in the readings' unit.
  size_t Terms = 0;
  double Error = 0;
};

// Figures with too few readings to say anything are NaN.
struct TDriftFigures {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

  size_t Count = 0;
  double Last = kNone;
  double Mean = kNone;
  double Minimum = kNone;
  double Maximum = kNone;
  double PeakToPeak = kNone;
  double StandardDeviation = kNone;
  // The least-squares line through the readings against time: it passes through the mean
  // reading at the mean time (seconds as the series counts them), with this slope.
  double MeanSeconds = kNone;
  double DriftPerMinute = kNone;
  double DriftPerHour = kNone;
  // The slope's standard error from the line's residuals (three readings or more), per minute
  // and per hour.
  double DriftErrorPerMinute = kNone;
  double DriftErrorPerHour = kNone;
  // The overlapping Allan deviation at each averaging factor of AllanFactors.
  std::vector<TAllanPoint> Allan;
};

// 1, 2, 5, 10, 20, 50, ... up to a third of Count.
std::vector<size_t> AllanFactors(size_t Count);

// The figures beside a chart's plot are worked out again at most this often while it shows.
constexpr std::chrono::milliseconds kFiguresInterval{500};

// Works on the offsets from the reference, so readings near 10^7 that differ by 1 keep their
// differences whole; no sum of squares of the readings themselves is formed.
TDriftFigures FiguresOf(const TReadingSeries& Series);
