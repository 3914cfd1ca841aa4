// Reads a file that --log or Save CSV wrote back into a readings series of its own, a slice at a
// time, so that a window stays responsive while a night's log comes in. What does not fit is
// counted and reported, never fatal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReadingSeries.h"

// A moment as a file gives it: the time in UTC and the offset from UTC it was written with.
struct TWallTime {
  std::chrono::sys_time<std::chrono::milliseconds> Utc;
  int OffsetSeconds = 0;
};
// ISO 8601 as the log writes it, 2024-05-01T14:03:07.512+02:00; the fraction may be missing or
// longer, and Z may stand for +00:00.
bool ParseIsoTime(std::string_view Text, TWallTime& Time);

struct TLogCounts {
  // Lines that were rows "time,reading", a reading that is text among them.
  size_t Rows = 0;
  // Lines that were not (a heading is not counted): wrong columns, a time that is none, binary.
  size_t NotRows = 0;
  // Rows whose time lay before the row before them; left out, as a series runs forward.
  size_t TimesBack = 0;
};

// Lines in, readings out: the rows of a log ("time,reading" with ISO times) or of Save CSV
// ("seconds,reading" under a heading that may give the start), with LF or CR LF, in pieces cut
// anywhere.
class TLogParser {
 public:
  // Longer lines are no rows of ours; they are skipped without being kept.
  static constexpr size_t kLongestLine = 4096;

  explicit TLogParser(TReadingSeries& Series) : FSeries(Series) {}

  void Feed(std::string_view Bytes);
  // Takes the last line when the file does not end with a line end.
  void Finish();

  const TLogCounts& Counts() const { return FCounts; }
  // When the series' first reading was taken, where the file says it: a log's times always, a
  // CSV's where its heading gives the start.
  std::optional<TWallTime> SeriesStart() const;

 private:
  enum class TTimeKind { Unknown, Clock, Seconds };
  void TakeLine(std::string_view Line);
  bool TakeHeading(std::string_view Line);
  // The time of a row as the series counts it; false when the text is no time of the file's kind.
  bool ArrivalOf(std::string_view Text, TReadingSeries::TClock::time_point& Arrival);

  TReadingSeries& FSeries;
  TLogCounts FCounts;
  // The line begun in the last piece, unless it is already too long.
  std::string FPartial;
  bool FOverlong = false;
  // A quoted reading, its quotes taken off.
  std::string FUnquoted;
  bool FFirstLine = true;
  TTimeKind FKind = TTimeKind::Unknown;
  // The moment the series' clock counts from, where the file gives it.
  std::optional<TWallTime> FOrigin;
  TReadingSeries::TClock::time_point FLastArrival{};
};

// A file read into a series a slice at a time.
class TLogReader {
 public:
  static constexpr size_t kSliceBytes = 256 * 1024;
  // A window reads for about this long at a time on its main thread, so that input and paints
  // come between.
  static constexpr std::chrono::milliseconds kWindowBudget{20};
  enum class TState { Reading, Done, Cancelled, CutShort };

  explicit TLogReader(TReadingSeries& Series) : FParser(Series) {}

  // False with Error when the file cannot be opened.
  bool Open(const std::filesystem::path& Path, std::string& Error);
  // Reads slices for about Budget, at least one; false once reading has ended.
  bool ReadFor(std::chrono::milliseconds Budget);
  // Reads one slice; false once reading has ended.
  bool ReadSlice();
  // Stops where it is; the readings read so far stay.
  void Cancel();

  TState State() const { return FState; }
  // How much of the file has been read, 0 to 1.
  double Fraction() const;
  const TLogParser& Parser() const { return FParser; }
  const std::filesystem::path& Path() const { return FPath; }
  // The file's name without its folder, in UTF-8.
  std::string FileName() const;
  // Why reading was cut short.
  const std::string& Problem() const { return FProblem; }

 private:
  void End(TState State, std::string Problem = {});

  TLogParser FParser;
  std::filesystem::path FPath;
  std::ifstream FFile;
  std::uintmax_t FSize = 0;
  std::uintmax_t FRead = 0;
  std::vector<char> FBuffer;
  TState FState = TState::Reading;
  std::string FProblem;
};

// The reader's lines for the figures' text: when the series started (Start, where the file says),
// how far the file has been read, and the rows left out.
std::string LogReportText(const TLogReader& Reader, const std::string& Start);
