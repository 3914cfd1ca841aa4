// chart-bench: the drift chart's portable part with the counter's readings: adding one reading,
// working out the figures and planning one redraw at 1,000, 100,000 and 900,000 readings, the
// memory of 900,000, and opening a log of 1,000,000 and of 10,000,000 rows. Each is set against
// the least work of its kind over the same data: a bare append, one pass over the offsets, a
// plain count of the log's lines. The running figures, a reading taken at 900,000 and the
// figures read off them, are set against working the figures out whole.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DriftFigures.h"
#include "DriftPlot.h"
#include "LogReader.h"
#include "ReadingLog.h"
#include "ReadingSeries.h"
#include "TempDirectory.h"
#include "reading_generator.h"

namespace {

using TSeriesClock = TReadingSeries::TClock;

constexpr size_t kSizes[] = {1'000, 100'000, 900'000};
constexpr size_t kMost = 900'000;
// The plot area of the chart's first size.
constexpr int kColumns = 440;
constexpr int kRows = 420;
constexpr double kAddTarget = 1000;
constexpr double kFiguresTarget = 50;
constexpr double kRedrawTarget = 5;
constexpr size_t kLogRows[] = {1'000'000, 10'000'000};
constexpr double kOpenTargetSeconds = 2;
constexpr double kRunningAddTarget = 2000;
constexpr double kRefreshTarget = 0.1;
// Readings taken at 900k in each round of the running add.
constexpr size_t kRunningAdds = 20'000;

// The long gate's readings only, so that every one joins the series.
std::vector<std::string> Readings(size_t Count) {
  ReadingGenerator generator(7030000, 1);
  std::vector<std::string> readings;
  readings.reserve(Count);
  while (readings.size() < Count) {
    std::string reading = generator.Next();
    reading.resize(reading.find('\r'));
    if (reading.size() == 7) {
      readings.push_back(std::move(reading));
    }
  }
  return readings;
}

// Ten readings a second.
void Fill(TReadingSeries& Series, const std::vector<std::string>& Readings, size_t Count) {
  const TSeriesClock::time_point start{};
  for (size_t index = 0; index < Count; ++index) {
    Series.Add(Readings[index], start + index * std::chrono::milliseconds(100));
  }
}

std::string Readable(size_t Count) {
  return Count >= 1000 ? std::to_string(Count / 1000) + "k" : std::to_string(Count);
}

// A log as --log writes it, ten readings a second of the simulated counter, short gates among
// them.
void WriteLog(const std::string& Path, size_t Rows) {
  std::ofstream file(Path, std::ios::binary);
  ReadingGenerator generator(7030000, 1);
  const std::chrono::system_clock::time_point start{std::chrono::hours(24 * 19844)};
  std::string block;
  for (size_t index = 0; index < Rows; ++index) {
    std::string reading = generator.Next();
    reading.resize(reading.find('\r'));
    block += ReadingLogRow(LocalTimeAt(start + index * std::chrono::milliseconds(100), 7200),
                           reading, "\n");
    if (block.size() > (1 << 20)) {
      file << block;
      block.clear();
    }
  }
  file << block;
}

// The least work of reading the file: its lines counted, a slice at a time.
size_t CountLines(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  std::vector<char> slice(TLogReader::kSliceBytes);
  size_t lines = 0;
  while (file.read(slice.data(), static_cast<std::streamsize>(slice.size())) || file.gcount() > 0) {
    lines += static_cast<size_t>(std::count(slice.begin(), slice.begin() + file.gcount(), '\n'));
  }
  return lines;
}

// Opening a log as a chart window does, a slice at a time with the figures following, against a
// count of its lines.
void BenchOpeningLogs() {
  const TempDirectory directory;
  for (const size_t rows : kLogRows) {
    const std::string path = directory / "readings.csv";
    WriteLog(path, rows);
    const int rounds = rows == kLogRows[0] ? 5 : 3;
    std::vector<double> openSeconds;
    std::vector<double> countSeconds;
    double longestSlice = 0;
    for (int round = 0; round < rounds; ++round) {
      TReadingSeries series;
      TLogReader reader(series);
      // The window's figures follow the series as it is read, and are read off at the end.
      TRunningFigures figures;
      std::string error;
      auto start = TClock::now();
      if (!reader.Open(path, error)) {
        Fail("cannot open the log: " + error);
      }
      for (bool more = true; more;) {
        const auto slice = TClock::now();
        more = reader.ReadSlice();
        figures.Follow(series);
        longestSlice = std::max(longestSlice, SecondsSince(slice) * 1e3);
      }
      if (figures.Figures().Count != series.Count()) {
        Fail("the figures did not follow the log");
      }
      openSeconds.push_back(SecondsSince(start));
      const TLogCounts& counts = reader.Parser().Counts();
      if (reader.State() != TLogReader::TState::Done || counts.Rows != rows ||
          counts.NotRows != 0 ||
          series.Count() + series.DroppedCount() + series.OtherScaleCount() != rows) {
        Fail("the log did not read back whole");
      }
      start = TClock::now();
      if (CountLines(path) != rows) {
        Fail("the log has the wrong number of lines");
      }
      countSeconds.push_back(SecondsSince(start));
    }
    const double seconds = Median(openSeconds);
    const bool targeted = rows == kLogRows[0];
    PrintRow({.Figure = "chart: open a log of " + Readable(rows) + " rows (s)",
              .Value = Fixed(seconds, 2),
              .Ratio = Fixed(seconds / Median(countSeconds), 1) + " x a plain count of its lines",
              .Target = targeted ? "< " + Fixed(kOpenTargetSeconds, 0) + " s" : "",
              .Met = targeted ? Verdict(seconds < kOpenTargetSeconds) : "",
              .Notes = std::to_string(rounds) + " rounds " + Spread(openSeconds, 2) + "; " +
                       Fixed(static_cast<double>(std::filesystem::file_size(path)) / 1e6, 0) +
                       " MB; line count " + Fixed(Median(countSeconds), 3) + " s; longest slice " +
                       Fixed(longestSlice, 1) + " ms"});
  }
}

// A small ratio as "1.2e-05".
std::string Scientific(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", Value);
  return text;
}

}  // namespace

int main() {
  // The whole stream is made first: generating readings is not the series' cost.
  const std::vector<std::string> readings = Readings(kMost);

  // Memory first, while the process has nothing else to give back and take again.
  {
    const long before = ResidentKibibytes(getpid());
    TReadingSeries series;
    Fill(series, readings, kMost);
    const long filled = ResidentKibibytes(getpid());
    if (series.Count() != kMost) {
      Fail("not every reading joined the series");
    }
    PrintRow({.Figure = "chart: memory of 900k readings (MiB)",
              .Value = Fixed((filled - before) / 1024.0, 1),
              .Ratio = Fixed((filled - before) * 1024.0 / static_cast<double>(series.Count()), 1) +
                       " bytes per reading",
              .Notes = "resident growth of the series alone"});
    TRunningFigures running;
    running.Follow(series);
    const long followed = ResidentKibibytes(getpid());
    PrintRow(
        {.Figure = "chart: memory of the running figures of 900k readings (MiB)",
         .Value = Fixed((followed - filled) / 1024.0, 1),
         .Ratio = Fixed((followed - filled) * 1024.0 / static_cast<double>(series.Count()), 1) +
                  " bytes per reading",
         .Notes = "resident growth: the prefix sums of the offsets"});
  }

  // Adding: the series against a bare append of the parsed value and its time.
  std::vector<double> addNanoseconds;
  std::vector<double> bareNanoseconds;
  for (int round = 0; round < 5; ++round) {
    TReadingSeries series;
    auto start = TClock::now();
    Fill(series, readings, kMost);
    addNanoseconds.push_back(SecondsSince(start) * 1e9 / kMost);
    std::vector<double> values;
    std::vector<double> times;
    start = TClock::now();
    for (size_t index = 0; index < kMost; ++index) {
      values.push_back(std::stod(readings[index]));
      times.push_back(index * 0.1);
    }
    bareNanoseconds.push_back(SecondsSince(start) * 1e9 / kMost);
  }
  const double add = Median(addNanoseconds);
  // The one add in 100,000 that lets the oldest go once the series is full.
  TReadingSeries full;
  Fill(full, Readings(TReadingSeries::kCapacity), TReadingSeries::kCapacity);
  const auto dropStart = TClock::now();
  full.Add("7030000", TSeriesClock::time_point{} + std::chrono::hours(100));
  const double drop = SecondsSince(dropStart) * 1e3;
  if (full.DroppedCount() != TReadingSeries::kDropWhenFull) {
    Fail("the full series let no reading go");
  }
  PrintRow({.Figure = "chart: add one reading, filling 900k (ns)",
            .Value = Fixed(add, 0),
            .Ratio = Fixed(add / Median(bareNanoseconds), 2) + " x a bare parse and append",
            .Target = "< 1000 ns",
            .Met = Verdict(add < kAddTarget),
            .Notes = "5 rounds " + Spread(addNanoseconds, 0) +
                     "; the add that lets 100k go: " + Fixed(drop, 2) + " ms"});

  // The running figures at 900k: each round takes kRunningAdds readings one by one into a copy of
  // the same series and figures, beside the whole recompute of the same series.
  {
    const std::vector<std::string> more = Readings(kMost + kRunningAdds);
    TReadingSeries series;
    Fill(series, more, kMost);
    TRunningFigures running;
    running.Follow(series);
    std::vector<double> runningNanoseconds;
    std::vector<double> refreshMilliseconds;
    std::vector<double> wholeMilliseconds;
    for (int round = 0; round < 5; ++round) {
      TReadingSeries grown = series;
      TRunningFigures followed = running;
      const TSeriesClock::time_point start{};
      auto begin = TClock::now();
      for (size_t index = kMost; index < kMost + kRunningAdds; ++index) {
        grown.Add(more[index], start + index * std::chrono::milliseconds(100));
        followed.Follow(grown);
      }
      runningNanoseconds.push_back(SecondsSince(begin) * 1e9 / kRunningAdds);
      TDriftFigures figures;
      refreshMilliseconds.push_back(MedianMilliseconds(101, [&] { figures = followed.Figures(); }));
      TDriftFigures whole;
      wholeMilliseconds.push_back(MedianMilliseconds(1, [&] { whole = FiguresOf(grown); }));
      if (figures.Count != whole.Count || figures.Hadamard.size() != whole.Hadamard.size() ||
          std::abs(figures.StandardDeviation - whole.StandardDeviation) >
              1e-9 * whole.StandardDeviation) {
        Fail("the running figures part from the whole recompute");
      }
    }
    const double add = Median(runningNanoseconds);
    const double refresh = Median(refreshMilliseconds);
    const double whole = Median(wholeMilliseconds);
    // The add that lets the oldest go, with the whole recompute it makes the running figures do.
    TReadingSeries full;
    Fill(full, Readings(TReadingSeries::kCapacity), TReadingSeries::kCapacity);
    TRunningFigures fullFigures;
    fullFigures.Follow(full);
    const auto dropStart = TClock::now();
    full.Add("7030000", TSeriesClock::time_point{} + std::chrono::hours(100));
    fullFigures.Follow(full);
    const double drop = SecondsSince(dropStart) * 1e3;
    PrintRow({.Figure = "chart: add one reading with the running figures, at 900k (ns)",
              .Value = Fixed(add, 0),
              .Ratio = Scientific(add * 1e-6 / whole) + " x the whole recompute",
              .Target = "< " + Fixed(kRunningAddTarget, 0) + " ns",
              .Met = Verdict(add < kRunningAddTarget),
              .Notes = "5 rounds of " + std::to_string(kRunningAdds) + " adds " +
                       Spread(runningNanoseconds, 0) + "; whole recompute " + Fixed(whole, 1) +
                       " ms; the add that lets 100k go, recompute included: " + Fixed(drop, 1) +
                       " ms"});
    PrintRow({.Figure = "chart: figures' refresh from the running figures, 900k readings (ms)",
              .Value = Fixed(refresh, 4),
              .Ratio = Scientific(refresh / whole) + " x the whole recompute",
              .Target = "< " + Fixed(kRefreshTarget, 1) + " ms",
              .Met = Verdict(refresh < kRefreshTarget),
              .Notes = "median of 101 in each of 5 rounds " + Spread(refreshMilliseconds, 4) +
                       "; all three deviations at " +
                       std::to_string(AllanFactors(kMost + kRunningAdds).size()) + " factors"});
  }

  for (const size_t size : kSizes) {
    TReadingSeries series;
    Fill(series, readings, size);
    const int rounds = size == kMost ? 7 : 21;
    TDriftFigures figures;
    const double figuring = MedianMilliseconds(rounds, [&] { figures = FiguresOf(series); });
    double sum = 0;
    const double pass = MedianMilliseconds(rounds, [&] {
      for (const double offset : series.Offsets()) {
        sum += offset;
      }
    });
    if (sum == 0.5) {
      Fail("impossible sum");
    }
    // Targets hold at the most readings.
    const auto printRow = [&](const std::string& What, double Milliseconds, double Target,
                              const std::string& Notes) {
      const bool targeted = size == kMost;
      PrintRow({.Figure = "chart: " + What + ", " + Readable(size) + " readings (ms)",
                .Value = Fixed(Milliseconds, 3),
                .Ratio = Fixed(Milliseconds / pass, 1) + " x one pass over the offsets",
                .Target = targeted ? "< " + Fixed(Target, 0) + " ms" : "",
                .Met = targeted ? Verdict(Milliseconds < Target) : "",
                .Notes = Notes});
    };
    printRow("figures worked out whole", figuring, kFiguresTarget,
             "Allan, Hadamard and modified Allan at " + std::to_string(figures.Allan.size()) +
                 " factors, " + std::to_string(rounds) + " rounds");

    TDriftPlot plot;
    const double planning =
        MedianMilliseconds(rounds, [&] { plot = PlanDriftPlot(series, kColumns, kRows, 30); });
    if (plot.Columns.size() != static_cast<size_t>(kColumns)) {
      Fail("the plan has the wrong number of columns");
    }
    printRow("plan of one redraw", planning, kRedrawTarget,
             std::to_string(kColumns) + " columns; drawing them is chart-paint-bench's");
  }
  BenchOpeningLogs();
  return 0;
}
