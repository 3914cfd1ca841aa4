// What the drift chart draws, decided without a toolkit: the axes and their ticks, the readings
// reduced to one line per pixel column, and the scales of the log-log Allan plot. A window
// only turns these into lines and text.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "DriftFigures.h"
#include "ReadingSeries.h"

// Ticks at whole multiples of a step of 1, 2 or 5 times a power of ten.
struct TTicks {
  double Step = 1;
  std::vector<double> Values;
  // Enough decimals to tell two neighbouring ticks apart.
  int Decimals = 0;
};
// At most MaxTicks ticks (at least one) between Low and High, High above Low.
TTicks NiceTicks(double Low, double High, int MaxTicks);
// A tick label shows at most this many decimals; no plot is so narrow that fifty ticks need more.
constexpr int kMostTickDecimals = 12;
// Value with Decimals decimals (at most kMostTickDecimals); with Signed a plus sign before a
// positive value. A value that rounds to zero is "0"; one too large to write out, such as 10^255,
// is written with an exponent.
std::string TickLabel(double Value, int Decimals, bool Signed);

// The time axis counts from the series' first reading in seconds, minutes or hours as the span
// grows: up to 3 minutes in seconds, up to 3 hours in minutes, beyond in hours.
struct TTimeAxis {
  const char* Unit;
  double UnitSeconds;
  // In Unit.
  TTicks Ticks;
};
TTimeAxis TimeAxisFor(double FromSeconds, double ToSeconds, int MaxTicks);

// The readings that fall in one pixel column: drawn as a line from the lowest to the highest,
// joined to the neighbouring columns by their first and last readings.
struct TColumn {
  bool Empty = true;
  double First = 0;
  double Last = 0;
  double Minimum = 0;
  double Maximum = 0;
};
// Readings (Times ascending) from FromSeconds to ToSeconds, in Columns columns of equal time.
// Extremes are those of Values: each column costs a search and a look at its runs of readings,
// so the work follows the number of columns more than the number of readings.
std::vector<TColumn> ReduceToColumns(const std::vector<double>& Times,
                                     const std::vector<double>& Values,
                                     const TBlockExtremes& Extremes, double FromSeconds,
                                     double ToSeconds, int Columns);

// The main plot of a series in a plot area of Width x Height pixels: offsets from the reference
// against time.
struct TDriftPlot {
  double FromSeconds = 0;
  double ToSeconds = 1;
  double LowOffset = -1;
  double HighOffset = 1;
  TTimeAxis Time{};
  TTicks OffsetTicks;
  std::vector<TColumn> Columns;

  // Pixel positions in the plot area, 0 at its left and its top.
  double X(double Seconds, int Width) const;
  double Y(double Offset, int Height) const;
};
// Ticks at least MinTickSpacing pixels apart.
TDriftPlot PlanDriftPlot(const TReadingSeries& Series, int Width, int Height, int MinTickSpacing);

// A logarithmic axis from 10^FirstDecade to 10^LastDecade, one tick per decade.
struct TLogAxis {
  int FirstDecade = 0;
  int LastDecade = 1;
  // Where Value lies, 0 at the first decade and 1 at the last.
  double Fraction(double Value) const;
};
// The whole decades around Low..High (both above zero), at least one decade wide.
TLogAxis LogAxisFor(double Low, double High);
// 10^Decade as text: "0.01" to "1000", beyond that "1e-5", "1e6".
std::string DecadeLabel(int Decade);

// The Allan plot: deviation against tau, both logarithmic. Points of deviation zero (a constant
// series) have no place on it and are left out.
struct TAllanPlot {
  TLogAxis Tau;
  TLogAxis Deviation;
  std::vector<TAllanPoint> Points;
};
TAllanPlot PlanAllanPlot(const std::vector<TAllanPoint>& Allan);

// The deviation the Allan plot and the figures' table show: Allan first, and a click on the
// plot takes the next, round and back to Allan.
enum class TDeviationKind { Allan, Hadamard, ModifiedAllan };
TDeviationKind NextDeviation(TDeviationKind Kind);
const std::vector<TAllanPoint>& DeviationPoints(const TDriftFigures& Figures, TDeviationKind Kind);
// "Allan deviation", "Hadamard deviation", "Modified Allan deviation".
std::string DeviationName(TDeviationKind Kind);
// The plot's title, and the text it shows while it has no point.
std::string DeviationPlotTitle(TDeviationKind Kind);
std::string DeviationPlotEmptyText(TDeviationKind Kind);
// What a click on the plot will show, for a tooltip.
std::string DeviationPlotHint(TDeviationKind Kind);

// The plot's trace in the plot area: each column from its lowest to its highest reading at the
// column's middle, joined to the column before by their last and first readings.
struct TSegment {
  double FromX;
  double FromY;
  double ToX;
  double ToY;
};
std::vector<TSegment> TraceSegments(const TDriftPlot& Plot, int Height);
// The least-squares line's offset at Seconds; NaN while there is no drift.
double DriftLineOffset(const TReadingSeries& Series, const TDriftFigures& Figures, double Seconds);
// The longest of the offset ticks' labels, which the plot area leaves room for.
std::string WidestOffsetLabel(const TDriftPlot& Plot);

// A figure with Decimals decimals, "-" for NaN; Signed adds a plus sign before a positive one.
std::string FigureText(double Value, int Decimals, bool Signed = false);
// The figures beside the plot, in lines for a fixed-width font; as wide as kFiguresTextColumns.
// The table is of the deviation Kind; beyond MostLines lines it leaves out its first rows.
// Notes, lines of the series' source (a file read back), come before the table.
constexpr int kFiguresTextColumns = 40;
std::string FiguresText(const TReadingSeries& Series, const TDriftFigures& Figures,
                        size_t MostLines = std::numeric_limits<size_t>::max(),
                        TDeviationKind Kind = TDeviationKind::Allan, const std::string& Notes = {});
// The chart window's title; FileName names the file a series was read from.
std::string ChartTitle(const TReadingSeries& Series, const std::string& FileName = {});
// The plot's title line; StartTime is the local time of the first reading.
std::string PlotTitle(const TReadingSeries& Series, const std::string& StartTime);
