// What a chart window that shows a file (a log or a saved CSV read back) says of it beside what
// the live chart says: when its series started, in the zone the file wrote, and the file's lines
// in the figures. Both chart windows take these.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "LogReader.h"
#include "ReadingLog.h"

// Where the file says.
std::optional<TLocalTime> FileSeriesStart(const TLogReader& Reader);
// "HH:mm:ss" for the plot's title (the figures give the date), or words that say it is not known.
std::string FileStartClock(const TLogReader& Reader);
// ISO 8601 for a CSV's heading; empty where the file does not say.
std::string FileStartIso(const TLogReader& Reader);
// The lines the figures' text adds for the file.
std::string FileNotes(const TLogReader& Reader);

// A file read into a window's series from the window's timer: each turn reads for about
// TLogReader::kWindowBudget and then has the window show how far it got; once reading has ended,
// at the file's end or by Cancel, the window is told, once.
class TFileReading {
 public:
  TFileReading(TReadingSeries& Series, std::function<void()> Progressed,
               std::function<void()> Ended);

  // False with Error when the file cannot be opened.
  bool Open(const std::filesystem::path& Path, std::string& Error) {
    return FReader.Open(Path, Error);
  }
  void Turn();
  void Cancel();
  const TLogReader& Reader() const { return FReader; }

 private:
  TLogReader FReader;
  std::function<void()> FProgressed;
  std::function<void()> FEnded;
};
