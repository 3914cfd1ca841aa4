// chart-paint-bench: one redraw of the drift chart's window with QPainter on the offscreen
// platform, at 1,000, 100,000 and 900,000 readings: the plot alone, and the whole window (plot,
// figures, Allan plot, buttons) as Save PNG draws it. The ratio to 1,000 readings shows whether
// the cost follows the number of readings or the number of pixel columns.
#include <QApplication>
#include <QPixmap>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "qt/ChartWindow.h"
#include "reading_generator.h"

namespace {

constexpr size_t kSizes[] = {1'000, 100'000, 900'000};
constexpr int kRounds = 31;
constexpr double kRedrawTarget = 5;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  ReadingGenerator generator(7030000, 1);
  TChartWindow chart;
  double plotAtFirst = 0;
  double windowAtFirst = 0;
  for (const size_t size : kSizes) {
    // Filled while hidden, so no figures are worked out on the way.
    chart.hide();
    chart.Clear();
    while (chart.Series().Count() < size) {
      std::string reading = generator.Next();
      chart.Add(reading.substr(0, reading.find('\r')));
    }
    chart.show();
    QCoreApplication::processEvents();
    QWidget* plot = chart.Plot();
    const double plotMilliseconds = MedianMilliseconds(kRounds, [&] { plot->repaint(); });
    const double windowMilliseconds = MedianMilliseconds(kRounds, [&] {
      if (chart.grab().isNull()) {
        Fail("the window drew nothing");
      }
    });
    if (size == kSizes[0]) {
      plotAtFirst = plotMilliseconds;
      windowAtFirst = windowMilliseconds;
    }
    const std::string readings = std::to_string(size / 1000) + "k readings";
    PrintRow({.Figure = "chart: redraw of the plot, " + readings + " (ms)",
              .Value = Fixed(plotMilliseconds, 2),
              .Ratio = Fixed(plotMilliseconds / plotAtFirst, 2) + " x at 1k",
              .Target = size == 900'000 ? "< 5 ms" : "",
              .Met = size == 900'000 ? Verdict(plotMilliseconds < kRedrawTarget) : "",
              .Notes = std::to_string(plot->width()) + " x " + std::to_string(plot->height()) +
                       " px, " + std::to_string(kRounds) + " rounds"});
    PrintRow({.Figure = "chart: redraw of the whole window, " + readings + " (ms)",
              .Value = Fixed(windowMilliseconds, 2),
              .Ratio = Fixed(windowMilliseconds / windowAtFirst, 2) + " x at 1k",
              .Target = size == 900'000 ? "< 5 ms" : "",
              .Met = size == 900'000 ? Verdict(windowMilliseconds < kRedrawTarget) : "",
              .Notes = std::to_string(chart.width()) + " x " + std::to_string(chart.height()) +
                       " px with figures and Allan plot"});
  }
  return 0;
}
