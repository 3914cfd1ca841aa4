/*
 * Turns a chart window's size and a text-measuring function into pixel boxes for its parts, so
 * that the windows only draw. A plot's frame keeps margins sized from the measured label width and
 * line height, and the boxes for its title, tick labels and axis name are placed around that
 * frame. LayOutDriftPlot plans the drift plot twice when the real offset labels change the frame's
 * width. LayOutChart splits the client area into drift plot, figures text, Allan plot and buttons.
 * PlaceBeside chooses where a chart window opens next to the panel, and the last functions build
 * local times and the names and clock text formatted from them.
 */
#include "ChartLayout.h"

#include <algorithm>

namespace {

// Each box's height comes from this one measurement, so a change of font reaches every box through
// Measure.
int LineHeight(const TMeasureText& Measure) {
  return Measure("0").Height;
}

}  // namespace

TBox PlotArea(const TBox& Bounds, const std::string& WidestLabel, const TMeasureText& Measure) {
  const int line = LineHeight(Measure);
  return {Bounds.Left + Measure(WidestLabel).Width + 8, Bounds.Top + line + 8, Bounds.Right - 12,
          Bounds.Bottom - (2 * line + 6)};
}

TBox TitleBox(const TBox& Bounds, const TBox& Area, const TMeasureText& Measure) {
  // The box ends at line + 6, two pixels above the frame's top at line + 8.
  return {Area.Left, Bounds.Top + 2, Area.Right, Bounds.Top + LineHeight(Measure) + 6};
}

TBox LabelLeftOf(const TBox& Bounds, const TBox& Area, int Y, const TMeasureText& Measure) {
  const int line = LineHeight(Measure);
  // With a line of 14 and Y at 100 the box runs from 93 to 107, ending 4 pixels left of the frame.
  return {Bounds.Left, Y - line / 2, Area.Left - 4, Y - line / 2 + line};
}

TBox LabelBelow(const TBox& Area, int X, const std::string& Text, const TMeasureText& Measure) {
  // A space either side, and as far left of X as right of it, so that the text's middle is X
  // whatever its width.
  const int half = (Measure(" " + Text + " ").Width + 1) / 2;
  const int top = Area.Bottom + 2;
  return {X - half, top, X + half, top + LineHeight(Measure)};
}

TBox AxisNameBox(const TBox& Area, const TMeasureText& Measure) {
  const int line = LineHeight(Measure);
  // The second line below the frame, under the tick labels that run from Area.Bottom + 2 to
  // Area.Bottom + 2 + line.
  return {Area.Left, Area.Bottom + 2 + line, Area.Right, Area.Bottom + 2 + 2 * line};
}

TDriftPlotLayout LayOutDriftPlot(const TReadingSeries& Series, const TBox& Bounds,
                                 const TMeasureText& Measure) {
  const int tickSpacing = 2 * LineHeight(Measure);
  // The widest offset label is that of the range's ends; a first guess of the area gives the
  // ticks, and with them the room the labels need.
  TDriftPlotLayout layout;
  // The first guess uses "+00000" for the labels' width.
  layout.Area = PlotArea(Bounds, "+00000", Measure);
  layout.Plot = PlanDriftPlot(Series, layout.Area.Width(), layout.Area.Height(), tickSpacing);
  const TBox fitted = PlotArea(Bounds, WidestOffsetLabel(layout.Plot), Measure);
  // Only the frame's left edge depends on the label width, so the plan is redone only when that
  // edge moves.
  if (fitted.Left != layout.Area.Left) {
    layout.Area = fitted;
    layout.Plot = PlanDriftPlot(Series, layout.Area.Width(), layout.Area.Height(), tickSpacing);
  }
  return layout;
}

TBox AllanPlotArea(const TBox& Bounds, const TMeasureText& Measure) {
  return PlotArea(Bounds, "0.001", Measure);
}

namespace {

constexpr int kLeastFiguresLines = 12;

// The figures' column: the top and bottom it shares between the text and the Allan plot.
struct TColumnSpan {
  int Top;
  int Bottom;
};
TColumnSpan FiguresColumn(const TBox& Client, const TChartMetrics& Metrics) {
  const int buttonsTop = Client.Bottom - Metrics.Margin - Metrics.ButtonHeight;
  return {Client.Top + Metrics.Margin, buttonsTop - Metrics.Margin};
}

}  // namespace

int FiguresLinesRoom(const TBox& Client, const TChartMetrics& Metrics) {
  const TColumnSpan column = FiguresColumn(Client, Metrics);
  // A column 500 high, an Allan minimum of 170 and a margin of 8 leave 322 pixels, which is 20
  // lines of 16; a LineHeight of 0 divides by 1.
  const int room = column.Bottom - column.Top - Metrics.MinimumAllanHeight - Metrics.Margin;
  return std::max(0, room / std::max(1, Metrics.LineHeight));
}

TChartPanes LayOutChart(const TBox& Client, const TChartMetrics& Metrics, int FiguresLines) {
  const TColumnSpan column = FiguresColumn(Client, Metrics);
  // Clamping keeps the Allan plot at its minimum height, and a negative count gives no text at
  // all.
  const int lines = std::clamp(FiguresLines, 0, FiguresLinesRoom(Client, Metrics));
  const int figuresLeft = Client.Right - Metrics.Margin - Metrics.FiguresWidth;
  const int figuresBottom = column.Top + lines * Metrics.LineHeight;
  TChartPanes panes;
  panes.ButtonsTop = column.Bottom + Metrics.Margin;
  panes.Plot = {Client.Left + Metrics.Margin, column.Top, figuresLeft - Metrics.Margin,
                column.Bottom};
  panes.Figures = {figuresLeft, column.Top, Client.Right - Metrics.Margin, figuresBottom};
  panes.Allan = {figuresLeft, figuresBottom + Metrics.Margin, Client.Right - Metrics.Margin,
                 column.Bottom};
  return panes;
}

TTextSize MinimumChartSize(const TChartMetrics& Metrics) {
  // With the defaults and lines of 16, twelve lines need 12 × 16 + 8 + 170 = 370, more than 220,
  // so the height is 3 × 8 + 26 + 370 = 420.
  const int column =
      std::max(Metrics.MinimumPlotHeight, kLeastFiguresLines * Metrics.LineHeight + Metrics.Margin +
                                              Metrics.MinimumAllanHeight);
  return {3 * Metrics.Margin + Metrics.MinimumPlotWidth + Metrics.FiguresWidth,
          3 * Metrics.Margin + Metrics.ButtonHeight + column};
}

namespace {

long long OverlapArea(const TBox& First, const TBox& Second) {
  // Computed in long long so that the product of two large sides cannot overflow int; edges that
  // do not cross give 0.
  const long long width = std::min(First.Right, Second.Right) - std::max(First.Left, Second.Left);
  const long long height = std::min(First.Bottom, Second.Bottom) - std::max(First.Top, Second.Top);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

TBox PlaceBeside(const TBox& WorkArea, const TBox& Panel, TTextSize Size) {
  const int width = std::min(Size.Width, WorkArea.Width());
  const int height = std::min(Size.Height, WorkArea.Height());
  const auto inWorkArea = [&](int Left, int Top) {
    // Width and height are capped at the work area's, so the clamp's lower bound never exceeds its
    // upper.
    const int left = std::clamp(Left, WorkArea.Left, WorkArea.Right - width);
    const int top = std::clamp(Top, WorkArea.Top, WorkArea.Bottom - height);
    return TBox{left, top, left + width, top + height};
  };
  const TBox places[] = {
      inWorkArea(Panel.Right, Panel.Top),
      inWorkArea(Panel.Left - width, Panel.Top),
      inWorkArea(Panel.Left, Panel.Bottom),
      inWorkArea(Panel.Left, Panel.Top - height),
  };
  const TBox* best = &places[0];
  for (const TBox& place : places) {
    // The strict comparison keeps the earlier of two equal places, so right of the panel wins a
    // tie.
    if (OverlapArea(place, Panel) < OverlapArea(*best, Panel)) {
      best = &place;
    }
  }
  return *best;
}

std::tm LocalTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  std::tm time{};
  time.tm_year = Year - 1900;
  time.tm_mon = Month - 1;
  time.tm_mday = Day;
  time.tm_hour = Hour;
  time.tm_min = Minute;
  time.tm_sec = Second;
  return time;
}

std::string ProposedFileName(const std::tm& Time) {
  char name[32];
  // strftime returns the characters written, which build the string; the name fills 21 of the 32.
  return {name, std::strftime(name, sizeof name, "drift-%Y%m%d-%H%M%S", &Time)};
}

std::string ClockTime(const std::tm& Time) {
  char text[16];
  return {text, std::strftime(text, sizeof text, "%H:%M:%S", &Time)};
}
