// What a chart window that shows a file (a log or a saved CSV read back) says of it beside what
// the live chart says: when its series started, in the zone the file wrote, and the file's lines
// in the figures. Both chart windows take these.
#pragma once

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
