/*
 * Turns the series start a log reader parsed into local time for the chart windows' texts, and
 * drives a file read in slices. Each Turn reads for one budget, reports progress, then reports the
 * end once nothing is left.
 */
#include "ChartFile.h"

#include <utility>

std::optional<TLocalTime> FileSeriesStart(const TLogReader& Reader) {
  const std::optional<TWallTime> start = Reader.Parser().SeriesStart();
  if (!start) {
    return std::nullopt;
  }
  // The file's own offset is passed along, so the time is in the zone the file wrote.
  return LocalTimeAt(start->Utc, start->OffsetSeconds);
}

std::string FileStartClock(const TLogReader& Reader) {
  const std::optional<TLocalTime> start = FileSeriesStart(Reader);
  return start ? DateAndClock(*start).substr(11) : "a time the file does not give";
}

std::string FileStartIso(const TLogReader& Reader) {
  const std::optional<TLocalTime> start = FileSeriesStart(Reader);
  return start ? IsoTime(*start) : std::string();
}

std::string FileNotes(const TLogReader& Reader) {
  const std::optional<TLocalTime> start = FileSeriesStart(Reader);
  return LogReportText(Reader, start ? DateAndClock(*start) : std::string());
}

TFileReading::TFileReading(TReadingSeries& Series, std::function<void()> Progressed,
                           std::function<void()> Ended)
    : FReader(Series), FProgressed(std::move(Progressed)), FEnded(std::move(Ended)) {}

void TFileReading::Turn() {
  const bool more = FReader.ReadFor(TLogReader::kWindowBudget);
  // Progress is reported before the end, so the last slice is shown before the window hears that
  // reading is over.
  FProgressed();
  if (!more) {
    FEnded();
  }
}

void TFileReading::Cancel() {
  // Ended is raised here only while the reader's state is Reading; in any other state Cancel does
  // nothing.
  if (FReader.State() == TLogReader::TState::Reading) {
    FReader.Cancel();
    FEnded();
  }
}
