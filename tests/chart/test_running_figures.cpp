// The figures kept up reading by reading against the figures worked out whole, after every
// reading of a long random series, across start overs, a Clear and the drop of the oldest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "DriftFigures.h"

namespace {

using TClock = TReadingSeries::TClock;

void ExpectClose(double Running, double Whole, const char* What) {
  if (std::isnan(Whole)) {
    EXPECT_TRUE(std::isnan(Running)) << What;
  } else {
    EXPECT_NEAR(Running, Whole, 1e-9 * std::abs(Whole) + 1e-9) << What;
  }
}

void ExpectPointsClose(const std::vector<TAllanPoint>& Running,
                       const std::vector<TAllanPoint>& Whole, const char* What) {
  ASSERT_EQ(Running.size(), Whole.size()) << What;
  for (size_t index = 0; index < Whole.size(); ++index) {
    SCOPED_TRACE(std::string(What) + " at factor " + std::to_string(Whole[index].Factor));
    EXPECT_EQ(Running[index].Factor, Whole[index].Factor);
    EXPECT_EQ(Running[index].Terms, Whole[index].Terms);
    ExpectClose(Running[index].TauSeconds, Whole[index].TauSeconds, "tau");
    ExpectClose(Running[index].Deviation, Whole[index].Deviation, "deviation");
    ExpectClose(Running[index].Fractional, Whole[index].Fractional, "fractional");
    ExpectClose(Running[index].Error, Whole[index].Error, "error");
  }
}

// Returns whether they agree, so that a long loop stops at the first reading they part at.
bool Agree(const TRunningFigures& Running, const TReadingSeries& Series) {
  const TDriftFigures running = Running.Figures();
  const TDriftFigures whole = FiguresOf(Series);
  EXPECT_EQ(running.Count, whole.Count);
  ExpectClose(running.Last, whole.Last, "last");
  ExpectClose(running.Mean, whole.Mean, "mean");
  ExpectClose(running.Minimum, whole.Minimum, "minimum");
  ExpectClose(running.Maximum, whole.Maximum, "maximum");
  ExpectClose(running.PeakToPeak, whole.PeakToPeak, "peak to peak");
  ExpectClose(running.StandardDeviation, whole.StandardDeviation, "standard deviation");
  ExpectClose(running.MeanSeconds, whole.MeanSeconds, "mean time");
  ExpectClose(running.DriftPerMinute, whole.DriftPerMinute, "drift");
  ExpectClose(running.DriftPerHour, whole.DriftPerHour, "drift per hour");
  ExpectClose(running.DriftErrorPerMinute, whole.DriftErrorPerMinute, "drift's error");
  ExpectClose(running.DriftErrorPerHour, whole.DriftErrorPerHour, "drift's error per hour");
  ExpectPointsClose(running.Allan, whole.Allan, "Allan");
  ExpectPointsClose(running.Hadamard, whole.Hadamard, "Hadamard");
  ExpectPointsClose(running.ModifiedAllan, whole.ModifiedAllan, "modified Allan");
  return !testing::Test::HasFailure();
}

// A counter's readings with three decimals: a slow drift, a random walk and white noise, now and
// then a short gate's reading or an echo, at uneven times.
class TRandomCounter {
 public:
  std::string Next() {
    ++FIndex;
    const unsigned roll = Roll() % 100;
    if (roll == 0) {
      return "D0P090010";
    }
    FWalk += (static_cast<double>(Roll() % 2001) - 1000) * 1e-6;
    const double value = 7030.0 + 2e-6 * static_cast<double>(FIndex) + FWalk +
                         (static_cast<double>(Roll() % 201) - 100) * 1e-5;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", roll == 1 ? value / 10 : value);
    return text;
  }
  TClock::time_point Time() {
    FTime += std::chrono::milliseconds(90 + Roll() % 30);
    return FTime;
  }

 private:
  unsigned Roll() {
    FState = FState * 1103515245u + 12345u;
    return FState >> 8;
  }
  unsigned FState = 2024;
  size_t FIndex = 0;
  double FWalk = 0;
  TClock::time_point FTime{};
};

TEST(RunningFigures, MatchTheWholeRecomputeAfterEveryReading) {
  TReadingSeries series;
  TRunningFigures running;
  TRandomCounter counter;
  // Short gates first, so that the series starts over at the long gate's scale.
  for (const char* reading : {"703.001", "703.002", "7030.010", "7030.012", "7030.011"}) {
    series.Add(reading, counter.Time());
    running.Follow(series);
    ASSERT_TRUE(Agree(running, series)) << "at " << reading;
  }
  ASSERT_EQ(series.Reference(), 7030.010);
  for (int reading = 0; reading < 3000; ++reading) {
    if (reading == 2000) {
      series.Clear();
    }
    series.Add(counter.Next(), counter.Time());
    running.Follow(series);
    ASSERT_TRUE(Agree(running, series)) << "at reading " << reading;
  }
  EXPECT_EQ(series.Count(), 1000u - series.NotANumberCount() - series.OtherScaleCount());
  EXPECT_EQ(running.Figures().Allan.size(), AllanFactors(series.Count()).size());
}

// The drop of the oldest 100,000 once the series is full, and readings after it; the running
// figures are asked only now and then, as a window asks them, and take what came between.
TEST(RunningFigures, MatchTheWholeRecomputeAcrossTheDropOfTheOldest) {
  TReadingSeries series;
  TRunningFigures running;
  TRandomCounter counter;
  while (series.Count() < TReadingSeries::kCapacity) {
    series.Add(counter.Next(), counter.Time());
    running.Follow(series);
  }
  ASSERT_TRUE(Agree(running, series));
  for (int reading = 0; reading < 700; ++reading) {
    series.Add(counter.Next(), counter.Time());
    if (reading % 7 == 0) {
      running.Follow(series);
    }
    if (reading % 100 == 0) {
      running.Follow(series);
      ASSERT_TRUE(Agree(running, series)) << "at reading " << reading << " after the drop";
    }
  }
  EXPECT_EQ(series.DroppedCount(), TReadingSeries::kDropWhenFull);
}

}  // namespace
