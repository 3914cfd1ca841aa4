// The readings log that --log asks for: each reading the display takes whole becomes one CSV row
// "time,reading", written to the file as it comes, so a crash loses at most the row being
// written.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include "ComPort.h"

class TForm1;

class TReadingLog {
 public:
  // Opens Path for appending, creating it if need be. False when it cannot; ErrorString() says
  // why.
  bool Open(const QString& Path);
  QString ErrorString() const { return FFile.errorString(); }
  // Appends the row of Reading, taken now.
  void Append(const TByteString& Reading);

 private:
  QFile FFile;
};

// The row of Reading taken at Time: the time in ISO 8601 with milliseconds and the offset from
// UTC, a comma, the reading's characters in UTF-8 (quoted, quotes doubled, when it holds a comma
// or a quote), a line feed.
QByteArray ReadingLogRow(const QDateTime& Time, const TByteString& Reading);

// Logs Form's readings to Path. A file that cannot be opened is reported in the error box once
// the window runs, and the panel runs on without a log.
void StartReadingLog(TReadingLog& Log, TForm1& Form, const QString& Path);
