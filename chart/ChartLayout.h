// Where a chart window puts the parts of its plots, in pixels, from text measured in the
// window's own font, and the names it proposes for saving: both windows lay out through these
// and only draw.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "DriftPlot.h"
#include "ReadingSeries.h"

// Pixels from Left to Right and from Top to Bottom; Right and Bottom lie just outside.
struct TBox {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

struct TTextSize {
  int Width = 0;
  int Height = 0;
};
// The size of Text in the font the window draws its plots with: its width, and a line's height.
using TMeasureText = std::function<TTextSize(const std::string& Text)>;

// A plot's frame in Bounds: room left of it for labels as wide as WidestLabel, below it for a
// line of tick labels and the axis's name, and above it for the title.
TBox PlotArea(const TBox& Bounds, const std::string& WidestLabel, const TMeasureText& Measure);
// The title's line above a plot's frame Area.
TBox TitleBox(const TBox& Bounds, const TBox& Area, const TMeasureText& Measure);
// A tick label left of Area at the height Y, drawn right-aligned and centred on Y.
TBox LabelLeftOf(const TBox& Bounds, const TBox& Area, int Y, const TMeasureText& Measure);
// A tick label below Area, centred under X and wide enough for Text.
TBox LabelBelow(const TBox& Area, int X, const std::string& Text, const TMeasureText& Measure);
// The axis's name, in the line under the tick labels below Area.
TBox AxisNameBox(const TBox& Area, const TMeasureText& Measure);

// The drift plot in Bounds: its frame leaves room for the widest offset label, and the plot is
// planned for that frame.
struct TDriftPlotLayout {
  TBox Area;
  TDriftPlot Plot;
};
TDriftPlotLayout LayOutDriftPlot(const TReadingSeries& Series, const TBox& Bounds,
                                 const TMeasureText& Measure);
// The Allan plot's frame in Bounds, with room for decade labels as wide as "0.001".
TBox AllanPlotArea(const TBox& Bounds, const TMeasureText& Measure);

// The sizes a chart window lays its parts out with, in its own pixels.
struct TChartMetrics {
  int Margin = 8;
  int ButtonHeight = 26;
  // The figures' column, as wide as its longest line can get.
  int FiguresWidth = 0;
  int LineHeight = 0;
  int MinimumPlotWidth = 320;
  int MinimumPlotHeight = 220;
  int MinimumAllanHeight = 170;
};
// The parts of a chart window's client area: the buttons' row at the bottom, the figures'
// column at the right with the figures' text above the Allan plot, the drift plot taking the
// rest. The text has the lines it needs up to what leaves the Allan plot its minimum height,
// and the Allan plot takes what is left, so that the window keeps its size whatever the series
// holds and a larger window gives the plots the room.
struct TChartPanes {
  TBox Plot;
  TBox Figures;
  TBox Allan;
  int ButtonsTop = 0;
};
// How many lines of figures the text's box has room for in Client.
int FiguresLinesRoom(const TBox& Client, const TChartMetrics& Metrics);
// With a text of FiguresLines lines, as many as FiguresLinesRoom or fewer.
TChartPanes LayOutChart(const TBox& Client, const TChartMetrics& Metrics, int FiguresLines);
// The smallest client area in which every part keeps its minimum and a dozen lines of figures
// show.
TTextSize MinimumChartSize(const TChartMetrics& Metrics);

// Where a chart window of Size (its frame) opens on a screen whose work area is WorkArea, beside
// the panel whose frame is Panel: right of it, left of it, below or above it, each moved into the
// work area, the first that covers the least of the panel (none where the screen has room). A
// chart larger than the work area is made as large as the work area.
TBox PlaceBeside(const TBox& WorkArea, const TBox& Panel, TTextSize Size);

// A local time as the windows read it, Month and Day counting from 1.
std::tm LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second);
// "drift-yyyyMMdd-HHmmss": the name proposed for saving at the local time Time, before the
// file's suffix.
std::string ProposedFileName(const std::tm& Time);
// "HH:mm:ss", as the plot's title gives the first reading's local time.
std::string ClockTime(const std::tm& Time);
