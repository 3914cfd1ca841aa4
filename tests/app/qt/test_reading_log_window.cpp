// The readings log as the window runs it, and its times read back by Qt's own clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>

#include "ReadingLog.h"
#include "WindowFixture.h"

namespace {

// Returns the marker "(unreadable)" when the open fails, so a missing file shows in the failed
// assertion instead of passing as empty contents.
QByteArray ContentsOf(const QString& Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST(ReadingLog, AppendsEachRowToTheFileAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("readings.csv");
  {
    // Text from before Open stays in the file as row 0, so opening the log appends rather than
    // truncates.
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier run\n");
  }
  TReadingLog log;
  ASSERT_TRUE(log.Open(path.toStdString()));
  // The logged time holds whole milliseconds, so a time taken in the same millisecond as this one
  // could read earlier; the 1 ms margin covers that.
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  log.Append("7030012");
  // In the file while the log is still open: nothing waits in a buffer.
  const QList<QByteArray> rows = ContentsOf(path).split('\n');
  // Splitting "earlier run\n<row>\n" on '\n' gives three parts, the last one empty.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], "earlier run");
  EXPECT_EQ(rows[2], "");
  // A row is the local time in ISO form with milliseconds and offset, a comma, then the reading.
  const QRegularExpression row(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d),7030012$)");
  const QRegularExpressionMatch match = row.match(QString::fromUtf8(rows[1]));
  ASSERT_TRUE(match.hasMatch()) << rows[1].toStdString();
  const QDateTime logged = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
  EXPECT_GE(logged, before);
  EXPECT_LE(logged, QDateTime::currentDateTime());
  // The offset is the local one at that time.
  EXPECT_EQ(logged.offsetFromUtc(), logged.toLocalTime().offsetFromUtc());

  log.Append("7030013");
  // Three newlines: the earlier line and the two appended rows.
  EXPECT_EQ(ContentsOf(path).count('\n'), 3);
}

class ReadingLogOfTheWindow : public WindowFixture {
 protected:
  QTemporaryDir FDir;
};

TEST_F(ReadingLogOfTheWindow, LogsTheReadingsTheDisplayTakesWhole) {
  StartWithCounter();
  const QString path = FDir.filePath("readings.csv");
  Form1->Panel.StartReadingLog(path.toStdString());
  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->Panel.ComPort1->Active());
  // "1,5" holds a comma, so it is logged in quotes.
  Counter.Write("7030012\r\n9\r1,5\r70301");
  ASSERT_TRUE(CaptionBecomes("70301"));
  QStringList readings;
  for (const QByteArray& row : ContentsOf(path).split('\n')) {
    // The final empty part has no comma; indexOf gives -1, so mid(0) keeps the empty row and
    // yields the last "".
    readings << QString::fromUtf8(row.mid(row.indexOf(',') + 1));
  }
  // The unended reading is not logged, nor the one of a single character.
  EXPECT_EQ(readings, QStringList({"7030012", "\"1,5\"", ""}));
}

TEST_F(ReadingLogOfTheWindow, AFileThatCannotBeOpenedIsReportedOnceAndThePanelRunsOn) {
  StartWithCounter();
  const QString path = FDir.filePath("missing/readings.csv");
  MessageBoxes boxes;
  Form1->Panel.StartReadingLog(path.toStdString());
  // The box is counted after the event loop has had a turn.
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Title, "window_tests");
  EXPECT_EQ(boxes.Seen[0].Text.toStdString(), "Cannot open the readings log " + path.toStdString() +
                                                  "\n" + SystemErrorMessage(ENOENT) + ".");
  EXPECT_EQ(boxes.Seen[0].Icon, QMessageBox::Critical);

  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->Panel.ComPort1->Active());
  Counter.Write("704\r\n");
  EXPECT_TRUE(CaptionBecomes("704"));
  EXPECT_EQ(boxes.Seen.size(), 1u);
  // StartReadingLog does not create the missing directory, so the file never appears.
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
