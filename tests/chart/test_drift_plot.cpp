// The drawing decisions: ticks, the time axis's unit, the column reduction, the log-log scales.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DriftPlot.h"

namespace {

using TClock = TReadingSeries::TClock;

// Every value goes, in order, into a TBlockExtremes, which is handed to ReduceToColumns with the
// same times and values, so each test below states only the series, the span and the column count.
std::vector<TColumn> Reduce(const std::vector<double>& Times, const std::vector<double>& Values,
                            double From, double To, int Columns) {
  TBlockExtremes extremes;
  for (const double value : Values) {
    extremes.Append(value);
  }
  return ReduceToColumns(Times, Values, extremes, From, To, Columns);
}

// "0", or a sign and then a number that from_chars reads whole, beginning with a digit.
bool IsSignedNumber(const std::string& Text) {
  // Zero is accepted with no sign because TickLabel writes values that round to zero as a bare
  // "0", as the TickLabels cases for 1e-9 and -1e-9 show.
  if (Text == "0") {
    return true;
  }
  double value = 0;
  const char* const end = Text.data() + Text.size();
  // std::from_chars does not accept a leading '+', so parsing starts after the sign; demanding a
  // digit right after it rejects forms like "+.5" or "+inf", and requiring the parse to reach the
  // end rejects any trailing text.
  return Text.size() > 1 && (Text[0] == '+' || Text[0] == '-') && Text[1] >= '0' &&
         Text[1] <= '9' && std::from_chars(Text.data() + 1, end, value).ptr == end;
}

TEST(DriftPlot, NiceTicks) {
  const struct {
    double Low, High;
    int MaxTicks;
    double Step;
    std::vector<double> Values;
    int Decimals;
  } cases[] = {
      {0, 10, 5, 2, {0, 2, 4, 6, 8, 10}, 0},
      {-3.7, 12.2, 4, 5, {0, 5, 10}, 0},
      {0, 0.75, 3, 0.5, {0, 0.5}, 1},
      {-0.03, 0.05, 2, 0.05, {-0, 0.05}, 2},
      {7029990, 7030030, 4, 10, {7029990, 7030000, 7030010, 7030020, 7030030}, 0},
      {0.5, 0.6, 1, 0.1, {0.5, 0.6}, 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::to_string(testCase.Low) + ".." + std::to_string(testCase.High));
    const TTicks ticks = NiceTicks(testCase.Low, testCase.High, testCase.MaxTicks);
    EXPECT_DOUBLE_EQ(ticks.Step, testCase.Step);
    ASSERT_EQ(ticks.Values.size(), testCase.Values.size());
    for (size_t index = 0; index < ticks.Values.size(); ++index) {
      // Ticks are compared within 1e-12 rather than exactly, because multiples of a decimal step
      // such as 0.05 need not land on the exact double written here.
      EXPECT_NEAR(ticks.Values[index], testCase.Values[index], 1e-12);
    }
    EXPECT_EQ(ticks.Decimals, testCase.Decimals);
  }
}

// Signed puts "+" before positive values; anything that rounds to zero at the given decimals
// prints as "0". Decimals are capped at 12, so 3e-12 asked at 20 keeps 12 places and 5e-71 asked
// at 71 rounds to "0"; 1e255 switches to exponent form.
TEST(DriftPlot, TickLabels) {
  const struct {
    double Value;
    int Decimals;
    bool Signed;
    const char* Label;
  } cases[] = {
      {5, 0, true, "+5"},
      {-20, 0, true, "-20"},
      {-0.5, 1, true, "-0.5"},
      {1e-9, 2, true, "0"},
      {-1e-9, 0, true, "0"},
      {2.5, 1, false, "2.5"},
      {7030000, 0, false, "7030000"},
      // At most 12 decimals, and ten to the 255 without its 256 digits.
      {5e-71, 71, true, "0"},
      {3e-12, 20, true, "+0.000000000003"},
      {1e255, 0, false, "1e+255"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(TickLabel(testCase.Value, testCase.Decimals, testCase.Signed), testCase.Label);
  }
}

// Seconds serve up to 180 s, minutes up to three hours, hours beyond, with the ticks in that unit:
// 181 s is just over 3 min, so ticks 0..3, and three hours is 180 min, so ticks 0..150 at step 50.
TEST(DriftPlot, TimeAxisUnitGrowsWithTheSpan) {
  const struct {
    double Span;
    std::string Unit;
    std::vector<double> Ticks;
  } cases[] = {
      {60, "s", {0, 10, 20, 30, 40, 50, 60}},
      {180, "s", {0, 50, 100, 150}},
      {181, "min", {0, 1, 2, 3}},
      {600, "min", {0, 2, 4, 6, 8, 10}},
      {3 * 3600, "min", {0, 50, 100, 150}},
      {3 * 3600 + 1, "h", {0, 1, 2, 3}},
      {86400, "h", {0, 5, 10, 15, 20}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Span);
    const TTimeAxis axis = TimeAxisFor(0, testCase.Span, 6);
    EXPECT_EQ(axis.Unit, testCase.Unit);
    EXPECT_EQ(axis.Ticks.Values, testCase.Ticks);
  }
}

// Ten readings at 0..9 s over 0..10 s make two columns of 5 s each: the first holds 5 -3 7 1 0
// (first 5, last 0, minimum -3, maximum 7), the second 9 -8 2 2 4.
TEST(DriftPlot, ColumnsKeepTheirExtremes) {
  // Ten readings a second apart in two columns of five seconds each.
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<double> values = {5, -3, 7, 1, 0, 9, -8, 2, 2, 4};
  const std::vector<TColumn> two = Reduce(times, values, 0, 10, 2);
  ASSERT_EQ(two.size(), 2u);
  const struct {
    double First, Last, Minimum, Maximum;
  } expected[] = {{5, 0, -3, 7}, {9, 4, -8, 9}};
  for (size_t index = 0; index < 2; ++index) {
    EXPECT_FALSE(two[index].Empty);
    EXPECT_EQ(two[index].First, expected[index].First);
    EXPECT_EQ(two[index].Last, expected[index].Last);
    EXPECT_EQ(two[index].Minimum, expected[index].Minimum);
    EXPECT_EQ(two[index].Maximum, expected[index].Maximum);
  }

  // Readings at the end of the span go to the last column, those outside it nowhere; columns
  // that no reading falls in are empty.
  const std::vector<TColumn> five = Reduce(times, values, 2, 9, 5);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[0].First, 7);
  EXPECT_EQ(five[0].Last, 1);
  EXPECT_EQ(five[4].Last, 4);
  EXPECT_EQ(five[4].Maximum, 4);
  // Times 0 and 10 over 0..10 in five columns: the reading at 0 falls in column 0, the one at
  // exactly 10 in column 4, and columns 1 to 3 get none.
  const std::vector<TColumn> sparse = Reduce({0, 10}, {1, 2}, 0, 10, 5);
  EXPECT_FALSE(sparse[0].Empty);
  EXPECT_TRUE(sparse[1].Empty && sparse[2].Empty && sparse[3].Empty);
  EXPECT_EQ(sparse[4].First, 2);
}

// A reference walks the readings in order, giving each to the column whose upper edge (column + 1)
// * perColumn it lies below, with the last column taking the rest including the end; the reduction
// must agree with it column by column.
TEST(DriftPlot, ColumnsOfManyReadingsMatchEachColumnsOwnExtremes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-20, 20);
  std::vector<double> times;
  std::vector<double> values;
  for (int index = 0; index < 100000; ++index) {
    times.push_back(index * 0.1);
    values.push_back(noise(random) + index * 1e-3);
  }
  const int columns = 37;
  const std::vector<TColumn> reduced = Reduce(times, values, 0, times.back(), columns);
  const double perColumn = times.back() / columns;
  size_t next = 0;
  for (int column = 0; column < columns; ++column) {
    const size_t first = next;
    while (next < times.size() &&
           (column == columns - 1 || times[next] < (column + 1) * perColumn)) {
      ++next;
    }
    // Each of the 37 columns must hold at least one of the 100000 readings, so no column is
    // compared as empty.
    ASSERT_LT(first, next);
    EXPECT_EQ(reduced[column].First, values[first]);
    EXPECT_EQ(reduced[column].Last, values[next - 1]);
    EXPECT_EQ(reduced[column].Minimum,
              *std::min_element(values.begin() + first, values.begin() + next));
    EXPECT_EQ(reduced[column].Maximum,
              *std::max_element(values.begin() + first, values.begin() + next));
  }
  // Every reading has been assigned to some column.
  EXPECT_EQ(next, times.size());
}

// Three readings 30 s apart give offsets 0, 20, 10 from the first; a twentieth of the range 20 is
// 1, so the offsets span -1..21. X(30, 400) is 200, half the 60 s span, and Y puts HighOffset at 0
// and LowOffset at the full height, so y grows downwards.
TEST(DriftPlot, PlotOfASeries) {
  TReadingSeries series;
  const TClock::time_point start{};
  for (const char* reading : {"7030010", "7030030", "7030020"}) {
    series.Add(reading, start + series.Count() * std::chrono::seconds(30));
  }
  const TDriftPlot plot = PlanDriftPlot(series, 400, 200, 40);
  EXPECT_EQ(plot.FromSeconds, 0);
  EXPECT_EQ(plot.ToSeconds, 60);
  // Offsets 0 to 20, a twentieth of the range free on either side.
  EXPECT_EQ(plot.LowOffset, -1);
  EXPECT_EQ(plot.HighOffset, 21);
  EXPECT_EQ(plot.X(30, 400), 200);
  EXPECT_EQ(plot.Y(21, 200), 0);
  EXPECT_EQ(plot.Y(-1, 200), 200);
  EXPECT_EQ(plot.Columns.size(), 400u);
  EXPECT_EQ(plot.Time.Unit, std::string("s"));
  EXPECT_EQ(plot.OffsetTicks.Values, (std::vector<double>{0, 5, 10, 15, 20}));

  // A flat line: one unit of the last digit either side.
  TReadingSeries flat;
  flat.Add("7030.01", start);
  const TDriftPlot flatPlot = PlanDriftPlot(flat, 100, 100, 40);
  EXPECT_DOUBLE_EQ(flatPlot.LowOffset, -0.01);
  EXPECT_DOUBLE_EQ(flatPlot.HighOffset, 0.01);
  EXPECT_EQ(flatPlot.ToSeconds, 1);
}

// Readings the display takes whole but a plot of doubles finds hard: many decimals, hundreds of
// digits, a flat line that the last digit's unit cannot widen.
TEST(DriftPlot, ExtremeSeriesGetReadableLabelsAndATraceInThePlot) {
  // For each series the range must stay non-empty, every trace segment must lie between 0 and the
  // plot's height, and the offset labels must read as signed numbers.
  const struct {
    const char* Name;
    std::string First;
    std::string Then;
    size_t ThenCount;
  } cases[] = {
      {"flat, 70 decimals", "7030000." + std::string(70, '0'), "", 0},
      {"70 decimals, the last apart", "0." + std::string(69, '0') + "1",
       "0." + std::string(69, '0') + "2", 1},
      {"256 digits", "1" + std::string(255, '0'), "2" + std::string(255, '0'), 1},
      // The reference let go with the oldest readings: a flat line at offset 1, whose ends a
      // unit of the 20th decimal does not move apart.
      {"flat off the reference", "7030000", "7030001." + std::string(20, '0'),
       TReadingSeries::kCapacity},
  };
  const int width = 400;
  const int height = 300;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    TReadingSeries series;
    const TClock::time_point start{};
    series.Add(testCase.First, start);
    for (size_t reading = 1; reading <= testCase.ThenCount; ++reading) {
      series.Add(testCase.Then, start + reading * std::chrono::milliseconds(100));
    }
    const TDriftPlot plot = PlanDriftPlot(series, width, height, 30);
    EXPECT_LT(plot.LowOffset, plot.HighOffset);
    const std::vector<TSegment> segments = TraceSegments(plot, height);
    ASSERT_FALSE(segments.empty());
    const auto inThePlot = [&](const TSegment& Segment) {
      return Segment.FromY >= 0 && Segment.FromY <= height && Segment.ToY >= 0 &&
             Segment.ToY <= height;
    };
    EXPECT_TRUE(std::all_of(segments.begin(), segments.end(), inThePlot))
        << "from " << segments[0].FromY << " to " << segments[0].ToY;
    // At least two ticks, each label at most 24 characters, and no two neighbours with the same
    // text, so ticks stay distinguishable even when the label's decimals run out.
    ASSERT_GE(plot.OffsetTicks.Values.size(), 2u);
    std::string previous;
    for (const double tick : plot.OffsetTicks.Values) {
      const std::string label = TickLabel(tick, plot.OffsetTicks.Decimals, true);
      EXPECT_TRUE(IsSignedNumber(label)) << label;
      EXPECT_LE(label.size(), 24u) << label;
      EXPECT_NE(label, previous);
      previous = label;
    }
  }
}

// Over 0..4 s in four columns, column 0 holds 100 and 110 (offsets 0 and 10), column 3 holds 90
// (offset -10); segments are drawn at column centres, so x 0.5 and 3.5.
TEST(DriftPlot, TraceJoinsTheColumnsThatHaveReadings) {
  TReadingSeries series;
  const TClock::time_point start{};
  // Two readings in the first of four columns, none in the two between, one in the last.
  series.Add("100", start);
  series.Add("110", start + std::chrono::milliseconds(100));
  series.Add("90", start + std::chrono::seconds(4));
  const TDriftPlot plot = PlanDriftPlot(series, 4, 100, 10);
  const std::vector<TSegment> segments = TraceSegments(plot, 100);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].FromX, 0.5);
  EXPECT_EQ(segments[0].FromY, plot.Y(0, 100));
  EXPECT_EQ(segments[0].ToY, plot.Y(10, 100));
  // From the first column's last reading to the last column's first.
  EXPECT_EQ(segments[1].FromX, 0.5);
  EXPECT_EQ(segments[1].FromY, plot.Y(10, 100));
  EXPECT_EQ(segments[1].ToX, 3.5);
  EXPECT_EQ(segments[1].ToY, plot.Y(-10, 100));
  // The last column has one reading, so its own segment has no height.
  EXPECT_EQ(segments[2].FromY, segments[2].ToY);
  // The widest label has three characters, such as "+10" or "-10".
  EXPECT_EQ(WidestOffsetLabel(plot).size(), 3u);
}

// With no readings the title says so; after four numbers and "x" the title counts 4 readings, the
// first reading becomes the reference, and "x" is counted under "Not numbers".
TEST(DriftPlot, FiguresTextAndTitles) {
  TReadingSeries series;
  EXPECT_EQ(ChartTitle(series), "Drift chart: no readings yet");
  const TClock::time_point start{};
  for (const char* reading : {"7030.010", "7030.030", "7030.020", "7030.050", "x"}) {
    series.Add(reading, start + series.Count() * std::chrono::seconds(30));
  }
  const TDriftFigures figures = FiguresOf(series);
  EXPECT_EQ(ChartTitle(series), "Drift chart: 4 readings from 7030.010");
  EXPECT_EQ(PlotTitle(series, "12:00:00"),
            "Offset in Hz from 7030.010 Hz, the first reading, at 12:00:00");
  const std::string text = FiguresText(series, figures);
  for (const char* line :
       {"Readings       4\n", "Last           7030.050\n", "Minimum        7030.010\n",
        "Peak to peak   0.040\n", "Not numbers    1\n", "In Hz, the counter's units:\n",
        "Allan deviation (Hz)\n  tau (s)      sigma        \u00b1 sigma/mean\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  EXPECT_NE(text.find("Drift          +"), std::string::npos) << text;
  // No "Let go" line appears for this short series.
  EXPECT_EQ(text.find("Let go"), std::string::npos);
  // The least-squares line through the mean at the mean time.
  EXPECT_DOUBLE_EQ(DriftLineOffset(series, figures, figures.MeanSeconds),
                   figures.Mean - series.Reference());
  // kNone prints as "-", and the signed form adds "+" to positive values.
  EXPECT_EQ(FigureText(TDriftFigures::kNone, 2), "-");
  EXPECT_EQ(FigureText(-0.5, 2, true), "-0.50");
  EXPECT_EQ(FigureText(0.5, 1, true), "+0.5");
}

// The choice of deviation goes round the three; each shows its own points in the plot and in
// the table, under its own name.
TEST(DriftPlot, EachDeviationInThePlotAndTheTable) {
  TReadingSeries series;
  const TClock::time_point start{};
  // (reading * reading) % 7 adds a repeating wiggle to a drift of 3 a reading, enough that the
  // three deviations differ, as the last two checks confirm.
  for (int reading = 0; reading < 40; ++reading) {
    series.Add(std::to_string(7030000 + reading * 3 + reading * reading % 7),
               start + reading * std::chrono::seconds(1));
  }
  const TDriftFigures figures = FiguresOf(series);
  const struct {
    TDeviationKind Kind;
    const std::vector<TAllanPoint>& Points;
    const char* Heading;
    const char* Title;
    const char* Empty;
    TDeviationKind Next;
  } cases[] = {
      {TDeviationKind::Allan, figures.Allan, "\nAllan deviation (Hz)\n",
       "Allan deviation (Hz) against tau (s)", "Allan deviation: needs three readings that differ",
       TDeviationKind::Hadamard},
      {TDeviationKind::Hadamard, figures.Hadamard, "\nHadamard deviation (Hz)\n",
       "Hadamard (Hz) against tau (s)",
       "Hadamard deviation: needs three readings off a straight line",
       TDeviationKind::ModifiedAllan},
      {TDeviationKind::ModifiedAllan, figures.ModifiedAllan, "\nModified Allan deviation (Hz)\n",
       "Modified Allan (Hz) against tau (s)",
       "Modified Allan deviation: needs three readings that differ", TDeviationKind::Allan},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Heading);
    // Addresses are compared, so DeviationPoints must return the vector held in figures itself.
    ASSERT_EQ(&DeviationPoints(figures, testCase.Kind), &testCase.Points);
    EXPECT_EQ(NextDeviation(testCase.Kind), testCase.Next);
    EXPECT_EQ(DeviationPlotTitle(testCase.Kind), testCase.Title);
    EXPECT_EQ(DeviationPlotEmptyText(testCase.Kind), testCase.Empty);
    EXPECT_EQ(DeviationPlotHint(testCase.Kind), "A click shows: " + DeviationName(testCase.Next));
    const std::string text =
        FiguresText(series, figures, std::numeric_limits<size_t>::max(), testCase.Kind);
    EXPECT_NE(text.find(testCase.Heading), std::string::npos) << text;
    // The table's last row is the longest tau of that deviation.
    const TAllanPoint& longest = testCase.Points.back();
    char row[96];
    // The row's format fixes each column's width: tau %9.4g, sigma %10.4g, error %8.2g, fractional
    // %10.2e; the text must end with the longest tau's row.
    std::snprintf(row, sizeof row, "%9.4g %10.4g %8.2g %10.2e\n", longest.TauSeconds,
                  longest.Deviation, longest.Error, longest.Fractional);
    EXPECT_EQ(text.substr(text.size() - std::string(row).size()), row) << text;
    // rfind locates the newline before the final one; subtracting two more drops both newlines,
    // leaving the last row's length, which must fit kFiguresTextColumns.
    EXPECT_LE(text.size() - text.rfind('\n', text.size() - 2) - 2,
              static_cast<size_t>(kFiguresTextColumns));
  }
  // The three differ on this series, so the table shows the one chosen.
  EXPECT_NE(figures.Allan.back().Deviation, figures.Hadamard.back().Deviation);
  EXPECT_NE(figures.Allan.back().Deviation, figures.ModifiedAllan.back().Deviation);
}

// The axis spans whole decades around the values: 0.5..20 gives -1..2. A single value still gets
// one decade (1 and 3 both give 0..1).
TEST(DriftPlot, LogAxes) {
  const struct {
    double Low, High;
    int First, Last;
  } cases[] = {
      {0.5, 20, -1, 2}, {1, 1, 0, 1}, {3, 3, 0, 1}, {1.5e-9, 2e-7, -9, -6}, {12, 900, 1, 3},
  };
  for (const auto& testCase : cases) {
    const TLogAxis axis = LogAxisFor(testCase.Low, testCase.High);
    EXPECT_EQ(axis.FirstDecade, testCase.First) << testCase.Low;
    EXPECT_EQ(axis.LastDecade, testCase.Last) << testCase.High;
  }
  const TLogAxis axis{-1, 2};
  EXPECT_DOUBLE_EQ(axis.Fraction(0.1), 0);
  // Fraction is the position of the value's log10 between the decades: log10 1 is 0, one third of
  // the way from -1 to 2.
  EXPECT_DOUBLE_EQ(axis.Fraction(1), 1.0 / 3);
  EXPECT_DOUBLE_EQ(axis.Fraction(100), 1);

  // Decades from 0.01 to 1000 are written out; smaller and larger ones use exponent form, which
  // keeps "1e-3" and "1e4" short.
  const struct {
    int Decade;
    const char* Label;
  } labels[] = {{-3, "1e-3"}, {-2, "0.01"}, {0, "1"}, {3, "1000"}, {4, "1e4"}};
  for (const auto& label : labels) {
    EXPECT_EQ(DecadeLabel(label.Decade), label.Label);
  }
}

TEST(DriftPlot, AllanPlotLeavesOutWhatALogScaleCannotShow) {
  // The point with deviation 0 cannot sit on a log scale and is dropped; taus 0.5..5 give decades
  // -1..1, deviations 0.05..2 give -2..1.
  const std::vector<TAllanPoint> allan = {
      {1, 0.5, 2.0, 3e-7}, {2, 1, 0, 0}, {5, 2.5, 0.4, 6e-8}, {10, 5, 0.05, 7e-9}};
  const TAllanPlot plot = PlanAllanPlot(allan);
  ASSERT_EQ(plot.Points.size(), 3u);
  EXPECT_EQ(plot.Points[1].Factor, 5u);
  EXPECT_EQ(plot.Tau.FirstDecade, -1);
  EXPECT_EQ(plot.Tau.LastDecade, 1);
  EXPECT_EQ(plot.Deviation.FirstDecade, -2);
  EXPECT_EQ(plot.Deviation.LastDecade, 1);
  // A series whose only point has zero deviation leaves the plot nothing to show.
  EXPECT_TRUE(PlanAllanPlot({{1, 1, 0, 0}}).Points.empty());
}

}  // namespace
