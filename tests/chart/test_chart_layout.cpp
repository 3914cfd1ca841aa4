// The layout both chart windows share, with a font measured by a stand-in: every character
// Scale times a 6 by 12 pixel cell, as a font at 96, 144 or 192 dpi would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChartLayout.h"

namespace {

using TClock = TReadingSeries::TClock;

TMeasureText CellFont(double Scale) {
  return [Scale](const std::string& Text) {
    return TTextSize{static_cast<int>(Text.size() * 6 * Scale), static_cast<int>(12 * Scale)};
  };
}

bool Inside(const TBox& Inner, const TBox& Outer) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

TReadingSeries SeriesOf(const std::vector<const char*>& Readings) {
  TReadingSeries series;
  const TClock::time_point start{};
  for (const char* reading : Readings) {
    series.Add(reading, start + series.Count() * std::chrono::seconds(7));
  }
  return series;
}

// Offset labels narrower than the first guess ("+20"), wider ("+0.025") and much wider
// ("+100000"), at three font sizes: the frame leaves each label its room, the plan is made
// for the frame, and the title, the labels and the axis's name stay in the bounds.
TEST(ChartLayout, TheWidestOffsetLabelFitsLeftOfThePlot) {
  const struct {
    const char* Name;
    std::vector<const char*> Readings;
  } cases[] = {
      {"offsets of two digits", {"7030000", "7030020", "7029990"}},
      {"three decimals", {"7030.000", "7030.025", "7030.010"}},
      {"offsets of six digits", {"7000000", "7100000", "7050000"}},
  };
  const TBox bounds{8, 8, 520, 420};
  for (const auto& testCase : cases) {
    const TReadingSeries series = SeriesOf(testCase.Readings);
    for (const double scale : {1.0, 1.5, 2.0}) {
      SCOPED_TRACE(std::string(testCase.Name) + " at " + std::to_string(scale));
      const TMeasureText measure = CellFont(scale);
      const TDriftPlotLayout layout = LayOutDriftPlot(series, bounds, measure);
      const TBox& area = layout.Area;
      ASSERT_TRUE(Inside(area, bounds));
      EXPECT_EQ(layout.Plot.Columns.size(), static_cast<size_t>(area.Width()));
      ASSERT_FALSE(layout.Plot.OffsetTicks.Values.empty());
      const std::string widest = WidestOffsetLabel(layout.Plot);
      // No wider than the widest label needs: a narrower label leaves the plot the room.
      EXPECT_EQ(LabelLeftOf(bounds, area, area.Top, measure).Width(), measure(widest).Width + 4);
      for (const double tick : layout.Plot.OffsetTicks.Values) {
        const int y = area.Top + static_cast<int>(layout.Plot.Y(tick, area.Height()));
        const TBox box = LabelLeftOf(bounds, area, y, measure);
        const std::string label = TickLabel(tick, layout.Plot.OffsetTicks.Decimals, true);
        EXPECT_GE(box.Width(), measure(label).Width) << label;
        EXPECT_LT(box.Right, area.Left);
        EXPECT_EQ(box.Height(), measure(label).Height);
      }
      EXPECT_TRUE(Inside(TitleBox(bounds, area, measure), bounds));
      EXPECT_LT(TitleBox(bounds, area, measure).Bottom, area.Top);
      const TBox name = AxisNameBox(area, measure);
      EXPECT_TRUE(Inside(name, bounds));
      EXPECT_GE(name.Top, LabelBelow(area, area.Left, "0", measure).Bottom);
    }
  }
}

// The labels under a plot are as wide as their text in the font at hand, and centred on their
// tick; fixed boxes of 80 or 60 pixels cut "16650" or "1e-10" once the font is large enough.
TEST(ChartLayout, LabelsBelowAPlotHoldTheirTextAtEveryFontSize) {
  const TBox area{60, 30, 460, 330};
  for (const std::string label : {"0", "2.5", "150", "16650", "0.01", "1000", "1e-10"}) {
    for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(label + " at " + std::to_string(scale));
      const TMeasureText measure = CellFont(scale);
      for (const int x : {area.Left, 201, area.Right}) {
        const TBox box = LabelBelow(area, x, label, measure);
        EXPECT_GE(box.Width(), measure(label).Width);
        EXPECT_EQ(box.Left + box.Right, 2 * x);
        EXPECT_GT(box.Top, area.Bottom);
        EXPECT_EQ(box.Height(), measure(label).Height);
      }
    }
  }
}

// The Allan plot leaves room for its decade labels up to "0.001" at every font size.
TEST(ChartLayout, AllanPlotLeavesRoomForItsDecadeLabels) {
  const TBox bounds{500, 300, 760, 470};
  for (const double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(scale);
    const TMeasureText measure = CellFont(scale);
    const TBox area = AllanPlotArea(bounds, measure);
    EXPECT_TRUE(Inside(area, bounds));
    for (int decade = -3; decade <= 3; ++decade) {
      EXPECT_GE(LabelLeftOf(bounds, area, area.Top, measure).Width(),
                measure(DecadeLabel(decade)).Width)
          << DecadeLabel(decade);
    }
    EXPECT_TRUE(Inside(AxisNameBox(area, measure), bounds));
  }
}

TEST(ChartLayout, NamesAndTimesFromTheLocalTime) {
  const struct {
    int Year, Month, Day, Hour, Minute, Second;
    const char* Name;
    const char* Clock;
  } cases[] = {
      {2024, 5, 1, 14, 3, 7, "drift-20240501-140307", "14:03:07"},
      {1999, 12, 31, 23, 59, 59, "drift-19991231-235959", "23:59:59"},
      {2030, 1, 9, 0, 0, 0, "drift-20300109-000000", "00:00:00"},
  };
  for (const auto& testCase : cases) {
    const std::tm time = LocalTime(testCase.Year, testCase.Month, testCase.Day, testCase.Hour,
                                   testCase.Minute, testCase.Second);
    EXPECT_EQ(ProposedFileName(time), testCase.Name);
    EXPECT_EQ(ClockTime(time), testCase.Clock);
  }
}

bool Apart(const TBox& First, const TBox& Second) {
  return First.Right <= Second.Left || Second.Right <= First.Left || First.Bottom <= Second.Top ||
         Second.Bottom <= First.Top;
}

// The chart window's parts at three font sizes, in the least window, the one it opens at and a
// larger one, with figures from a few lines to more than any window has room for: every part
// stays inside and apart from the others, the Allan plot keeps its minimum, the text has the
// lines it asks for up to its room, and the drift plot's frame does not depend on the text.
TEST(ChartLayout, ThePartsShareTheWindowAtEveryCountOfFigures) {
  for (const double scale : {1.0, 1.5, 2.0}) {
    TChartMetrics metrics;
    metrics.Margin = static_cast<int>(8 * scale);
    metrics.ButtonHeight = static_cast<int>(26 * scale);
    metrics.FiguresWidth = CellFont(scale)("0").Width * 36;
    metrics.LineHeight = CellFont(scale)("0").Height;
    metrics.MinimumPlotWidth = static_cast<int>(320 * scale);
    metrics.MinimumPlotHeight = static_cast<int>(220 * scale);
    metrics.MinimumAllanHeight = static_cast<int>(170 * scale);
    const TTextSize least = MinimumChartSize(metrics);
    for (const TTextSize size :
         {least, TTextSize{static_cast<int>(720 * scale), static_cast<int>(500 * scale)},
          TTextSize{least.Width + 900, least.Height + 700}}) {
      const TBox client{0, 0, std::max(size.Width, least.Width),
                        std::max(size.Height, least.Height)};
      const int room = FiguresLinesRoom(client, metrics);
      EXPECT_GE(room, 12);
      const TChartPanes empty = LayOutChart(client, metrics, 0);
      for (int lines = 0; lines <= 60; ++lines) {
        SCOPED_TRACE(std::to_string(scale) + " scale, " + std::to_string(client.Width()) + "x" +
                     std::to_string(client.Height()) + ", " + std::to_string(lines) + " lines");
        const TChartPanes panes = LayOutChart(client, metrics, lines);
        for (const TBox& part : {panes.Plot, panes.Figures, panes.Allan}) {
          EXPECT_TRUE(Inside(part, client));
          EXPECT_LE(part.Bottom + metrics.Margin, panes.ButtonsTop);
        }
        EXPECT_EQ(panes.ButtonsTop + metrics.ButtonHeight + metrics.Margin, client.Bottom);
        EXPECT_TRUE(Apart(panes.Plot, panes.Figures));
        EXPECT_TRUE(Apart(panes.Plot, panes.Allan));
        EXPECT_TRUE(Apart(panes.Figures, panes.Allan));
        EXPECT_EQ(panes.Figures.Height(), std::min(lines, room) * metrics.LineHeight);
        EXPECT_GE(panes.Allan.Height(), metrics.MinimumAllanHeight);
        EXPECT_EQ(panes.Figures.Width(), metrics.FiguresWidth);
        EXPECT_EQ(panes.Plot.Width(), client.Width() - 3 * metrics.Margin - metrics.FiguresWidth);
        EXPECT_GE(panes.Plot.Width(), metrics.MinimumPlotWidth);
        EXPECT_GE(panes.Plot.Height(), metrics.MinimumPlotHeight);
        EXPECT_EQ(panes.Plot.Top, empty.Plot.Top);
        EXPECT_EQ(panes.Plot.Bottom, empty.Plot.Bottom);
      }
    }
  }
}

// The chart's place beside the panel (457x260 with its frame) on the screens of the work areas
// below, for the chart's frame of 736x539 (720x500 inside): right of the panel where there is
// room, else left, below or above; where none has room, the place nearest the panel's side
// that covers the least of it; a chart larger than the screen as large as the screen.
TEST(ChartLayout, TheChartOpensBesideThePanel) {
  const TTextSize chart{736, 539};
  const struct {
    const char* Name;
    TBox WorkArea;
    TBox Panel;
    TBox Expected;
  } cases[] = {
      {"room on the right", {0, 0, 1920, 1050}, {100, 100, 557, 360}, {557, 100, 1293, 639}},
      {"room on the left only", {0, 0, 1920, 1050}, {1300, 200, 1757, 460}, {564, 200, 1300, 739}},
      {"room below only", {0, 0, 1000, 1050}, {300, 0, 757, 260}, {264, 260, 1000, 799}},
      {"room above only", {0, 0, 1000, 1050}, {300, 700, 757, 960}, {264, 161, 1000, 700}},
      {"at the bottom of a work area that starts lower",
       {0, 40, 1920, 1050},
       {100, 900, 557, 1160},
       {557, 511, 1293, 1050}},
      // Centred on 1280x800 (with a task bar of 30) and on 1366x768: the chart at the screen's
      // right edge covers less of the panel than at its left edge, below or above.
      {"1280x800, the panel centred",
       {0, 0, 1280, 770},
       {411, 255, 868, 515},
       {544, 231, 1280, 770}},
      {"1366x768, the panel centred",
       {0, 0, 1366, 768},
       {454, 254, 911, 514},
       {630, 229, 1366, 768}},
      {"a screen smaller than the chart", {0, 0, 640, 480}, {0, 0, 457, 260}, {0, 0, 640, 480}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    const TBox place = PlaceBeside(testCase.WorkArea, testCase.Panel, chart);
    EXPECT_EQ(place.Left, testCase.Expected.Left);
    EXPECT_EQ(place.Top, testCase.Expected.Top);
    EXPECT_EQ(place.Right, testCase.Expected.Right);
    EXPECT_EQ(place.Bottom, testCase.Expected.Bottom);
    EXPECT_TRUE(Inside(place, testCase.WorkArea));
  }
}

}  // namespace
