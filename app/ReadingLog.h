// The readings log that --log asks for: each reading the display takes whole becomes one CSV row
// "time,reading", written to the file as it comes, so a crash loses at most the row being
// written.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "ComPort.h"

// A moment in local time, with its offset from UTC.
struct TLocalTime {
  int Year = 1970;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
  int OffsetSeconds = 0;
};
TLocalTime LocalTimeAt(std::chrono::system_clock::time_point Moment);
// Moment as a clock OffsetSeconds ahead of UTC shows it, as a file read back gives its times.
TLocalTime LocalTimeAt(std::chrono::system_clock::time_point Moment, int OffsetSeconds);
TLocalTime LocalTimeNow();
// Time in ISO 8601 with milliseconds and the offset from UTC: 2024-03-31T01:59:59.007+01:00.
std::string IsoTime(const TLocalTime& Time);
// The date and the time to the second, as a title gives them: 2024-03-31 01:59:59.
std::string DateAndClock(const TLocalTime& Time);

// How text files end their lines here: CR LF on Windows, LF elsewhere.
std::string_view SystemLineEnd();

// The row of Reading taken at Time: the time as IsoTime gives it, a comma, the reading's
// characters in UTF-8 (quoted, quotes doubled, when it holds a comma or a quote), LineEnd.
std::string ReadingLogRow(const TLocalTime& Time, const TByteString& Reading,
                          std::string_view LineEnd);

class TReadingLog {
 public:
  TReadingLog() = default;
  ~TReadingLog();
  TReadingLog(const TReadingLog&) = delete;
  TReadingLog& operator=(const TReadingLog&) = delete;

  // Opens Path for appending, creating it if need be. False when it cannot; ErrorString() says
  // why.
  bool Open(const std::string& Path);
  const std::string& ErrorString() const { return FError; }
  const std::string& Path() const { return FPath; }
  // Appends the row of Reading, taken now. False when the row could not be written (a full
  // disk, a share gone); ErrorString() says why, and the next row is tried anew.
  bool Append(const TByteString& Reading);

 private:
  std::FILE* FFile = nullptr;
  std::string FPath;
  std::string FError;
};
