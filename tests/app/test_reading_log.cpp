// The readings log: its rows and the file it appends them to.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "ReadingLog.h"
#include "TempDirectory.h"

namespace {

std::string ContentsOf(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ReadingLogRow, TimeThenReadingQuotedWhereCsvNeedsIt) {
  const TLocalTime time{2024, 3, 31, 1, 59, 59, 7, 3600};
  const struct {
    TByteString Reading;
    std::string Row;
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
    EXPECT_EQ(ReadingLogRow(time, testCase.Reading, "\n"), testCase.Row) << testCase.Reading;
  }
  // West of Greenwich, and on Greenwich time.
  EXPECT_EQ(ReadingLogRow({2024, 12, 1, 23, 0, 0, 0, -19800}, "70", "\n"),
            "2024-12-01T23:00:00.000-05:30,70\n");
  EXPECT_EQ(ReadingLogRow({2024, 12, 1, 23, 0, 0, 0, 0}, "70", "\n"),
            "2024-12-01T23:00:00.000+00:00,70\n");
  // Windows' line end.
  EXPECT_EQ(ReadingLogRow(time, "1,5", "\r\n"), "2024-03-31T01:59:59.007+01:00,\"1,5\"\r\n");
}

// A time read back from a file is shown with the offset the file gave, whatever the zone here.
TEST(LocalTimeAtAnOffset, IsTheMomentOnAClockThatFarFromUtc) {
  const struct {
    long long UtcMilliseconds;
    int OffsetSeconds;
    std::string Iso;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000+00:00"},
      {1714564987512, 7200, "2024-05-01T14:03:07.512+02:00"},
      {1709164799999, -19800, "2024-02-28T18:29:59.999-05:30"},
      {-1, 3600, "1970-01-01T00:59:59.999+01:00"},
  };
  for (const auto& testCase : cases) {
    const std::chrono::system_clock::time_point moment{
        std::chrono::milliseconds(testCase.UtcMilliseconds)};
    EXPECT_EQ(IsoTime(LocalTimeAt(moment, testCase.OffsetSeconds)), testCase.Iso);
  }
  EXPECT_EQ(DateAndClock({2024, 3, 31, 1, 59, 59, 7, 3600}), "2024-03-31 01:59:59");
}

TEST(ReadingLog, AppendsEachRowToTheFileAtOnce) {
  TempDirectory dir;
  const std::string path = dir / "readings.csv";
  std::ofstream(path, std::ios::binary) << "earlier run\n";
  TReadingLog log;
  ASSERT_TRUE(log.Open(path)) << log.ErrorString();
  log.Append("7030012");
  // In the file while the log is still open: nothing waits in a buffer. The row ends as the
  // system's text files do (checked for each system beside its own tests).
  const std::regex rows(
      R"(earlier run\n\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,7030012)" +
      std::string(SystemLineEnd()));
  EXPECT_TRUE(std::regex_match(ContentsOf(path), rows)) << ContentsOf(path);
}

TEST(ReadingLog, OpenFailsWithTheReason) {
  TempDirectory dir;
  const struct {
    std::string Path;
    const char* Why;
  } cases[] = {
      {dir / "missing/readings.csv", "missing folder"},
      {dir.Path(), "a folder"},
  };
  for (const auto& testCase : cases) {
    TReadingLog log;
    EXPECT_FALSE(log.Open(testCase.Path)) << testCase.Why;
    EXPECT_FALSE(log.ErrorString().empty()) << testCase.Why;
  }
}

}  // namespace
