#include "ChartFile.h"

std::optional<TLocalTime> FileSeriesStart(const TLogReader& Reader) {
  const std::optional<TWallTime> start = Reader.Parser().SeriesStart();
  if (!start) {
    return std::nullopt;
  }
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
