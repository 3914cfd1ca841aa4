#include "ReadingLog.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "CodePage.h"

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long Year, unsigned Month, unsigned Day) {
  Year -= Month <= 2;
  const long long era = (Year >= 0 ? Year : Year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(Year - era * 400);
  const unsigned dayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

}  // namespace

TLocalTime LocalTimeAt(std::chrono::system_clock::time_point Moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(Moment);
  // The main thread is the only caller: localtime's shared result is safe here.
  const std::tm local = *std::localtime(&seconds);
  TLocalTime time;
  time.Year = local.tm_year + 1900;
  time.Month = local.tm_mon + 1;
  time.Day = local.tm_mday;
  time.Hour = local.tm_hour;
  time.Minute = local.tm_min;
  time.Second = local.tm_sec;
  time.Millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Moment.time_since_epoch()).count() %
      1000);
  // The local time read as if it were UTC, less the moment itself, is the offset.
  const long long localSeconds =
      DaysFromCivil(time.Year, static_cast<unsigned>(time.Month), static_cast<unsigned>(time.Day)) *
          86400 +
      time.Hour * 3600 + time.Minute * 60 + time.Second;
  time.OffsetSeconds = static_cast<int>(localSeconds - static_cast<long long>(seconds));
  return time;
}

TLocalTime LocalTimeAt(std::chrono::system_clock::time_point Moment, int OffsetSeconds) {
  using namespace std::chrono;
  const auto local = floor<milliseconds>(Moment) + seconds(OffsetSeconds);
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss clock(local - day);
  TLocalTime time;
  time.Year = static_cast<int>(date.year());
  time.Month = static_cast<int>(static_cast<unsigned>(date.month()));
  time.Day = static_cast<int>(static_cast<unsigned>(date.day()));
  time.Hour = static_cast<int>(clock.hours().count());
  time.Minute = static_cast<int>(clock.minutes().count());
  time.Second = static_cast<int>(clock.seconds().count());
  time.Millisecond = static_cast<int>(clock.subseconds().count());
  time.OffsetSeconds = OffsetSeconds;
  return time;
}

TLocalTime LocalTimeNow() {
  return LocalTimeAt(std::chrono::system_clock::now());
}

std::string IsoTime(const TLocalTime& Time) {
  // With the offset, times stay in order and comparable across a change to or from summer time.
  // Written as +00:00 on Greenwich time too (not Z), so every time has the same shape.
  const int offset = std::abs(Time.OffsetSeconds);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", Time.Year,
                Time.Month, Time.Day, Time.Hour, Time.Minute, Time.Second, Time.Millisecond,
                Time.OffsetSeconds < 0 ? '-' : '+', offset / 3600, offset % 3600 / 60);
  return stamp;
}

std::string DateAndClock(const TLocalTime& Time) {
  std::string text = IsoTime(Time).substr(0, 19);
  text[10] = ' ';
  return text;
}

std::string ReadingLogRow(const TLocalTime& Time, const TByteString& Reading,
                          std::string_view LineEnd) {
  std::string row = IsoTime(Time) + ',';
  const std::string text = Utf8OfBytes(Reading);
  if (text.find_first_of(",\"") == std::string::npos) {
    row += text;
  } else {
    row += '"';
    for (const char character : text) {
      row += character;
      if (character == '"') {
        row += '"';
      }
    }
    row += '"';
  }
  row += LineEnd;
  return row;
}

TReadingLog::~TReadingLog() {
  if (FFile != nullptr) {
    std::fclose(FFile);
  }
}

bool TReadingLog::Open(const std::string& Path) {
  FPath = Path;
  FFile = std::fopen(Path.c_str(), "ab");
  if (FFile == nullptr) {
    FError = std::strerror(errno);
    return false;
  }
  // Unbuffered, so each row goes to the file in one write as it is appended.
  std::setvbuf(FFile, nullptr, _IONBF, 0);
  return true;
}

bool TReadingLog::Append(const TByteString& Reading) {
  const std::string row = ReadingLogRow(LocalTimeNow(), Reading, SystemLineEnd());
  if (std::fwrite(row.data(), 1, row.size(), FFile) == row.size()) {
    return true;
  }
  FError = std::strerror(errno);
  std::clearerr(FFile);
  return false;
}
