// The readings log: its rows, the file it appends them to, and the window handing it readings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cerrno>

#include "ReadingLog.h"
#include "WindowFixture.h"

namespace {

QByteArray ContentsOf(const QString& Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST(ReadingLogRow, TimeThenReadingQuotedWhereCsvNeedsIt) {
  const QDateTime time(QDate(2024, 3, 31), QTime(1, 59, 59, 7), QTimeZone(3600));
  const struct {
    TByteString Reading;
    QByteArray Row;
  } cases[] = {
      {"7030012", "2024-03-31T01:59:59.007+01:00,7030012\n"},
      {"14.31", "2024-03-31T01:59:59.007+01:00,14.31\n"},
      {" 7 0 ", "2024-03-31T01:59:59.007+01:00, 7 0 \n"},
      {"1,5", "2024-03-31T01:59:59.007+01:00,\"1,5\"\n"},
      {"say \"hi\"", "2024-03-31T01:59:59.007+01:00,\"say \"\"hi\"\"\"\n"},
      {"\"", "2024-03-31T01:59:59.007+01:00,\"\"\"\"\n"},
      // Bytes from 128 up are the characters the display shows, in UTF-8.
      {"\xe9\x80\x81", "2024-03-31T01:59:59.007+01:00,\xc3\xa9\xe2\x82\xac\xc2\x81\n"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ReadingLogRow(time, testCase.Reading), testCase.Row) << testCase.Reading;
  }
  // West of Greenwich, and on Greenwich time.
  EXPECT_EQ(ReadingLogRow(QDateTime(QDate(2024, 12, 1), QTime(23, 0), QTimeZone(-19800)), "70"),
            "2024-12-01T23:00:00.000-05:30,70\n");
  EXPECT_EQ(ReadingLogRow(QDateTime(QDate(2024, 12, 1), QTime(23, 0), QTimeZone(0)), "70"),
            "2024-12-01T23:00:00.000+00:00,70\n");
}

TEST(ReadingLog, AppendsEachRowToTheFileAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("readings.csv");
  {
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier run\n");
  }
  TReadingLog log;
  ASSERT_TRUE(log.Open(path));
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  log.Append("7030012");
  // In the file while the log is still open: nothing waits in a buffer.
  const QList<QByteArray> rows = ContentsOf(path).split('\n');
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], "earlier run");
  EXPECT_EQ(rows[2], "");
  const QRegularExpression row(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d),7030012$)");
  const QRegularExpressionMatch match = row.match(QString::fromUtf8(rows[1]));
  ASSERT_TRUE(match.hasMatch()) << rows[1].toStdString();
  const QDateTime logged = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
  EXPECT_GE(logged, before);
  EXPECT_LE(logged, QDateTime::currentDateTime());
  // The offset is the local one at that time.
  EXPECT_EQ(logged.offsetFromUtc(), logged.toLocalTime().offsetFromUtc());

  log.Append("7030013");
  EXPECT_EQ(ContentsOf(path).count('\n'), 3);
}

TEST(ReadingLog, OpenFailsWithTheReason) {
  QTemporaryDir dir;
  const struct {
    QString Path;
    const char* Why;
  } cases[] = {
      {dir.filePath("missing/readings.csv"), "missing folder"},
      {dir.path(), "a folder"},
  };
  for (const auto& testCase : cases) {
    TReadingLog log;
    EXPECT_FALSE(log.Open(testCase.Path)) << testCase.Why;
    EXPECT_FALSE(log.ErrorString().isEmpty()) << testCase.Why;
  }
}

class ReadingLogOfTheWindow : public WindowFixture {
 protected:
  QTemporaryDir FDir;
  TReadingLog FLog;
};

TEST_F(ReadingLogOfTheWindow, LogsTheReadingsTheDisplayTakesWhole) {
  StartWithCounter();
  const QString path = FDir.filePath("readings.csv");
  StartReadingLog(FLog, *Form1, path);
  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->ComPort1->Active());
  Counter.Write("7030012\r\n9\r1,5\r70301");
  ASSERT_TRUE(CaptionBecomes("70301"));
  QStringList readings;
  for (const QByteArray& row : ContentsOf(path).split('\n')) {
    readings << QString::fromUtf8(row.mid(row.indexOf(',') + 1));
  }
  // The unended reading is not logged, nor the one of a single character.
  EXPECT_EQ(readings, QStringList({"7030012", "\"1,5\"", ""}));
}

TEST_F(ReadingLogOfTheWindow, AFileThatCannotBeOpenedIsReportedOnceAndThePanelRunsOn) {
  StartWithCounter();
  const QString path = FDir.filePath("missing/readings.csv");
  MessageBoxes boxes;
  StartReadingLog(FLog, *Form1, path);
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Title, "window_tests");
  EXPECT_EQ(boxes.Seen[0].Text.toStdString(), "Cannot open the readings log " + path.toStdString() +
                                                  "\n" + SystemErrorMessage(ENOENT) + ".");
  EXPECT_EQ(boxes.Seen[0].Icon, QMessageBox::Critical);

  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->ComPort1->Active());
  Counter.Write("704\r\n");
  EXPECT_TRUE(CaptionBecomes("704"));
  EXPECT_EQ(boxes.Seen.size(), 1u);
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
