/*
 * Reads a log of readings back into a series. TLogReader opens the file and reads it in slices of
 * kSliceBytes, as many as fit in a time budget per call, handing each to TLogParser, which splits
 * the bytes into lines (a line may span slices) and adds each row of time and reading to its
 * series. The first row whose time parses fixes whether times are ISO wall-clock times, measured
 * from an origin, or plain seconds; an optional first-line heading may give the wall-clock start.
 * Lines that are not rows and rows back in time are counted, not added. The reader's state moves
 * from Reading to Done, CutShort or Cancelled only through End, which closes the file;
 * LogReportText sums it up.
 */
#include "LogReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

using TClock = TReadingSeries::TClock;

// The series' clock counts in nanoseconds from its epoch: a span it can hold with room to spare.
constexpr std::chrono::hours kLongestSpan{24 * 365 * 200};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kStartHeading = "seconds since ";

// Count digits at Text[At], as a number; false when they are not all digits.
bool Digits(std::string_view Text, size_t At, size_t Count, int& Value) {
  // Checking the length first keeps every index below in range.
  if (At + Count > Text.size()) {
    return false;
  }
  Value = 0;
  for (size_t index = At; index < At + Count; ++index) {
    if (Text[index] < '0' || Text[index] > '9') {
      return false;
    }
    // Callers ask for at most four digits, so Value stays small.
    Value = Value * 10 + (Text[index] - '0');
  }
  return true;
}

bool IsAsciiLetter(char Character) {
  return (Character >= 'a' && Character <= 'z') || (Character >= 'A' && Character <= 'Z');
}

// A reading as the log writes it: plain, or in double quotes with quotes doubled. Quoted, it is
// taken apart into Unquoted.
bool ReadingOf(std::string_view Field, std::string& Unquoted, std::string_view& Reading) {
  if (!Field.starts_with('"')) {
    Reading = Field;
    // A plain reading may hold no comma or quote.
    return Field.find_first_of(",\"") == std::string_view::npos;
  }
  // A quoted field needs quotes at both ends; a lone quote, of size 1, fails.
  if (Field.size() < 2 || !Field.ends_with('"')) {
    return false;
  }
  Unquoted.clear();
  const std::string_view inner = Field.substr(1, Field.size() - 2);
  for (size_t index = 0; index < inner.size(); ++index) {
    // A quote inside must be doubled; ++index steps over the second, so one quote is kept. E.g.
    // "1""2" gives 1"2.
    if (inner[index] == '"' && (index + 1 == inner.size() || inner[++index] != '"')) {
      return false;
    }
    Unquoted += inner[index];
  }
  // Reading then points into Unquoted, so it holds only until the next quoted field.
  Reading = Unquoted;
  return true;
}

}  // namespace

bool ParseIsoTime(std::string_view Text, TWallTime& Time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The fixed layout YYYY-MM-DDTHH:MM:SS; each Digits call checks the length before the next
  // substr.
  if (!Digits(Text, 0, 4, year) || Text.substr(4, 1) != "-" || !Digits(Text, 5, 2, month) ||
      Text.substr(7, 1) != "-" || !Digits(Text, 8, 2, day) || Text.substr(10, 1) != "T" ||
      !Digits(Text, 11, 2, hour) || Text.substr(13, 1) != ":" || !Digits(Text, 14, 2, minute) ||
      Text.substr(16, 1) != ":" || !Digits(Text, 17, 2, second)) {
    return false;
  }
  size_t at = 19;
  int milliseconds = 0;
  if (Text.substr(at, 1) == ".") {
    int digit = 0;
    int scale = 100;
    // Each digit weighs a tenth of the one before: ".25" gives 200 + 50 = 250 ms, and digits past
    // the third add zero.
    for (++at; at < Text.size() && Digits(Text, at, 1, digit); ++at) {
      milliseconds += digit * scale;
      scale /= 10;
    }
    // A dot with no digit after it is rejected.
    if (scale == 100) {
      return false;
    }
  }
  int offset = 0;
  if (Text.substr(at) != "Z") {
    int offsetHours = 0, offsetMinutes = 0;
    // The offset must be exactly ±hh:mm and end the text; the size test comes first, so Text[at]
    // and Text[at + 3] are in range.
    if (Text.size() != at + 6 || (Text[at] != '+' && Text[at] != '-') ||
        !Digits(Text, at + 1, 2, offsetHours) || Text[at + 3] != ':' ||
        !Digits(Text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return false;
    }
    // E.g. +02:00 gives 7200, and the UTC time below is the local time less two hours.
    offset = (Text[at] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // A leap second is taken as the second before it.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  Time.OffsetSeconds = offset;
  Time.Utc = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
             std::chrono::seconds(std::min(second, 59)) + std::chrono::milliseconds(milliseconds) -
             std::chrono::seconds(offset);
  return true;
}

void TLogParser::Feed(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const size_t end = Bytes.find('\n');
    const std::string_view piece = Bytes.substr(0, end);
    // Once the partial line and this piece pass kLongestLine, the line is dropped and the rest of
    // it skipped up to its newline.
    if (!FOverlong && FPartial.size() + piece.size() > kLongestLine) {
      FOverlong = true;
      FPartial.clear();
    }
    // With no newline in what is left, the piece waits in FPartial for the next Feed.
    if (end == std::string_view::npos) {
      if (!FOverlong) {
        FPartial += piece;
      }
      return;
    }
    if (FOverlong) {
      ++FCounts.NotRows;
      // An overlong line is still the first line, so no later line can be taken as a heading.
      FFirstLine = false;
    } else if (FPartial.empty()) {
      // A line lying whole in Bytes is taken in place, without a copy.
      TakeLine(piece);
    } else {
      FPartial += piece;
      TakeLine(FPartial);
    }
    FPartial.clear();
    FOverlong = false;
    Bytes.remove_prefix(end + 1);
  }
}

void TLogParser::Finish() {
  // Takes a last line that has no newline; when nothing is pending, the empty line is ignored.
  Feed("\n");
}

void TLogParser::TakeLine(std::string_view Line) {
  if (Line.ends_with('\r')) {
    Line.remove_suffix(1);
  }
  // Only the file's very first line counts as first, even when it is empty or bad.
  const bool first = std::exchange(FFirstLine, false);
  if (first && Line.starts_with(kByteOrderMark)) {
    Line.remove_prefix(kByteOrderMark.size());
  }
  // Blank lines count as neither rows nor bad rows.
  if (Line.empty()) {
    return;
  }
  const size_t comma = Line.find(',');
  std::string_view reading;
  TClock::time_point arrival;
  // Split at the first comma, so the time cannot hold one; ArrivalOf, which may fix the time kind,
  // runs only once the reading field has parsed.
  if (comma == std::string_view::npos || !ReadingOf(Line.substr(comma + 1), FUnquoted, reading) ||
      !ArrivalOf(Line.substr(0, comma), arrival)) {
    // A first line that is not a row may be a heading, and then it is not counted as bad.
    if (!(first && TakeHeading(Line))) {
      ++FCounts.NotRows;
    }
    return;
  }
  // Equal times are kept; an earlier one is counted and left out.
  if (FCounts.Rows > 0 && arrival < FLastArrival) {
    ++FCounts.TimesBack;
    return;
  }
  ++FCounts.Rows;
  FLastArrival = arrival;
  FSeries.Add(reading, arrival);
}

bool TLogParser::TakeHeading(std::string_view Line) {
  // TakeLine passes only nonempty lines, so front() exists. Any first line that starts with a
  // letter is taken as a heading, with or without a start time.
  if (!IsAsciiLetter(Line.front())) {
    return false;
  }
  TWallTime start;
  // The time runs up to the last comma, or to the end of the line when it has none.
  if (Line.starts_with(kStartHeading) &&
      ParseIsoTime(Line.substr(kStartHeading.size(), Line.rfind(',') - kStartHeading.size()),
                   start)) {
    // The start gives seconds-kind rows a wall-clock time in SeriesStart.
    FOrigin = start;
  }
  return true;
}

bool TLogParser::ArrivalOf(std::string_view Text, TClock::time_point& Arrival) {
  TWallTime time;
  double seconds = 0;
  int decimals = 0;
  if (FKind == TTimeKind::Unknown) {
    // The first row decides which of the two the file's times are.
    if (ParseIsoTime(Text, time)) {
      FKind = TTimeKind::Clock;
      // The first clock time is the origin, overriding any heading, so the first row arrives at
      // zero.
      FOrigin = time;
    } else if (ParseDecimalReading(Text, seconds, decimals)) {
      FKind = TTimeKind::Seconds;
    } else {
      return false;
    }
  }
  std::chrono::duration<double> since;
  if (FKind == TTimeKind::Clock) {
    if (!ParseIsoTime(Text, time)) {
      return false;
    }
    since = time.Utc - FOrigin->Utc;
  } else {
    if (!ParseDecimalReading(Text, seconds, decimals)) {
      return false;
    }
    since = std::chrono::duration<double>(seconds);
  }
  // Spans beyond kLongestSpan either way are refused, so that the cast into the clock's
  // nanoseconds cannot overflow.
  if (std::abs(since.count()) > std::chrono::duration<double>(kLongestSpan).count()) {
    return false;
  }
  Arrival = TClock::time_point{} + std::chrono::duration_cast<TClock::duration>(since);
  return true;
}

std::optional<TWallTime> TLogParser::SeriesStart() const {
  // Needs both an origin, from a heading or a clock row, and at least one reading.
  if (!FOrigin || FSeries.Empty()) {
    return std::nullopt;
  }
  // The origin plus the series' start offset, truncated to milliseconds.
  return TWallTime{FOrigin->Utc + std::chrono::duration_cast<std::chrono::milliseconds>(
                                      FSeries.Start() - TClock::time_point{}),
                   FOrigin->OffsetSeconds};
}

bool TLogReader::Open(const std::filesystem::path& Path, std::string& Error) {
  FPath = Path;
  std::error_code error;
  if (std::filesystem::is_directory(Path, error)) {
    Error = "it is a folder";
    return false;
  }
  FFile.open(Path, std::ios::binary);
  if (!FFile.is_open()) {
    Error = std::strerror(errno);
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(Path, error);
  // An unknown size is 0, and Fraction then shows 0 until the read is Done.
  FSize = error ? 0 : size;
  return true;
}

bool TLogReader::ReadFor(std::chrono::milliseconds Budget) {
  const auto start = std::chrono::steady_clock::now();
  // At least one slice is read per call, even with a zero budget; false means reading has ended.
  do {
    if (!ReadSlice()) {
      return false;
    }
  } while (std::chrono::steady_clock::now() - start < Budget);
  return true;
}

bool TLogReader::ReadSlice() {
  if (FState != TState::Reading) {
    return false;
  }
  // Resized on every slice, as End frees the buffer.
  FBuffer.resize(kSliceBytes);
  FFile.read(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
  const auto count = static_cast<size_t>(FFile.gcount());
  FRead += count;
  FParser.Feed({FBuffer.data(), count});
  // A full slice means more may follow.
  if (count == FBuffer.size()) {
    return true;
  }
  // A short read ends the file: a read error, fewer bytes than the size found at Open, or else a
  // true end, where Finish takes a last line that has no newline.
  if (FFile.bad()) {
    End(TState::CutShort, "read error");
  } else if (FRead < FSize) {
    // The row being read when the file went is left out: it may be cut anywhere.
    End(TState::CutShort, "file shrank or went");
  } else {
    FParser.Finish();
    End(TState::Done);
  }
  return false;
}

void TLogReader::Cancel() {
  // Only a read in progress is cancelled, so an ended state is never overwritten.
  if (FState == TState::Reading) {
    End(TState::Cancelled);
  }
}

void TLogReader::End(TState State, std::string Problem) {
  FState = State;
  FProblem = std::move(Problem);
  FFile.close();
  // Swapping with an empty vector gives up the buffer's memory, which clear() would keep.
  std::vector<char>().swap(FBuffer);
}

std::string TLogReader::FileName() const {
  // The file name's UTF-8 bytes, copied into a std::string.
  const std::u8string name = FPath.filename().u8string();
  return {name.begin(), name.end()};
}

double TLogReader::Fraction() const {
  if (FState == TState::Done) {
    return 1;
  }
  // Capped at 1, since the file may have grown past the size found at Open.
  return FSize == 0 ? 0 : std::min(1.0, static_cast<double>(FRead) / static_cast<double>(FSize));
}

std::string LogReportText(const TLogReader& Reader, const std::string& Start) {
  // The percentage is truncated: 0.999 shows as 99 %.
  const std::string percent = std::to_string(static_cast<int>(Reader.Fraction() * 100)) + " %";
  std::string text = Start.empty() ? std::string() : "Started        " + Start + "\n";
  switch (Reader.State()) {
    case TLogReader::TState::Reading:
      text += "Read so far    " + percent + "\n";
      break;
    case TLogReader::TState::Cancelled:
      text += "Cancelled at   " + percent + "\n";
      break;
    case TLogReader::TState::CutShort:
      text += "Cut short      " + Reader.Problem() + "\n";
      break;
    case TLogReader::TState::Done:
      break;
  }
  const TLogCounts& counts = Reader.Parser().Counts();
  // Blank lines count as neither, so a file of blank lines also reads as empty.
  if (Reader.State() == TLogReader::TState::Done && counts.Rows == 0 && counts.NotRows == 0) {
    text += "Empty file\n";
  }
  // Bad rows include those back in time, which are also given on their own.
  return text + "Bad rows       " + std::to_string(counts.NotRows + counts.TimesBack) + " (" +
         std::to_string(counts.TimesBack) + " back in time)\n";
}
