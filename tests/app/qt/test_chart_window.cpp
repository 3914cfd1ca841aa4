// The drift chart's window on the offscreen platform: what it collects and shows, Clear, the
// files it saves, and its paint pacing. That it leaves the keyboard with the panel is tried
// under a real X server (chart_xvfb.sh): the offscreen platform activates every window shown.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fstream>
#include <limits>

#include "ChartLayout.h"
#include "DriftPlot.h"
#include "NightLog.h"
#include "qt/ChartWindow.h"

namespace {

const QColor kTrace(0, 70, 170);

TBox BoxOf(const QRect& Rect) {
  return {Rect.left(), Rect.top(), Rect.left() + Rect.width(), Rect.top() + Rect.height()};
}

bool ShowsATrace(QWidget* Plot) {
  const QImage image = Plot->grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == kTrace) {
        return true;
      }
    }
  }
  return false;
}

// Each paint of the plot, with the number of readings the series held then.
class PaintLog : public QObject {
 public:
  explicit PaintLog(const TChartWindow& Chart) : FChart(Chart) {
    Chart.Plot()->installEventFilter(this);
  }
  std::vector<size_t> Counts;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) {
      Counts.push_back(FChart.Series().Count());
    }
    return false;
  }

 private:
  const TChartWindow& FChart;
};

class ChartWindow : public testing::Test {
 protected:
  TChartWindow Chart;
  void Show() {
    Chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Chart));
  }
  bool FiguresCatchUp() {
    return QTest::qWaitFor([&] { return Chart.Figures().Count == Chart.Series().Count(); }, 2000);
  }
};

TEST_F(ChartWindow, ReadingsTakenWhileHiddenAreShownWhenOpened) {
  for (const char* reading : {"7030012", "703001", "?", "7030010"}) {
    Chart.Add(reading);
  }
  EXPECT_EQ(Chart.Series().Count(), 2u);
  Show();
  EXPECT_EQ(Chart.Figures().Count, 2u);
  EXPECT_EQ(Chart.Figures().Minimum, 7030010);
  EXPECT_EQ(Chart.windowTitle(), "Drift chart: 2 readings from 7030012");
  EXPECT_TRUE(ShowsATrace(Chart.Plot()));
}

TEST_F(ChartWindow, ClearEmptiesIt) {
  Show();
  for (int reading = 0; reading < 30; ++reading) {
    Chart.Add(std::to_string(7030000 + reading % 7));
  }
  ASSERT_TRUE(FiguresCatchUp());
  ASSERT_TRUE(ShowsATrace(Chart.Plot()));
  Chart.Clear();
  EXPECT_TRUE(Chart.Series().Empty());
  EXPECT_EQ(Chart.Figures().Count, 0u);
  EXPECT_TRUE(Chart.Figures().Allan.empty());
  EXPECT_EQ(Chart.windowTitle(), "Drift chart: no readings yet");
  EXPECT_FALSE(ShowsATrace(Chart.Plot()));
  // The next reading starts the new series.
  Chart.Add("703001");
  EXPECT_EQ(Chart.Series().Reference(), 703001);
}

TEST_F(ChartWindow, SaveCsvWritesTheSeries) {
  // Milliseconds are the heading's finest unit.
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  for (const char* reading : {"7030012", "703001", "7030008", "D0P090010", "7030011"}) {
    Chart.Add(reading);
  }
  QTemporaryDir directory;
  const QString path = directory.filePath("drift.csv");
  QString error;
  ASSERT_TRUE(Chart.SaveCsv(path, error)) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList rows = QString::fromUtf8(file.readAll()).split('\n');
  ASSERT_EQ(rows.size(), 5) << rows.join('|').toStdString();
  // The first reading's local time with its offset, in the heading.
  const QRegularExpressionMatch heading =
      QRegularExpression(QStringLiteral("^seconds since (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:"
                                        "\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d),reading$"))
          .match(rows[0]);
  ASSERT_TRUE(heading.hasMatch()) << rows[0].toStdString();
  const QDateTime start = QDateTime::fromString(heading.captured(1), Qt::ISODateWithMs);
  ASSERT_TRUE(start.isValid()) << rows[0].toStdString();
  EXPECT_EQ(start.offsetFromUtc(), start.toLocalTime().offsetFromUtc());
  EXPECT_LE(before, start);
  EXPECT_LE(start, QDateTime::currentDateTime());
  const char* const readings[] = {"7030012", "7030008", "7030011"};
  for (int row = 1; row <= 3; ++row) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3},%1$").arg(readings[row - 1]))
                    .match(rows[row])
                    .hasMatch())
        << rows[row].toStdString();
  }
  EXPECT_EQ(rows[4], "");

  // A folder that is not there: refused with the system's reason, nothing written.
  const QString nowhere = directory.filePath("missing/drift.csv");
  EXPECT_FALSE(Chart.SaveCsv(nowhere, error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(nowhere));
}

TEST_F(ChartWindow, SavePngIsAPictureOfTheWindow) {
  Show();
  Chart.Add("7030012");
  Chart.Add("7030015");
  QTemporaryDir directory;
  const QString path = directory.filePath("drift.png");
  QString error;
  ASSERT_TRUE(Chart.SavePng(path, error)) << error.toStdString();
  QImage picture;
  ASSERT_TRUE(picture.load(path, "PNG"));
  EXPECT_EQ(picture.size(), Chart.size() * Chart.devicePixelRatio());
  EXPECT_FALSE(Chart.SavePng(directory.filePath("missing/drift.png"), error));
}

// An environment variable set for the test's time, and what it was put back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* Name, const QByteArray& Value)
      : FName(Name), FWasSet(qEnvironmentVariableIsSet(Name)), FOld(qgetenv(Name)) {
    Value.isNull() ? qunsetenv(Name) : qputenv(Name, Value);
  }
  ~ScopedVariable() { FWasSet ? qputenv(FName, FOld) : qunsetenv(FName); }

 private:
  const char* FName;
  bool FWasSet;
  QByteArray FOld;
};

TEST(ChartWindowSaving, DialogsStartInTheDocumentsFolderThenInTheLastSavesFolder) {
  QTemporaryDir home;
  const ScopedVariable homeVariable("HOME", home.path().toLocal8Bit());
  const ScopedVariable configVariable("XDG_CONFIG_HOME", QByteArray());
  QStringList folders;
  QStringList names;
  QString answer;
  TChartWindow chart(nullptr,
                     [&](QWidget*, const QString&, const QString& Folder, const QString& Name) {
                       folders << Folder;
                       names << Name;
                       return answer;
                     });
  chart.Add("7030010");
  const auto button = [&chart](const QString& Text) {
    for (QPushButton* candidate : chart.findChildren<QPushButton*>()) {
      if (candidate->text() == Text) {
        return candidate;
      }
    }
    ADD_FAILURE() << "no button " << Text.toStdString();
    return static_cast<QPushButton*>(nullptr);
  };
  QPushButton* saveCsv = button("Save CSV");
  QPushButton* savePng = button("Save PNG");
  ASSERT_TRUE(saveCsv && savePng);

  // No Documents folder: the home folder, not the working one.
  saveCsv->click();
  QDir(home.path()).mkdir("Documents");
  savePng->click();
  QDir(home.path()).mkdir("runs");
  answer = home.filePath("runs/drift.csv");
  saveCsv->click();
  EXPECT_TRUE(QFile::exists(answer));
  answer.clear();
  savePng->click();
  EXPECT_EQ(folders, QStringList({home.path(), home.filePath("Documents"),
                                  home.filePath("Documents"), home.filePath("runs")}));
  ASSERT_EQ(names.size(), 4);
  EXPECT_TRUE(names[0].startsWith("drift-") && names[0].endsWith(".csv")) << names[0].toStdString();
  EXPECT_TRUE(names[1].endsWith(".png")) << names[1].toStdString();
}

TEST_F(ChartWindow, PaintsAtMostOncePerFrameAndCatchesUp) {
  Show();
  PaintLog paints(Chart);
  const auto start = std::chrono::steady_clock::now();
  for (int reading = 0; reading < 300; ++reading) {
    Chart.Add(std::to_string(7030000 + reading));
    QCoreApplication::processEvents();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const size_t paintedDuringTheReadings = paints.Counts.size();
  const double frames = took.count() * Chart.screen()->refreshRate();
  // A run shorter than a frame may still straddle the start of one: it touches two frames.
  EXPECT_LE(static_cast<double>(paintedDuringTheReadings), frames + 2) << took.count() << " s";
  // The last reading reaches the screen with no further one, at the next frame.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !paints.Counts.empty() && paints.Counts.back() == 300; }));
  // The figures take the last reading with no further one.
  ASSERT_TRUE(FiguresCatchUp());
  EXPECT_EQ(Chart.Figures().Last, 7030299);
}

// The figures are kept up reading by reading and agree with the whole recompute; each click on
// the Allan plot shows the next deviation there and in the table, and says which comes next.
TEST_F(ChartWindow, AClickOnTheAllanPlotShowsTheNextDeviation) {
  Show();
  for (int reading = 0; reading < 60; ++reading) {
    Chart.Add(std::to_string(7030000 + reading * 2 + reading * reading % 11));
  }
  ASSERT_TRUE(FiguresCatchUp());
  const TDriftFigures whole = FiguresOf(Chart.Series());
  ASSERT_EQ(Chart.Figures().Hadamard.size(), whole.Hadamard.size());
  EXPECT_NEAR(Chart.Figures().Hadamard.back().Deviation, whole.Hadamard.back().Deviation,
              1e-9 * whole.Hadamard.back().Deviation);
  EXPECT_EQ(Chart.Deviation(), TDeviationKind::Allan);
  EXPECT_EQ(Chart.AllanPlot()->toolTip().toStdString(), DeviationPlotHint(TDeviationKind::Allan));
  for (const TDeviationKind kind :
       {TDeviationKind::Hadamard, TDeviationKind::ModifiedAllan, TDeviationKind::Allan}) {
    SCOPED_TRACE(DeviationName(kind));
    QTest::mouseClick(Chart.AllanPlot(), Qt::LeftButton);
    EXPECT_EQ(Chart.Deviation(), kind);
    EXPECT_EQ(Chart.AllanPlot()->toolTip().toStdString(), DeviationPlotHint(kind));
    const std::string shown = Chart.FiguresLabel()->text().toStdString();
    EXPECT_NE(shown.find("\n" + DeviationName(kind) + " (Hz)\n"), std::string::npos) << shown;
    const std::string whole =
        FiguresText(Chart.Series(), Chart.Figures(), std::numeric_limits<size_t>::max(), kind);
    EXPECT_EQ(shown.substr(shown.rfind('\n', shown.size() - 2)),
              whole.substr(whole.rfind('\n', whole.size() - 2)));
  }
}

// A run of hours: 2,000 readings give the Allan table nine rows. The window keeps its size, the
// figures' text fits its box above the Allan plot and keeps the longest tau's row, and a window
// made larger by the user gives the room to the plot. Run again with QT_FONT_DPI at 144 and 192.
TEST_F(ChartWindow, KeepsItsSizeWhateverTheSeriesHolds) {
  Show();
  const QSize before = Chart.size();
  for (int reading = 0; reading < 2000; ++reading) {
    Chart.Add(std::to_string(7030000 + reading % 13 + reading / 50));
  }
  ASSERT_TRUE(FiguresCatchUp());
  QCoreApplication::processEvents();
  EXPECT_EQ(Chart.size(), before);
  ASSERT_EQ(Chart.Figures().Allan.size(), 9u);

  const auto checkParts = [&] {
    const QLabel* figures = Chart.FiguresLabel();
    const QString text = figures->text();
    const int lines = static_cast<int>(text.count('\n'));
    EXPECT_LE(lines * figures->fontMetrics().lineSpacing(), figures->height());
    const QString whole = QString::fromStdString(FiguresText(Chart.Series(), Chart.Figures()));
    EXPECT_EQ(text.section('\n', -2), whole.section('\n', -2)) << text.toStdString();
    const QRect allan = Chart.AllanPlot()->geometry();
    EXPECT_GE(allan.top(), figures->geometry().bottom());
    EXPECT_GE(allan.height(), 170);
    EXPECT_TRUE(Chart.rect().contains(allan));
    EXPECT_TRUE(Chart.rect().contains(Chart.Plot()->geometry()));
    for (const QPushButton* button : Chart.findChildren<QPushButton*>()) {
      EXPECT_TRUE(Chart.rect().contains(button->geometry())) << button->text().toStdString();
      EXPECT_GT(button->geometry().top(), allan.bottom());
    }
  };
  checkParts();
  const QSize plotBefore = Chart.Plot()->size();
  Chart.resize(before + QSize(200, 150));
  QCoreApplication::processEvents();
  EXPECT_EQ(Chart.Plot()->size(), plotBefore + QSize(200, 150));
  checkParts();
}

// Opened by the shared rule (the offscreen screen of 800x600 has no room beside), and once moved
// and resized by the user, closed and opened again where it was left.
TEST_F(ChartWindow, OpensBesideThePanelAndThenWhereItWasLeft) {
  QWidget panel;
  panel.setGeometry(100, 100, 457, 230);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  const QSize frame = Chart.frameGeometry().size();
  const TBox expected = PlaceBeside(BoxOf(panel.screen()->availableGeometry()),
                                    BoxOf(panel.frameGeometry()), {frame.width(), frame.height()});
  Chart.ShowBeside(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Chart));
  EXPECT_EQ(Chart.frameGeometry().topLeft(), QPoint(expected.Left, expected.Top));

  const QRect left(40, 420, 800, 560);
  Chart.setGeometry(left);
  Chart.close();
  Chart.ShowBeside(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Chart));
  EXPECT_EQ(Chart.geometry(), left);
}

QPushButton* ButtonOf(const QWidget& Window, const QString& Text) {
  for (QPushButton* button : Window.findChildren<QPushButton*>()) {
    if (button->text() == Text) {
      return button;
    }
  }
  return nullptr;
}

// Open… asks for the file and reads it into a chart window of its own, with a progress bar while
// it reads; the live chart keeps its readings and goes on collecting; closed, the file's window
// goes. The picture is left in the test's folder to be looked at.
TEST_F(ChartWindow, OpensALogInAWindowOfItsOwn) {
  QTemporaryDir directory;
  const QString path = directory.filePath("night.csv");
  const size_t rows = 20000;
  // With a heading added by hand.
  std::ofstream(path.toStdString(), std::ios::binary) << "time,reading\r\n" + NightLog(rows);
  QStringList askedIn;
  TChartWindow chart(nullptr, SystemAskSavePath, [&](QWidget*, const QString& Folder) {
    askedIn << Folder;
    return path;
  });
  chart.Add("7030100");
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
  QPushButton* open = ButtonOf(chart, QStringLiteral("Open…"));
  ASSERT_NE(open, nullptr);
  open->click();
  TChartWindow* log = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* candidate = qobject_cast<TChartWindow*>(window); candidate && candidate->Log()) {
      log = candidate;
    }
  }
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(askedIn.size(), 1);
  EXPECT_TRUE(log->isVisible());
  EXPECT_TRUE(log->Progress()->isVisible());
  EXPECT_EQ(ButtonOf(*log, QStringLiteral("Clear")), nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return log->Log()->State() == TLogReader::TState::Done; }, 20000));
  EXPECT_FALSE(log->Progress()->isVisible());
  EXPECT_EQ(log->Series().Count(), rows);
  EXPECT_EQ(log->Series().NotANumberCount(), 1u);
  EXPECT_EQ(log->Figures().Count, rows);
  EXPECT_NEAR(log->Series().Times().back(), rows - 1.0, 1e-9);
  EXPECT_EQ(log->windowTitle(), "Drift chart of night.csv: 20000 readings from 7030000");
  const QString figures = log->FiguresLabel()->text();
  for (const char* line : {"\nNot numbers    1\n", "\nStarted        2024-05-01 00:00:00\n",
                           "\nBad rows       2 (1 back in time)\n"}) {
    EXPECT_TRUE(figures.contains(QString::fromUtf8(line))) << line << figures.toStdString();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(ShowsATrace(log->Plot()));
  log->grab().save(QStringLiteral("log-chart-offscreen.png"));

  // Saved again, it keeps the start the log gave: its first row, at 00:00:00 in UTC+2.
  QString error;
  const QString saved = directory.filePath("again.csv");
  ASSERT_TRUE(log->SaveCsv(saved, error)) << error.toStdString();
  QFile again(saved);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readLine(), "seconds since 2024-05-01T00:00:00.000+02:00,reading\n");

  EXPECT_EQ(chart.Series().Count(), 1u);
  chart.Add("7030101");
  EXPECT_EQ(chart.Series().Count(), 2u);
  EXPECT_EQ(log->Series().Count(), rows);

  const QPointer<TChartWindow> closed(log);
  log->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }));
  EXPECT_TRUE(chart.isVisible());
}

TEST_F(ChartWindow, ALogCancelledKeepsWhatWasRead) {
  QTemporaryDir directory;
  const QString path = directory.filePath("long.csv");
  const size_t rows = 1'000'000;
  std::ofstream(path.toStdString(), std::ios::binary) << NightLog(rows);
  QString error;
  TChartWindow* log = Chart.OpenLog(path, error);
  ASSERT_NE(log, nullptr) << error.toStdString();
  log->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log->Series().Empty(); }));
  EXPECT_TRUE(log->Progress()->isVisible());
  log->grab().save(QStringLiteral("log-chart-reading-offscreen.png"));
  log->CancelReading();
  EXPECT_EQ(log->Log()->State(), TLogReader::TState::Cancelled);
  EXPECT_LT(log->Series().Count(), rows);
  EXPECT_FALSE(log->Progress()->isVisible());
  EXPECT_EQ(log->Figures().Count, log->Series().Count());
  EXPECT_TRUE(log->FiguresLabel()->text().contains("\nCancelled at   "))
      << log->FiguresLabel()->text().toStdString();
  // Gone with the chart that opened it.
}

TEST_F(ChartWindow, AFileThatCannotBeOpenedOpensNoWindow) {
  QTemporaryDir directory;
  QString error;
  EXPECT_EQ(Chart.OpenLog(directory.filePath("missing.csv"), error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(Chart.OpenLog(directory.path(), error), nullptr);
  EXPECT_EQ(error, "it is a folder");
}

}  // namespace
