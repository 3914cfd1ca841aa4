/*
 * Decides, without any window toolkit, what the drift chart draws: tick steps and labels, readings
 * reduced to one column per pixel, the offset and time ranges, the decades of the log-log
 * deviation plot, and the figures panel and titles as text. PlanDriftPlot runs ReduceToColumns,
 * sets the offset range from the filled columns, then picks ticks through TimeAxisFor and
 * NiceTicks; TraceSegments and the plan's X and Y then turn the plan into pixels. PlanAllanPlot
 * does the same for deviation points through LogAxisFor. The kind of deviation picks its points
 * and texts from kDeviations by the enum's value, so that table must follow the enum's order.
 */
#include "DriftPlot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <system_error>

TTicks NiceTicks(double Low, double High, int MaxTicks) {
  TTicks ticks;
  // The step that would split the range into exactly MaxTicks parts; a MaxTicks below 1 counts as
  // 1.
  const double rough = (High - Low) / std::max(MaxTicks, 1);
  // The largest power of ten not above rough; e.g. Low 0, High 7 and MaxTicks 5 give rough 1.4 and
  // power 1.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // Used only when rough is above 5 times power, so that no multiple in the loop reaches it.
  ticks.Step = 10 * power;
  for (const double multiple : {1.0, 2.0, 5.0}) {
    // Takes the smallest of 1, 2 and 5 times power that is at least rough; for rough 1.4 that is
    // 2, giving ticks 0, 2, 4, 6.
    if (multiple * power >= rough) {
      ticks.Step = multiple * power;
      break;
    }
  }
  // A step of 0.05 has floor(log10) = -2 and so 2 decimals; steps of 1 or more need none.
  ticks.Decimals = std::max(0, -static_cast<int>(std::floor(std::log10(ticks.Step))));
  // Whole multiples, so that no error adds up from tick to tick; a tick a rounding error beyond
  // an end is still on the axis.
  const double slack = ticks.Step * 1e-9;
  for (double k = std::ceil((Low - slack) / ticks.Step); k * ticks.Step <= High + slack; ++k) {
    ticks.Values.push_back(k * ticks.Step);
  }
  return ticks;
}

std::string TickLabel(double Value, int Decimals, bool Signed) {
  Decimals = std::min(Decimals, kMostTickDecimals);
  const double scale = std::pow(10.0, Decimals);
  // Comparing at the shown precision makes a tiny negative such as -0.001 at 2 decimals print as
  // "0" and not as "-0.00".
  if (std::round(Value * scale) == 0) {
    return "0";
  }
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
  // Fixed notation fails only when the digits overrun the 64-byte buffer, e.g. 1e255, which has
  // 256 digits.
  if (result.ec != std::errc()) {
    // Fifteen digits tell neighbouring ticks apart and always fit.
    result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::general, 15);
  }
  std::string text(buffer, result.ptr);
  // The plus sign goes only on values above zero; negatives already carry their minus from
  // to_chars.
  return Signed && Value > 0 ? "+" + text : text;
}

TTimeAxis TimeAxisFor(double FromSeconds, double ToSeconds, int MaxTicks) {
  const double span = ToSeconds - FromSeconds;
  TTimeAxis axis{"s", 1, {}};
  // Beyond 10800 s the axis counts hours, beyond 180 s minutes; a 600 s span is therefore labelled
  // in minutes.
  if (span > 3 * 3600) {
    axis = {"h", 3600, {}};
  } else if (span > 3 * 60) {
    axis = {"min", 60, {}};
  }
  // The ticks are worked out in the chosen unit, so the steps of 1, 2 and 5 fall on whole minutes
  // or hours.
  axis.Ticks = NiceTicks(FromSeconds / axis.UnitSeconds, ToSeconds / axis.UnitSeconds, MaxTicks);
  return axis;
}

std::vector<TColumn> ReduceToColumns(const std::vector<double>& Times,
                                     const std::vector<double>& Values,
                                     const TBlockExtremes& Extremes, double FromSeconds,
                                     double ToSeconds, int Columns) {
  // A negative column count is taken as zero, and then there is nothing to fill.
  std::vector<TColumn> columns(static_cast<size_t>(std::max(Columns, 0)));
  if (columns.empty()) {
    return columns;
  }
  // Needs ToSeconds above FromSeconds; PlanDriftPlot keeps at least a second between them.
  const double perSecond = Columns / (ToSeconds - FromSeconds);
  // The column of a reading at Seconds; the last reading, at ToSeconds, belongs to the last.
  const auto columnOf = [&](double Seconds) {
    // E.g. From 0, To 10 and 5 columns give 0.5 columns a second; a reading at 10 s would be
    // column 5 and is kept in column 4.
    return std::min(static_cast<int>(std::floor((Seconds - FromSeconds) * perSecond)), Columns - 1);
  };
  // Only readings from FromSeconds to ToSeconds, both ends included, are placed.
  auto first = std::lower_bound(Times.begin(), Times.end(), FromSeconds);
  const auto end = std::upper_bound(first, Times.end(), ToSeconds);
  // A column's index never falls as time grows, so each partition_point splits off exactly the
  // readings of column at; a column with none stays Empty, and the loop stops once the readings
  // run out.
  for (int at = 0; at < Columns && first != end; ++at) {
    const auto next =
        std::partition_point(first, end, [&](double Seconds) { return columnOf(Seconds) <= at; });
    if (next != first) {
      const auto from = static_cast<size_t>(first - Times.begin());
      const auto to = static_cast<size_t>(next - Times.begin());
      // The extremes of Values over from up to but not including to, as Values[to - 1] is the
      // column's last reading.
      const TBlockExtremes::TExtremes extremes = Extremes.Of(Values, from, to);
      columns[static_cast<size_t>(at)] = {false, Values[from], Values[to - 1], extremes.Minimum,
                                          extremes.Maximum};
    }
    first = next;
  }
  return columns;
}

double TDriftPlot::X(double Seconds, int Width) const {
  // Linear in time: FromSeconds maps to 0 and ToSeconds to Width.
  return (Seconds - FromSeconds) / (ToSeconds - FromSeconds) * Width;
}

double TDriftPlot::Y(double Offset, int Height) const {
  // Inverted, so HighOffset sits at the top (0) and LowOffset at Height.
  return (HighOffset - Offset) / (HighOffset - LowOffset) * Height;
}

TDriftPlot PlanDriftPlot(const TReadingSeries& Series, int Width, int Height, int MinTickSpacing) {
  // With no readings the plot keeps its defaults: 0 to 1 s and offsets -1 to 1.
  TDriftPlot plot;
  if (!Series.Empty()) {
    plot.FromSeconds = Series.Times().front();
    // A single reading still gets a second of axis.
    plot.ToSeconds = std::max(Series.Times().back(), plot.FromSeconds + 1);
  }
  // One column per pixel of width.
  plot.Columns = ReduceToColumns(Series.Times(), Series.Offsets(), Series.OffsetExtremes(),
                                 plot.FromSeconds, plot.ToSeconds, Width);
  // The offset range is taken only from filled columns; until one is found, the defaults stand.
  bool any = false;
  for (const TColumn& column : plot.Columns) {
    if (!column.Empty) {
      plot.LowOffset = any ? std::min(plot.LowOffset, column.Minimum) : column.Minimum;
      plot.HighOffset = any ? std::max(plot.HighOffset, column.Maximum) : column.Maximum;
      any = true;
    }
  }
  // A flat line sits in the middle, a unit of the readings' last digit either side; otherwise
  // a twentieth of the range is left free above and below.
  const double unit = std::pow(10.0, -Series.Decimals());
  // E.g. offsets 0 to 2 get a margin of 0.1 and run from -0.1 to 2.1; a flat line with 3 decimals
  // gets 0.001 either side.
  const double margin =
      plot.HighOffset > plot.LowOffset ? (plot.HighOffset - plot.LowOffset) / 20 : unit;
  plot.LowOffset -= margin;
  plot.HighOffset += margin;
  // Narrower, the ticks would need more decimals than their labels show, or (a billionth of
  // the offsets' size) the ends would be one double and every point NaN.
  const double middle = (plot.LowOffset + plot.HighOffset) / 2;
  // The floor is 1e-10, or a billionth of the middle when that is more: 0.001 for offsets near
  // 1e6.
  const double narrowest =
      std::max(100 * std::pow(10.0, -kMostTickDecimals), std::abs(middle) * 1e-9);
  if (plot.HighOffset - plot.LowOffset < narrowest) {
    plot.LowOffset = middle - narrowest / 2;
    plot.HighOffset = middle + narrowest / 2;
  }
  // Time ticks get twice the spacing of offset ticks: a width of 800 with spacing 40 allows 10 of
  // them, and so does a height of 400.
  plot.Time =
      TimeAxisFor(plot.FromSeconds, plot.ToSeconds, std::max(1, Width / (2 * MinTickSpacing)));
  plot.OffsetTicks =
      NiceTicks(plot.LowOffset, plot.HighOffset, std::max(1, Height / MinTickSpacing));
  return plot;
}

double TLogAxis::Fraction(double Value) const {
  // E.g. decades -3 to 1 put 0.01 at (-2 + 3) / 4 = 0.25.
  return (std::log10(Value) - FirstDecade) / (LastDecade - FirstDecade);
}

TLogAxis LogAxisFor(double Low, double High) {
  // Outward to whole decades: 0.03 to 40 becomes 10^-2 to 10^2.
  TLogAxis axis{static_cast<int>(std::floor(std::log10(Low))),
                static_cast<int>(std::ceil(std::log10(High)))};
  // Low and High both 10 would give 1 to 1; the axis is widened to 1 to 2.
  axis.LastDecade = std::max(axis.LastDecade, axis.FirstDecade + 1);
  return axis;
}

std::string DecadeLabel(int Decade) {
  // Only decades -2 to 3 are written out; others use an exponent, such as "1e-5".
  if (Decade < -2 || Decade > 3) {
    return "1e" + std::to_string(Decade);
  }
  // A negative decade needs as many decimals as its size: -2 gives "0.01" with 2 decimals.
  return TickLabel(std::pow(10.0, Decade), std::max(0, -Decade), false);
}

TAllanPlot PlanAllanPlot(const std::vector<TAllanPoint>& Allan) {
  TAllanPlot plot;
  for (const TAllanPoint& point : Allan) {
    // Logarithms need values above zero, so zero or negative deviations and taus are left out.
    if (point.Deviation > 0 && point.TauSeconds > 0) {
      plot.Points.push_back(point);
    }
  }
  if (plot.Points.empty()) {
    return plot;
  }
  const auto [lowTau, highTau] = std::minmax_element(
      plot.Points.begin(), plot.Points.end(),
      [](const TAllanPoint& A, const TAllanPoint& B) { return A.TauSeconds < B.TauSeconds; });
  // Room for each point's interval, whose low end is above zero while Terms is two or more.
  double lowDeviation = plot.Points.front().Deviation;
  double highDeviation = lowDeviation;
  for (const TAllanPoint& point : plot.Points) {
    const double low = point.Deviation - point.Error;
    // Where the interval reaches zero or below, the point itself bounds the axis, as its low end
    // has no logarithm.
    lowDeviation = std::min(lowDeviation, low > 0 ? low : point.Deviation);
    highDeviation = std::max(highDeviation, point.Deviation + point.Error);
  }
  plot.Tau = LogAxisFor(lowTau->TauSeconds, highTau->TauSeconds);
  plot.Deviation = LogAxisFor(lowDeviation, highDeviation);
  return plot;
}

namespace {

struct TDeviationTexts {
  // A pointer to the member of TDriftFigures that holds this kind's points.
  std::vector<TAllanPoint> TDriftFigures::*Points;
  const char* Name;
  // The other two's full names leave no room for the axes' units in the plot's width.
  const char* PlotTitle;
  const char* EmptyPlot;
};

// In the order of TDeviationKind, which is the order the clicks go round.
constexpr TDeviationTexts kDeviations[] = {
    {&TDriftFigures::Allan, "Allan deviation", "Allan deviation (Hz) against tau (s)",
     ": needs three readings that differ"},
    // A steady drift has no Hadamard deviation.
    {&TDriftFigures::Hadamard, "Hadamard deviation", "Hadamard (Hz) against tau (s)",
     ": needs three readings off a straight line"},
    {&TDriftFigures::ModifiedAllan, "Modified Allan deviation",
     "Modified Allan (Hz) against tau (s)", ": needs three readings that differ"},
};

const TDeviationTexts& TextsOf(TDeviationKind Kind) {
  // Indexes by the enum's value, so kDeviations must list the kinds in enum order.
  return kDeviations[static_cast<size_t>(Kind)];
}

}  // namespace

TDeviationKind NextDeviation(TDeviationKind Kind) {
  // Wraps round: ModifiedAllan, index 2, gives (2 + 1) % 3 = 0, Allan.
  return static_cast<TDeviationKind>((static_cast<size_t>(Kind) + 1) % std::size(kDeviations));
}

const std::vector<TAllanPoint>& DeviationPoints(const TDriftFigures& Figures, TDeviationKind Kind) {
  // Applies the member pointer to Figures, returning a reference into it, not a copy.
  return Figures.*TextsOf(Kind).Points;
}

std::string DeviationName(TDeviationKind Kind) {
  return TextsOf(Kind).Name;
}

std::string DeviationPlotTitle(TDeviationKind Kind) {
  return TextsOf(Kind).PlotTitle;
}

std::string DeviationPlotEmptyText(TDeviationKind Kind) {
  // E.g. "Allan deviation: needs three readings that differ".
  return DeviationName(Kind) + TextsOf(Kind).EmptyPlot;
}

std::string DeviationPlotHint(TDeviationKind Kind) {
  return "A click shows: " + DeviationName(NextDeviation(Kind));
}

std::vector<TSegment> TraceSegments(const TDriftPlot& Plot, int Height) {
  std::vector<TSegment> segments;
  // A column gives at most two segments: its join to the one before and its own vertical line.
  segments.reserve(2 * Plot.Columns.size());
  const TColumn* previous = nullptr;
  double previousX = 0;
  for (size_t index = 0; index < Plot.Columns.size(); ++index) {
    const TColumn& column = Plot.Columns[index];
    // Empty columns are skipped, so a join runs across a gap straight from the last filled column.
    if (column.Empty) {
      continue;
    }
    // The middle of pixel column index.
    const double x = static_cast<double>(index) + 0.5;
    if (previous != nullptr) {
      segments.push_back(
          {previousX, Plot.Y(previous->Last, Height), x, Plot.Y(column.First, Height)});
    }
    // A column with a single reading gives a segment of zero length.
    segments.push_back({x, Plot.Y(column.Minimum, Height), x, Plot.Y(column.Maximum, Height)});
    previous = &column;
    previousX = x;
  }
  return segments;
}

double DriftLineOffset(const TReadingSeries& Series, const TDriftFigures& Figures, double Seconds) {
  // Mean is in readings, so the reference is subtracted to get an offset; the slope is per minute,
  // so divided by 60 per second. E.g. mean 10000000.5, reference 10000000, drift 0.6/min and 30 s
  // after MeanSeconds give 0.5 + 0.3 = 0.8.
  return Figures.Mean - Series.Reference() +
         Figures.DriftPerMinute / 60 * (Seconds - Figures.MeanSeconds);
}

std::string WidestOffsetLabel(const TDriftPlot& Plot) {
  std::string widest;
  for (const double tick : Plot.OffsetTicks.Values) {
    std::string label = TickLabel(tick, Plot.OffsetTicks.Decimals, true);
    // Longest by characters, with the same sign and decimals as the drawn labels; on a tie the
    // first stays.
    widest = label.size() > widest.size() ? std::move(label) : widest;
  }
  return widest;
}

namespace {

template <typename... TArguments>
std::string Formatted(const char* Format, TArguments... Arguments) {
  char buffer[128];
  // snprintf returns the length it would have written, which may exceed the buffer, or a negative
  // on error; the clamp keeps the string to what is in the buffer.
  const int size = std::snprintf(buffer, sizeof buffer, Format, Arguments...);
  return {buffer, static_cast<size_t>(std::clamp(size, 0, static_cast<int>(sizeof buffer) - 1))};
}

}  // namespace

std::string FigureText(double Value, int Decimals, bool Signed) {
  if (std::isnan(Value)) {
    return "-";
  }
  // %.*f takes Decimals as its precision argument ahead of the value.
  return Formatted(Signed && Value > 0 ? "+%.*f" : "%.*f", Decimals, Value);
}

std::string FiguresText(const TReadingSeries& Series, const TDriftFigures& Figures,
                        size_t MostLines, TDeviationKind Kind, const std::string& Notes) {
  const int decimals = Series.Decimals();
  // Averages are finer than a single reading.
  const int fine = decimals + 2;
  std::string text = "Readings       " + std::to_string(Figures.Count) +
                     "\nIn Hz, the counter's units:" + "\nLast           " +
                     FigureText(Figures.Last, decimals) + "\nMean           " +
                     FigureText(Figures.Mean, fine) + "\nMinimum        " +
                     FigureText(Figures.Minimum, decimals) + "\nMaximum        " +
                     FigureText(Figures.Maximum, decimals) + "\nPeak to peak   " +
                     FigureText(Figures.PeakToPeak, decimals) + "\nStd deviation  " +
                     FigureText(Figures.StandardDeviation, fine) + "\nDrift          " +
                     FigureText(Figures.DriftPerMinute, fine, true) + " \u00b1" +
                     FigureText(Figures.DriftErrorPerMinute, fine) + " /min\n               " +
                     FigureText(Figures.DriftPerHour, fine, true) + " \u00b1" +
                     FigureText(Figures.DriftErrorPerHour, fine) + " /hour\nOther scale    " +
                     std::to_string(Series.OtherScaleCount()) + "\nNot numbers    " +
                     std::to_string(Series.NotANumberCount()) + "\n";
  if (Series.DroppedCount() > 0) {
    text += "Let go         " + std::to_string(Series.DroppedCount()) + " (chart full)\n";
  }
  text += Notes;
  text += '\n';
  text += DeviationName(Kind);
  text += " (Hz)\n  tau (s)      sigma        \u00b1 sigma/mean\n";
  // Where the room ends, the table keeps its longest taus: the plot shows the others.
  const std::vector<TAllanPoint>& points = DeviationPoints(Figures, Kind);
  // Lines already used above the table, counted so that the table can fit within MostLines.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  const size_t rows = MostLines > lines ? MostLines - lines : 0;
  // E.g. MostLines 30 with 22 lines used leaves 8 rows; of 12 points, rows 4 to 11 are shown. With
  // no room left, no row is shown.
  const size_t first = points.size() > rows ? points.size() - rows : 0;
  for (size_t row = first; row < points.size(); ++row) {
    const TAllanPoint& point = points[row];
    text += Formatted("%9.4g %10.4g %8.2g %10.2e\n", point.TauSeconds, point.Deviation, point.Error,
                      point.Fractional);
  }
  return text;
}

std::string ChartTitle(const TReadingSeries& Series, const std::string& FileName) {
  // An empty FileName gives the plain "Drift chart".
  const std::string chart = FileName.empty() ? "Drift chart" : "Drift chart of " + FileName;
  return Series.Empty() ? chart + ": no readings yet"
                        : chart + ": " + std::to_string(Series.Count()) + " readings from " +
                              FigureText(Series.Reference(), Series.Decimals());
}

std::string PlotTitle(const TReadingSeries& Series, const std::string& StartTime) {
  return "Offset in Hz from " + FigureText(Series.Reference(), Series.Decimals()) +
         " Hz, the first reading, at " + StartTime;
}
