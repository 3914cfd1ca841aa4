// The figures against values worked out by hand on small series.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Readings as the counter sends them, one a second, and the values the series takes from them.
struct TReadings {
  std::vector<std::string> Texts;
  std::vector<double> Values;
};

TReadings ReadingsOf(const std::vector<double>& Values, int Decimals) {
  TReadings readings;
  for (const double value : Values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", Decimals, value);
    readings.Texts.push_back(text);
    readings.Values.push_back(std::strtod(text, nullptr));
  }
  return readings;
}

TReadingSeries SeriesOfTexts(const std::vector<std::string>& Texts) {
  TReadingSeries series;
  for (size_t index = 0; index < Texts.size(); ++index) {
    series.Add(Texts[index], TClock::time_point{} + std::chrono::seconds(index));
  }
  return series;
}

// The means of m readings from each j, from the definitions: an average is a sum over a run.
struct TDefinitions {
  std::vector<long double> Offsets;
  long double MeanOf(size_t First, size_t Factor) const {
    long double sum = 0;
    for (size_t k = 0; k < Factor; ++k) {
      sum += Offsets[First + k];
    }
    return sum / Factor;
  }
  size_t Count() const { return Offsets.size(); }

  // Half the mean square of the difference of neighbouring means.
  double Allan(size_t m) const {
    long double squares = 0;
    size_t terms = 0;
    for (size_t j = 0; j + 2 * m <= Count(); ++j, ++terms) {
      const long double difference = MeanOf(j + m, m) - MeanOf(j, m);
      squares += difference * difference;
    }
    return static_cast<double>(std::sqrt(squares / (2 * terms)));
  }
  // A sixth of the mean square of the second difference of three neighbouring means.
  double Hadamard(size_t m) const {
    long double squares = 0;
    size_t terms = 0;
    for (size_t j = 0; j + 3 * m <= Count(); ++j, ++terms) {
      const long double second = MeanOf(j + 2 * m, m) - 2 * MeanOf(j + m, m) + MeanOf(j, m);
      squares += second * second;
    }
    return static_cast<double>(std::sqrt(squares / (6 * terms)));
  }
  // Half the mean square of the mean of m neighbouring Allan differences.
  double ModifiedAllan(size_t m) const {
    long double squares = 0;
    size_t terms = 0;
    for (size_t j = 0; j + 3 * m <= Count() + 1; ++j, ++terms) {
      long double differences = 0;
      for (size_t i = j; i < j + m; ++i) {
        differences += MeanOf(i + m, m) - MeanOf(i, m);
      }
      squares += differences / m * (differences / m);
    }
    return static_cast<double>(std::sqrt(squares / (2 * terms)));
  }
};

TDefinitions DefinitionsOf(const std::vector<double>& Values) {
  TDefinitions definitions;
  for (const double value : Values) {
    definitions.Offsets.push_back(static_cast<long double>(value) - Values.front());
  }
  return definitions;
}

// A Gaussian number from a seeded generator, the same on every system.
class TNoise {
 public:
  explicit TNoise(unsigned Seed) : FState(Seed) {}
  double Next() {
    const double first = Uniform();
    const double second = Uniform();
    return std::sqrt(-2 * std::log(first)) * std::cos(6.283185307179586 * second);
  }

 private:
  double Uniform() {
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(FState >> 11) + 0.5) / 9007199254740992.0;
  }
  unsigned long long FState;
};

std::vector<double> WhiteFrequencyNoise(double Centre, double Sigma, size_t Count, unsigned Seed) {
  TNoise noise(Seed);
  std::vector<double> values;
  for (size_t index = 0; index < Count; ++index) {
    values.push_back(Centre + Sigma * noise.Next());
  }
  return values;
}

std::vector<double> RandomWalk(double Start, double Step, size_t Count, unsigned Seed) {
  TNoise noise(Seed);
  std::vector<double> values;
  double value = Start;
  for (size_t index = 0; index < Count; ++index) {
    values.push_back(value);
    value += Step * noise.Next();
  }
  return values;
}

void ExpectNearRelative(double Actual, double Expected, double Relative, const char* What) {
  EXPECT_NEAR(Actual, Expected, Relative * std::abs(Expected) + 1e-12) << What;
}

// Each deviation, its number of terms and its standard error against the definitions worked
// out here on the series' own values.
TEST(DriftFigures, DeviationsAgainstTheirDefinitions) {
  const struct {
    const char* Name;
    TReadings Readings;
  } cases[] = {
      {"white frequency noise of 2 Hz", ReadingsOf(WhiteFrequencyNoise(7030000, 2, 600, 1), 0)},
      {"white frequency noise of 0.005 kHz, three decimals",
       ReadingsOf(WhiteFrequencyNoise(7030, 0.005, 600, 2), 3)},
      {"a random walk of 1 Hz a reading", ReadingsOf(RandomWalk(7030000, 1, 600, 3), 1)},
      {"a linear drift with noise near 10^7",
       ReadingsOf(
           [] {
             std::vector<double> values = WhiteFrequencyNoise(9999990, 3, 450, 4);
             for (size_t index = 0; index < values.size(); ++index) {
               values[index] += 0.25 * static_cast<double>(index);
             }
             return values;
           }(),
           0)},
      {"three readings", ReadingsOf({7030000, 7030005, 7030001}, 0)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    const TReadingSeries series = SeriesOfTexts(testCase.Readings.Texts);
    ASSERT_EQ(series.Count(), testCase.Readings.Values.size());
    const TDriftFigures figures = FiguresOf(series);
    const TDefinitions definitions = DefinitionsOf(testCase.Readings.Values);
    const size_t n = definitions.Count();
    const std::vector<size_t> factors = AllanFactors(n);
    ASSERT_EQ(figures.Allan.size(), factors.size());
    ASSERT_EQ(figures.Hadamard.size(), factors.size());
    ASSERT_EQ(figures.ModifiedAllan.size(), factors.size());
    for (size_t index = 0; index < factors.size(); ++index) {
      const size_t m = factors[index];
      SCOPED_TRACE("factor " + std::to_string(m));
      const struct {
        const char* Name;
        const TAllanPoint& Point;
        double Expected;
        size_t Terms;
      } deviations[] = {
          {"Allan", figures.Allan[index], definitions.Allan(m), n - 2 * m + 1},
          {"Hadamard", figures.Hadamard[index], definitions.Hadamard(m), n - 3 * m + 1},
          {"modified Allan", figures.ModifiedAllan[index], definitions.ModifiedAllan(m),
           n - 3 * m + 2},
      };
      for (const auto& deviation : deviations) {
        EXPECT_EQ(deviation.Point.Factor, m) << deviation.Name;
        EXPECT_DOUBLE_EQ(deviation.Point.TauSeconds, static_cast<double>(m)) << deviation.Name;
        ExpectNearRelative(deviation.Point.Deviation, deviation.Expected, 1e-9, deviation.Name);
        ExpectNearRelative(deviation.Point.Fractional, deviation.Expected / figures.Mean, 1e-9,
                           deviation.Name);
        EXPECT_EQ(deviation.Point.Terms, deviation.Terms) << deviation.Name;
        ExpectNearRelative(deviation.Point.Error,
                           deviation.Expected / std::sqrt(static_cast<double>(deviation.Terms)),
                           1e-9, deviation.Name);
      }
      // At one reading the modified Allan deviation is the Allan deviation.
      if (m == 1) {
        ExpectNearRelative(figures.ModifiedAllan[index].Deviation, figures.Allan[index].Deviation,
                           1e-12, "modified at 1");
      }
    }
  }
}

// A steady drift of b a reading: every mean of m readings is b m above the one before, so the
// Allan and the modified Allan deviations are b m / sqrt 2, and the second difference, which
// the Hadamard deviation is made of, is nothing at all.
TEST(DriftFigures, ASteadyDriftHasNoHadamardDeviation) {
  const struct {
    const char* Name;
    std::vector<double> Values;
    int Decimals;
    double PerReading;
  } cases[] = {
      {"2 Hz a reading", Linear(7030000, 2, 300), 0, 2},
      {"a falling 0.001 kHz", Linear(7030.5, -0.001, 300), 3, -0.001},
      {"near 10^7", Linear(9999900, 1, 1000), 0, 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    const TDriftFigures figures =
        FiguresOf(SeriesOfTexts(ReadingsOf(testCase.Values, testCase.Decimals).Texts));
    ASSERT_FALSE(figures.Hadamard.empty());
    for (size_t index = 0; index < figures.Allan.size(); ++index) {
      const double m = static_cast<double>(figures.Allan[index].Factor);
      const double expected = std::abs(testCase.PerReading) * m / std::sqrt(2.0);
      SCOPED_TRACE("factor " + std::to_string(figures.Allan[index].Factor));
      ExpectNearRelative(figures.Allan[index].Deviation, expected, 1e-9, "Allan");
      ExpectNearRelative(figures.ModifiedAllan[index].Deviation, expected, 1e-9, "modified");
      EXPECT_NEAR(figures.Hadamard[index].Deviation, 0, 1e-9 * expected);
    }
  }
}

}  // namespace
