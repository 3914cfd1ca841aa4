// The readings series: which readings join, the scale rule, the bounded memory, the CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ReadingSeries.h"

namespace {

using namespace std::chrono_literals;
using TClock = TReadingSeries::TClock;

// A reading is ASCII digits with at most one point and nothing else, not even a trailing CR.
// Decimals counts the digits after the point: "7030." has 0 and ".5" has 1. Leading zeros drop out
// of the value, so "0703001" reads as 703001.
TEST(DecimalReading, DigitsWithAtMostOnePoint) {
  const struct {
    const char* Text;
    bool IsNumber;
    double Value;
    int Decimals;
  } cases[] = {
      {"7030012", true, 7030012, 0},
      {"0703001", true, 703001, 0},
      {"7030.012", true, 7030.012, 3},
      {"7030.", true, 7030, 0},
      {".5", true, 0.5, 1},
      {"0", true, 0, 0},
      {"", false, 0, 0},
      {".", false, 0, 0},
      {"1.2.3", false, 0, 0},
      {"-5", false, 0, 0},
      {"+5", false, 0, 0},
      {"7 030", false, 0, 0},
      {"1e5", false, 0, 0},
      {"7030,012", false, 0, 0},
      {"D0P090010", false, 0, 0},
      {"7030012\r", false, 0, 0},
      {"\xb9\xb2", false, 0, 0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Text);
    double value = -1;
    int decimals = -1;
    ASSERT_EQ(ParseDecimalReading(testCase.Text, value, decimals), testCase.IsNumber);
    if (testCase.IsNumber) {
      EXPECT_EQ(value, testCase.Value);
      EXPECT_EQ(decimals, testCase.Decimals);
    }
  }
}

// Readings one second apart.
TReadingSeries SeriesOf(const std::vector<std::string>& Readings) {
  TReadingSeries series;
  const TClock::time_point start{};
  for (size_t index = 0; index < Readings.size(); ++index) {
    series.Add(Readings[index], start + index * 1s);
  }
  return series;
}

// Rebuilds each kept reading from the reference and its offset.
std::vector<double> ValuesOf(const TReadingSeries& Series) {
  std::vector<double> values;
  for (size_t index = 0; index < Series.Count(); ++index) {
    values.push_back(Series.Reference() + Series.Offset(index));
  }
  return values;
}

// Readings are compared with the reference, not with the previous reading. With 1000 as the
// reference, 3162 and 317 lie within a factor of the square root of ten and join, while 3163 and
// 316 lie just outside it. In the restart case, 703001 joins first, then two 7030012-scale
// readings in a row restart the series at that scale, and the lost reading counts as other scale.
// A run broken by a joining reading, or made of a tenth and then ten times, never restarts. After
// 16 joined readings, 20 short ones in a row do not restart either.
TEST(ReadingSeries, ScaleRule) {
  const std::vector<std::string> settled(16, "7030012");
  std::vector<std::string> settledThenShort = settled;
  settledThenShort.insert(settledThenShort.end(), 20, "703001");
  const struct {
    const char* Name;
    std::vector<std::string> Readings;
    std::vector<double> Joined;
    size_t OtherScale;
    size_t NotANumber;
  } cases[] = {
      {"a short gate's reading is left out",
       {"7030012", "703001", "7030008"},
       {7030012, 7030008},
       1,
       0},
      {"an echo is no number", {"7030012", "?", "D0P090010", "7030013"}, {7030012, 7030013}, 0, 2},
      {"a short first reading gives way to two of the long gate",
       {"703001", "7030012", "7030008", "7030010"},
       {7030012, 7030008, 7030010},
       1,
       0},
      {"two short first readings give way to three",
       {"703001", "703002", "7030012", "7030008", "7030010"},
       {7030012, 7030008, 7030010},
       2,
       0},
      {"only a run of one other scale counts",
       {"703001", "7030012", "703002", "7030008"},
       {703001, 703002},
       2,
       0},
      {"readings of a tenth and of ten times do not make one run",
       {"703001", "7030012", "70300", "7030008"},
       {703001},
       3,
       0},
      {"within a factor of the square root of ten",
       {"1000", "3162", "3163", "317", "316"},
       {1000, 3162, 317},
       2,
       0},
      {"crossing a decade is no change of scale",
       {"9999999", "10000001"},
       {9999999, 10000001},
       0,
       0},
      {"a settled series keeps its scale", settledThenShort, std::vector<double>(16, 7030012), 20,
       0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    const TReadingSeries series = SeriesOf(testCase.Readings);
    EXPECT_EQ(ValuesOf(series), testCase.Joined);
    // The reference is the first reading that joined.
    EXPECT_EQ(series.Reference(), testCase.Joined.front());
    EXPECT_EQ(series.OtherScaleCount(), testCase.OtherScale);
    EXPECT_EQ(series.NotANumberCount(), testCase.NotANumber);
  }
}

// Seconds and Start count from the reading that began the series as it stands now, not from the
// first one added.
TEST(ReadingSeries, TimesCountFromTheFirstReadingThatJoined) {
  // The short first reading at 0 s gives way; the series starts with the reading at 1 s.
  const TReadingSeries series = SeriesOf({"703001", "7030012", "7030008"});
  ASSERT_EQ(series.Count(), 2u);
  EXPECT_EQ(series.Seconds(0), 0);
  EXPECT_EQ(series.Seconds(1), 1);
  EXPECT_EQ(series.Start(), TClock::time_point{} + 1s);
}

TEST(ReadingSeries, VerdictOfEachReading) {
  TReadingSeries series;
  const TClock::time_point now{};
  EXPECT_EQ(series.Add("7030012", now), TReadingSeries::TVerdict::Joined);
  EXPECT_EQ(series.Add("703001", now), TReadingSeries::TVerdict::OtherScale);
  EXPECT_EQ(series.Add("SA", now), TReadingSeries::TVerdict::NotANumber);
  // Version is taken after two readings that did not join. The check after it is only that a
  // joining reading moves it.
  const size_t version = series.Version();
  EXPECT_EQ(series.Add("7030013", now), TReadingSeries::TVerdict::Joined);
  EXPECT_NE(series.Version(), version);
}

// The generation changes whenever readings go, and only then; never to one another series had.
TEST(ReadingSeries, GenerationChangesWhenReadingsGo) {
  TReadingSeries series;
  const TReadingSeries other;
  EXPECT_NE(series.Generation(), other.Generation());
  TClock::time_point at{};
  // Each add moves the clock on by one second.
  const auto add = [&](const std::string& Reading) {
    at += 1s;
    series.Add(Reading, at);
  };
  const struct {
    const char* Name;
    std::function<void()> Change;
    bool NewGeneration;
  } cases[] = {
      {"a short gate's first reading", [&] { add("703001"); }, false},
      {"a reading of the other scale", [&] { add("7030012"); }, false},
      {"the start over at that scale", [&] { add("7030011"); }, true},
      {"a reading that joins", [&] { add("7030010"); }, false},
      {"an echo", [&] { add("?"); }, false},
      {"filling the series",
       [&] {
         // The series fills to kCapacity without dropping anything.
         while (series.Count() < TReadingSeries::kCapacity) {
           add("7030010");
         }
       },
       false},
      {"the drop of the oldest", [&] { add("7030013"); }, true},
      {"Clear", [&] { series.Clear(); }, true},
      {"the first reading after Clear", [&] { add("7030013"); }, false},
  };
  // A new generation must differ from every one seen so far, including the other series'.
  std::vector<size_t> seen = {other.Generation(), series.Generation()};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    const size_t before = series.Generation();
    testCase.Change();
    EXPECT_EQ(series.Generation() != before, testCase.NewGeneration);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), series.Generation()),
              testCase.NewGeneration ? 0 : 1);
    if (testCase.NewGeneration) {
      seen.push_back(series.Generation());
    }
  }
  // Clear also resets the count of dropped readings, even though the drop case let some go.
  EXPECT_EQ(series.DroppedCount(), 0u);
}

TEST(ReadingSeries, FullSeriesLetsTheOldestGo) {
  TReadingSeries series;
  const TClock::time_point start{};
  for (size_t index = 0; index < TReadingSeries::kCapacity; ++index) {
    // (index × 7919) % 1000 keeps every value between 7000000 and 7000999, so all of them share
    // one scale.
    series.Add(std::to_string(7000000 + index * 7919 % 1000), start + index * 100ms);
  }
  ASSERT_EQ(series.Count(), TReadingSeries::kCapacity);
  EXPECT_EQ(series.DroppedCount(), 0u);
  series.Add("7000999", start + TReadingSeries::kCapacity * 100ms);
  // When the series is full, kDropWhenFull readings go before the new one is added.
  EXPECT_EQ(series.Count(), TReadingSeries::kCapacity - TReadingSeries::kDropWhenFull + 1);
  EXPECT_EQ(series.DroppedCount(), TReadingSeries::kDropWhenFull);
  // The oldest kept is reading 100000, its time still counted from the series' first reading.
  EXPECT_EQ(series.Reference() + series.Offset(0), 7000000.0);
  // Reading n was added at n × 100 ms and keeps that time after the drop.
  EXPECT_DOUBLE_EQ(series.Seconds(0), TReadingSeries::kDropWhenFull * 0.1);
  EXPECT_EQ(series.Reference() + series.Offset(series.Count() - 1), 7000999.0);
  // The extremes of runs of readings moved with them; stretches that start anywhere agree with
  // a look at each reading.
  const std::vector<double>& offsets = series.Offsets();
  // Ranges are half-open [first, end). They include one reading, short ones, long ones and ones
  // with odd starts, and each must match a plain min/max scan of the same offsets.
  for (const auto& [first, end] : std::vector<std::pair<size_t, size_t>>{
           {0, series.Count()}, {0, 1}, {5, 37}, {31, 33}, {64, 96}, {899'990, 900'001}}) {
    const TBlockExtremes::TExtremes extremes = series.OffsetExtremes().Of(offsets, first, end);
    EXPECT_EQ(extremes.Minimum, *std::min_element(offsets.begin() + first, offsets.begin() + end));
    EXPECT_EQ(extremes.Maximum, *std::max_element(offsets.begin() + first, offsets.begin() + end));
  }
}

// Clear empties the series and zeroes its other-scale and not-a-number counts.
TEST(ReadingSeries, ClearStartsANewSeries) {
  TReadingSeries series = SeriesOf({"7030012", "703001", "?", "7030010"});
  series.Clear();
  EXPECT_TRUE(series.Empty());
  EXPECT_EQ(series.OtherScaleCount(), 0u);
  EXPECT_EQ(series.NotANumberCount(), 0u);
  // The first reading after Clear sets the scale, however it compares with the old one.
  series.Add("703005", TClock::time_point{} + 10s);
  series.Add("703006", TClock::time_point{} + 11s);
  EXPECT_EQ(ValuesOf(series), (std::vector<double>{703005, 703006}));
  EXPECT_EQ(series.Seconds(1), 1);
}

// The heading carries the start only when the series has readings. Seconds are written with three
// decimals. Every reading is padded to the most decimals seen in the series, so 7030.01 becomes
// 7030.010 and 7030 becomes 7030.000. Each line ends with the given line end.
TEST(ReadingSeries, CsvRows) {
  constexpr const char* kStart = "2024-03-31T01:59:59.007+01:00";
  const struct {
    const char* Name;
    std::vector<std::string> Readings;
    const char* LineEnd;
    const char* Csv;
  } cases[] = {
      {"an empty series: the heading only, without a start", {}, "\n", "seconds,reading\n"},
      {"whole hertz",
       {"7030012", "7030008", "7030010"},
       "\n",
       "seconds since 2024-03-31T01:59:59.007+01:00,reading\n0.000,7030012\n1.000,7030008\n"
       "2.000,7030010\n"},
      {"each row with the most decimals seen",
       {"7030.01", "7030.012", "7030"},
       "\n",
       "seconds since 2024-03-31T01:59:59.007+01:00,reading\n0.000,7030.010\n1.000,7030.012\n"
       "2.000,7030.000\n"},
      {"Windows' line ends",
       {"7030012", "7030008"},
       "\r\n",
       "seconds since 2024-03-31T01:59:59.007+01:00,reading\r\n0.000,7030012\r\n"
       "1.000,7030008\r\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    std::string csv;
    WriteSeriesCsv(SeriesOf(testCase.Readings), kStart, testCase.LineEnd,
                   [&](std::string_view Piece) { csv += Piece; });
    EXPECT_EQ(csv, testCase.Csv);
  }
  // A series read back from a file that did not give its start.
  std::string csv;
  // An empty start text gives the plain heading even when the series has readings.
  WriteSeriesCsv(SeriesOf({"7030012"}), "", "\n", [&](std::string_view Piece) { csv += Piece; });
  EXPECT_EQ(csv, "seconds,reading\n0.000,7030012\n");
}

TEST(ReadingSeries, CsvComesInPieces) {
  // 20000 rows are enough that the writer hands them over in more than one piece.
  std::vector<std::string> readings(20000, "7030012");
  std::string csv;
  size_t pieces = 0;
  WriteSeriesCsv(SeriesOf(readings), "2024-03-31T01:59:59.007+01:00", "\n",
                 [&](std::string_view Piece) {
                   csv += Piece;
                   ++pieces;
                 });
  EXPECT_GT(pieces, 1u);
  // One line end for the heading plus one for each of the 20000 rows gives 20001.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 20001);
  // The last row is reading 19999, added at 19999 s.
  EXPECT_EQ(csv.substr(csv.size() - 19), "\n19999.000,7030012\n");
}

}  // namespace
