// The figures against values worked out by hand on small series.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DriftFigures.h"

namespace {

using TClock = TReadingSeries::TClock;

// Values at a reading every Interval seconds.
TReadingSeries SeriesOf(const std::vector<double>& Values, double Interval) {
  TReadingSeries series;
  for (size_t index = 0; index < Values.size(); ++index) {
    const auto at = std::chrono::duration_cast<TClock::duration>(
        std::chrono::duration<double>(Interval * static_cast<double>(index)));
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", Values[index]);
    series.Add(text, TClock::time_point{} + at);
  }
  return series;
}

struct TExpectedAllan {
  size_t Factor;
  double TauSeconds;
  double Deviation;
};

struct TFiguresCase {
  const char* Name;
  std::vector<double> Values;
  double Interval;
  double Mean, Minimum, Maximum, StandardDeviation, DriftPerMinute;
  std::vector<TExpectedAllan> Allan;
};

std::vector<double> Linear(double Start, double Step, size_t Count) {
  std::vector<double> values;
  for (size_t index = 0; index < Count; ++index) {
    values.push_back(Start + Step * static_cast<double>(index));
  }
  return values;
}

std::vector<double> Alternating(double Low, size_t Count) {
  std::vector<double> values;
  for (size_t index = 0; index < Count; ++index) {
    values.push_back(Low + static_cast<double>(index % 2));
  }
  return values;
}

TEST(DriftFigures, AgainstHandWorkedValues) {
  const double root2 = std::sqrt(2.0);
  const TFiguresCase cases[] = {
      // Offsets 0 2 1 5 3 4 from 10000001: mean 3.5, squared deviations sum to 17.5, so the
      // variance is 17.5 / 5. The line: sum (t - 2.5)(y - 3.5) = 13.5 over sum (t - 2.5)^2 =
      // 17.5 per second. Allan, m = 1: differences 2 -1 4 -2 1, squares 26, / (2 * 5);
      // m = 2: pair sums differ by 4 5 1, squares 42, / (2 * 4 * 3).
      {"a short sequence near 10^7",
       {10000001, 10000003, 10000002, 10000006, 10000004, 10000005},
       1,
       10000003.5,
       10000001,
       10000006,
       std::sqrt(3.5),
       13.5 / 17.5 * 60,
       {{1, 1, std::sqrt(2.6)}, {2, 2, std::sqrt(1.75)}}},
      // y = 7030000 + 2 i every 10 s: each sum of m differences is m * 2m, so sigma = 2m / sqrt 2.
      // The variance of 2i over 30 readings is 4 * 30 * 31 / 12.
      {"a pure linear drift",
       Linear(7030000, 2, 30),
       10,
       7030029,
       7030000,
       7030058,
       std::sqrt(310.0),
       12,
       {{1, 10, 2 / root2}, {2, 20, 4 / root2}, {5, 50, 10 / root2}, {10, 100, 20 / root2}}},
      {"a constant series",
       std::vector<double>(10, 7030000),
       1,
       7030000,
       7030000,
       7030000,
       0,
       0,
       {{1, 1, 0}, {2, 2, 0}}},
      // 10^7 and 10^7 + 1 in turn: sums of an even number of readings are all equal, those of
      // an odd number m differ by 1 between neighbours, so sigma = 1 / (m sqrt 2).
      {"differences of 1 near 10^7",
       Alternating(10000000, 1000),
       1,
       10000000.5,
       10000000,
       10000001,
       std::sqrt(250.0 / 999),
       std::nan(""),
       {{1, 1, 1 / root2},
        {2, 2, 0},
        {5, 5, 1 / (5 * root2)},
        {10, 10, 0},
        {20, 20, 0},
        {50, 50, 0},
        {100, 100, 0},
        {200, 200, 0}}},
  };
  for (const TFiguresCase& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    const TDriftFigures figures = FiguresOf(SeriesOf(testCase.Values, testCase.Interval));
    EXPECT_EQ(figures.Count, testCase.Values.size());
    EXPECT_EQ(figures.Last, testCase.Values.back());
    EXPECT_NEAR(figures.Mean, testCase.Mean, 1e-8);
    EXPECT_NEAR(figures.MeanSeconds, testCase.Interval * (testCase.Values.size() - 1) / 2, 1e-9);
    EXPECT_EQ(figures.Minimum, testCase.Minimum);
    EXPECT_EQ(figures.Maximum, testCase.Maximum);
    EXPECT_EQ(figures.PeakToPeak, testCase.Maximum - testCase.Minimum);
    EXPECT_NEAR(figures.StandardDeviation, testCase.StandardDeviation, 1e-12);
    if (!std::isnan(testCase.DriftPerMinute)) {
      EXPECT_NEAR(figures.DriftPerMinute, testCase.DriftPerMinute, 1e-9);
      EXPECT_NEAR(figures.DriftPerHour, testCase.DriftPerMinute * 60, 1e-7);
    }
    ASSERT_EQ(figures.Allan.size(), testCase.Allan.size());
    for (size_t index = 0; index < testCase.Allan.size(); ++index) {
      const TAllanPoint& point = figures.Allan[index];
      SCOPED_TRACE("factor " + std::to_string(point.Factor));
      EXPECT_EQ(point.Factor, testCase.Allan[index].Factor);
      EXPECT_NEAR(point.TauSeconds, testCase.Allan[index].TauSeconds, 1e-6);
      EXPECT_NEAR(point.Deviation, testCase.Allan[index].Deviation, 1e-12);
      EXPECT_NEAR(point.Fractional, testCase.Allan[index].Deviation / testCase.Mean, 1e-18);
    }
  }
}

TEST(DriftFigures, TooFewReadingsSayNothing) {
  const TDriftFigures none = FiguresOf(TReadingSeries());
  EXPECT_EQ(none.Count, 0u);
  EXPECT_TRUE(std::isnan(none.Last));
  EXPECT_TRUE(std::isnan(none.Mean));
  EXPECT_TRUE(none.Allan.empty());

  const TDriftFigures one = FiguresOf(SeriesOf({7030012}, 1));
  EXPECT_EQ(one.Last, 7030012);
  EXPECT_EQ(one.Mean, 7030012);
  EXPECT_EQ(one.PeakToPeak, 0);
  EXPECT_TRUE(std::isnan(one.StandardDeviation));
  EXPECT_TRUE(std::isnan(one.DriftPerMinute));
  EXPECT_TRUE(one.Allan.empty());

  // Two readings at the same moment have no slope.
  const TDriftFigures sameTime = FiguresOf(SeriesOf({7030012, 7030014}, 0));
  EXPECT_EQ(sameTime.StandardDeviation, std::sqrt(2.0));
  EXPECT_TRUE(std::isnan(sameTime.DriftPerMinute));
}

TEST(DriftFigures, AllanFactorsUpToAThirdOfTheSeries) {
  const struct {
    size_t Count;
    std::vector<size_t> Factors;
  } cases[] = {
      {0, {}},
      {2, {}},
      {3, {1}},
      {6, {1, 2}},
      {14, {1, 2}},
      {15, {1, 2, 5}},
      {900000,
       {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(AllanFactors(testCase.Count), testCase.Factors) << testCase.Count;
  }
}

// The drift's standard error and the Allan points' intervals, against a straightforward
// reference worked out here: the least-squares line by its normal equations and its residuals,
// and the Allan deviation from the means of neighbouring runs of readings, with its number of
// differences. An exact line has no error; fewer than three readings leave it unknown.
TEST(DriftFigures, StandardErrorsAgainstAReference) {
  std::vector<double> noisy;
  std::vector<double> nearTenMillion;
  unsigned state = 12345;
  for (size_t index = 0; index < 200; ++index) {
    state = state * 1103515245u + 12345u;
    const double noise = static_cast<double>((state >> 16) % 21) - 10;
    noisy.push_back(7030000 + static_cast<double>(index / 4) + noise);
    nearTenMillion.push_back(9999990 + noise + static_cast<double>(index / 40));
  }
  const struct {
    const char* Name;
    std::vector<double> Values;
    double Interval;
  } cases[] = {
      {"a noisy line", noisy, 0.5},
      {"steps near 10^7", nearTenMillion, 3},
      {"alternating", Alternating(7030000, 31), 1},
      {"three readings", {7030000, 7030005, 7030001}, 2},
      {"an exact line", Linear(7030000, 2, 50), 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    const TDriftFigures figures = FiguresOf(SeriesOf(testCase.Values, testCase.Interval));
    const std::vector<double>& y = testCase.Values;
    const size_t n = y.size();
    long double sumT = 0, sumY = 0, sumTT = 0, sumTY = 0;
    for (size_t i = 0; i < n; ++i) {
      const long double t = testCase.Interval * static_cast<double>(i);
      const long double value = y[i] - y[0];
      sumT += t;
      sumY += value;
      sumTT += t * t;
      sumTY += t * value;
    }
    const long double slope = (n * sumTY - sumT * sumY) / (n * sumTT - sumT * sumT);
    const long double intercept = (sumY - slope * sumT) / n;
    long double residuals = 0;
    for (size_t i = 0; i < n; ++i) {
      const long double e =
          (y[i] - y[0]) - intercept - slope * (testCase.Interval * static_cast<double>(i));
      residuals += e * e;
    }
    const long double spread = sumTT - sumT * sumT / n;
    const double error = static_cast<double>(std::sqrt(residuals / (n - 2) / spread));
    EXPECT_NEAR(figures.DriftPerMinute, static_cast<double>(slope) * 60, 1e-9);
    EXPECT_NEAR(figures.DriftErrorPerMinute, error * 60, 1e-6 * error * 60 + 1e-9);
    EXPECT_NEAR(figures.DriftErrorPerHour, error * 3600, 1e-6 * error * 3600 + 1e-9);

    ASSERT_FALSE(figures.Allan.empty());
    for (const TAllanPoint& point : figures.Allan) {
      const size_t m = point.Factor;
      double squares = 0;
      size_t terms = 0;
      for (size_t j = 0; j + 2 * m <= n; ++j, ++terms) {
        double first = 0, second = 0;
        for (size_t k = 0; k < m; ++k) {
          first += y[j + k] - y[0];
          second += y[j + m + k] - y[0];
        }
        squares += (second - first) / m * ((second - first) / m);
      }
      const double deviation = std::sqrt(squares / (2 * static_cast<double>(terms)));
      EXPECT_EQ(point.Terms, terms) << m;
      EXPECT_NEAR(point.Error, deviation / std::sqrt(static_cast<double>(terms)), 1e-9) << m;
    }
  }
  EXPECT_TRUE(std::isnan(FiguresOf(SeriesOf({7030000, 7030004}, 1)).DriftErrorPerMinute));
}

}  // namespace
