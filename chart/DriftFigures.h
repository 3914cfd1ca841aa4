// The figures a counter's user measures an oscillator by, worked out from a readings series.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <vector>

#include "ReadingSeries.h"

// A point of one of the deviations (Allan, Hadamard, modified Allan).
struct TAllanPoint {
  // Tau is Factor readings: Factor times the mean time between two readings.
  size_t Factor;
  double TauSeconds;
  // In the readings' unit, and as a fraction of the mean reading.
  double Deviation;
  double Fractional;
  // The squared terms the variance is the mean of, and the deviation's standard error from
  // their number: Deviation / sqrt(Terms), in the readings' unit. Of N readings, the Allan
  // deviation has N - 2 Factor + 1 terms, the Hadamard N - 3 Factor + 1, the modified Allan
  // N - 3 Factor + 2.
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
  // At each averaging factor of AllanFactors, from the means of runs of Factor readings: the
  // overlapping Allan deviation (half the mean square of the difference of two neighbouring
  // means), the overlapping Hadamard deviation (a sixth of the mean square of the second
  // difference of three neighbouring means, blind to a steady drift) and the modified Allan
  // deviation (half the mean square of the mean of Factor neighbouring Allan differences).
  std::vector<TAllanPoint> Allan;
  std::vector<TAllanPoint> Hadamard;
  std::vector<TAllanPoint> ModifiedAllan;
};

// 1, 2, 5, 10, 20, 50, ... up to a third of Count.
std::vector<size_t> AllanFactors(size_t Count);

// The figures beside a chart's plot are worked out again at most this often while it shows.
constexpr std::chrono::milliseconds kFiguresInterval{500};

// A sum that keeps what each addition rounds away, so that a sum of a million terms of either sign
// stays within a unit or two of its last place.
class TCompensatedSum {
 public:
  void Add(double Value);
  double Value() const { return FSum + FCompensation; }

 private:
  double FSum = 0;
  double FCompensation = 0;
};

// The figures of a series kept up reading by reading: each reading that joins costs a few
// operations per averaging factor, and the figures are then read off the sums. Works on the
// offsets from the reference, so readings near 10^7 that differ by 1 keep their differences
// whole; no sum of squares of the readings themselves is formed.
class TRunningFigures {
 public:
  // Takes the readings Series gained since the last call; after a Clear, a start over or a drop
  // of the oldest (a new generation) works everything out again from the whole series.
  void Follow(const TReadingSeries& Series);
  TDriftFigures Figures() const;

 private:
  // The sums of one averaging factor m. Each reading adds the terms of the windows it ends: the
  // Allan term D (m times the difference of the two latest means of m readings), the Hadamard
  // term (D less the D of m readings before) and the modified Allan term, the sum of the latest
  // m D's, kept as a sliding sum. The squares need no compensation: a sum of positive terms
  // loses no more than its terms' own rounding.
  struct TFactorSums {
    size_t Factor;
    double AllanSquares;
    double HadamardSquares;
    double ModifiedSquares;
    TCompensatedSum LatestTerms;
  };
  void Rebuild(const TReadingSeries& Series);
  void Take(double Offset, double Seconds);
  // The terms the reading that made the count Count adds for Sums; Count >= 2 m.
  void AddTerms(TFactorSums& Sums, size_t Count) const;
  // Starts the factors whose first Allan term the count now has.
  void StartFactors();

  size_t FGeneration = 0;
  double FReference = 0;
  size_t FCount = 0;
  double FLastOffset = 0;
  double FFirstSeconds = 0;
  double FLastSeconds = 0;
  double FMinimum = 0;
  double FMaximum = 0;
  TCompensatedSum FOffsetSum;
  TCompensatedSum FSecondsSum;
  // Sums of squares and of products about the means.
  double FSquares = 0;
  double FTimeSquares = 0;
  double FProducts = 0;
  // Prefix[k]: the sum of the first k offsets, each rounded once from the compensated sum.
  std::vector<double> FPrefix{0.0};
  // Every factor of 1, 2, 5, 10, ... whose first Allan term has come (2 m readings); those of
  // AllanFactors are shown.
  std::vector<TFactorSums> FFactors;
};

// The figures worked out whole from the series: two passes about the means, each factor's
// terms in one pass of its own.
TDriftFigures FiguresOf(const TReadingSeries& Series);
