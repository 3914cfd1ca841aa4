// Reading a log or a saved CSV back into a series: the good files and the bad, cut into pieces
// anywhere, and the file read a slice at a time: to its end, cancelled, cut short under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "LogReader.h"
#include "TempDirectory.h"

namespace {

// What one parse left behind: the parser's counts, the series' seconds and its readings rebuilt as
// numbers, how many readings were text, and the start the file gave, if any.
struct TParsed {
  TLogCounts Counts;
  std::vector<double> Seconds;
  std::vector<double> Readings;
  size_t NotANumbers = 0;
  std::optional<TWallTime> Start;
};

// Cuts Text into PieceSize-byte pieces so that a line, a quoted field, a CR LF pair or the byte
// order mark can be split across Feed calls. For 10 bytes in pieces of 7, Feed gets bytes 0 to 6
// and then 7 to 9, because substr stops at the end.
TParsed Parse(const std::string& Text, size_t PieceSize) {
  TReadingSeries series;
  TLogParser parser(series);
  for (size_t at = 0; at < Text.size(); at += PieceSize) {
    parser.Feed(std::string_view(Text).substr(at, PieceSize));
  }
  // Finish is what turns a last line with no line end into a row. The CR LF case without a final
  // line end depends on it.
  parser.Finish();
  TParsed parsed{
      parser.Counts(), series.Times(), {}, series.NotANumberCount(), parser.SeriesStart()};
  // The series keeps each reading as an offset from Reference(), so the reading is the sum of the
  // two.
  for (const double offset : series.Offsets()) {
    parsed.Readings.push_back(series.Reference() + offset);
  }
  return parsed;
}

// Parses an expected start. A text that does not parse fails the test and names the text.
TWallTime Iso(const char* Text) {
  TWallTime time;
  EXPECT_TRUE(ParseIsoTime(Text, time)) << Text;
  return time;
}

// A time must have four-digit years, two-digit fields, a T, an offset as +hh:mm or Z, and nothing
// after it. A fraction, when present, needs at least one digit, and digits past milliseconds are
// cut off, so .1234567 gives 123 ms. For example, 1969-12-31T19:30:00.001-04:30 plus 4 h 30 m is
// 1970-01-01T00:00:00.001 UTC, which is 1 ms. Feb 29 of 2023 and hour 24 are refused.
TEST(IsoTime, AsTheLogWritesItAndNothingElse) {
  const struct {
    const char* Text;
    bool IsTime;
    long long UtcMilliseconds;
    int OffsetSeconds;
  } cases[] = {
      {"1970-01-01T00:00:00.000+00:00", true, 0, 0},
      {"1970-01-01T02:00:01.250+02:00", true, 1250, 7200},
      {"1969-12-31T19:30:00.001-04:30", true, 1, -16200},
      {"2024-02-29T00:00:00Z", true, 1709164800000, 0},
      {"2024-02-29T00:00:00.1234567Z", true, 1709164800123, 0},
      {"2023-02-29T00:00:00.000+00:00", false, 0, 0},
      {"2024-13-01T00:00:00.000+00:00", false, 0, 0},
      {"2024-01-01T24:00:00.000+00:00", false, 0, 0},
      {"2024-01-01T00:00:00.+00:00", false, 0, 0},
      {"2024-01-01T00:00:00.000+0100", false, 0, 0},
      {"2024-01-01 00:00:00.000+01:00", false, 0, 0},
      {"2024-01-01T00:00:00.000+01:00 ", false, 0, 0},
      {"2024-1-01T00:00:00.000+01:00", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Text);
    TWallTime time;
    // ASSERT stops the case on a wrong verdict before the fields of a time that was never parsed
    // are compared.
    ASSERT_EQ(ParseIsoTime(testCase.Text, time), testCase.IsTime);
    if (testCase.IsTime) {
      EXPECT_EQ(time.Utc.time_since_epoch().count(), testCase.UtcMilliseconds);
      EXPECT_EQ(time.OffsetSeconds, testCase.OffsetSeconds);
    }
  }
}

// The late-start Save CSV case is read against its heading: 14:03:07.512 plus 2.5 s gives a start
// of 14:03:10.012, and the seconds then count from that row, so 2.5 and 3.0 become 0 and 0.5. In
// the times-back case, 1.0 and 1.999 fall below 2.0 and are left out, which makes TimesBack 2.
// With text readings the start is the first reading that joined, at 08.000. A first line such as
// "7030001" is no heading and counts as a bad row.
TEST(LogParser, GoodAndBadFilesWhereverThePiecesAreCut) {
  const std::string overlong(5000, '7');
  const struct {
    const char* What;
    std::string Text;
    TLogCounts Counts;
    std::vector<double> Seconds;
    std::vector<double> Readings;
    size_t NotANumbers;
    const char* Start;  // nullptr: the file does not say
  } cases[] = {
      {"a log, LF",
       "2024-05-01T14:03:07.512+02:00,7030012\n2024-05-01T14:03:08.013+02:00,7030008\n",
       {2, 0, 0},
       {0, 0.501},
       {7030012, 7030008},
       0,
       "2024-05-01T14:03:07.512+02:00"},
      {"a log, CR LF, no line end after the last row",
       "2024-05-01T14:03:07.512+02:00,7030012\r\n2024-05-01T14:03:08.013+02:00,7030008",
       {2, 0, 0},
       {0, 0.501},
       {7030012, 7030008},
       0,
       "2024-05-01T14:03:07.512+02:00"},
      {"a log with a heading, a byte order mark and blank lines",
       "\xEF\xBB\xBFtime,reading\r\n\r\n2024-05-01T14:03:07.512+02:00,7030012\r\n\r\n",
       {1, 0, 0},
       {0},
       {7030012},
       0,
       "2024-05-01T14:03:07.512+02:00"},
      {"Save CSV with its start",
       "seconds since 2024-05-01T14:03:07.512+02:00,reading\n0.000,7030012\n0.501,7030008\n",
       {2, 0, 0},
       {0, 0.501},
       {7030012, 7030008},
       0,
       "2024-05-01T14:03:07.512+02:00"},
      {"Save CSV on Windows, of a series whose first reading came late",
       "seconds since 2024-05-01T14:03:07.512+02:00,reading\r\n2.500,7030012\r\n3.000,7030008\r\n",
       {2, 0, 0},
       {0, 0.5},
       {7030012, 7030008},
       0,
       "2024-05-01T14:03:10.012+02:00"},
      {"Save CSV of an empty series", "seconds,reading\n", {0, 0, 0}, {}, {}, 0, nullptr},
      {"seconds without a heading",
       "0,7030012\n1.5,7030012.5\n",
       {2, 0, 0},
       {0, 1.5},
       {7030012, 7030012.5},
       0,
       nullptr},
      {"text readings, quoted or not, are rows the series counts",
       "2024-05-01T14:03:07.512+02:00,D0P090010\n"
       "2024-05-01T14:03:07.600+02:00,\"7,030\"\n"
       "2024-05-01T14:03:07.700+02:00,\"say \"\"hi\"\"\"\n"
       "2024-05-01T14:03:08.000+02:00,7030012\n",
       {4, 0, 0},
       {0},
       {7030012},
       3,
       "2024-05-01T14:03:08.000+02:00"},
      {"times that go back are left out; the same time again is not back",
       "0.0,7030001\n2.0,7030002\n1.0,7030003\n2.0,7030004\n1.999,7030005\n3.0,7030006\n",
       {4, 0, 2},
       {0, 2, 2, 3},
       {7030001, 7030002, 7030004, 7030006},
       0,
       nullptr},
      {"over the change to summer time the offset keeps the times in order",
       "2024-03-31T01:59:59.500+01:00,7030001\n2024-03-31T03:00:00.000+02:00,7030002\n",
       {2, 0, 0},
       {0, 0.5},
       {7030001, 7030002},
       0,
       "2024-03-31T01:59:59.500+01:00"},
      {"lines that are not time,reading",
       "0.0,7030001\n"
       "hello\n"
       "7030002\n"
       "1.0,7030003,extra\n"
       "1.0,\"7030003\n"
       "1.0,\"70\"30\"\n"
       "2024-05-01T14:03:07.512+02:00,7030004\n"
       "-1.0,7030005\n"
       "1e9999,7030006\n"
       "9999999999999,7030006\n" +
           overlong + "\n2.0," + overlong + "\n" + "3.0,7030007\n",
       {2, 11, 0},
       {0, 3},
       {7030001, 7030007},
       0,
       nullptr},
      {"a first line that is no heading is counted",
       "7030001\n0.0,7030002\n",
       {1, 1, 0},
       {0},
       {7030002},
       0,
       nullptr},
      {"binary",
       std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\xff,\xfe\n\x01\x02", 24),
       {0, 4, 0},
       {},
       {},
       0,
       nullptr},
      {"empty", "", {0, 0, 0}, {}, {}, 0, nullptr},
  };
  for (const auto& testCase : cases) {
    // Pieces of 1, 2 and 7 bytes split every token. Pieces of 4096 bytes still split the 5000-byte
    // lines. Pieces of 100000 bytes hold each file whole.
    for (const size_t pieceSize : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}, size_t{100000}}) {
      SCOPED_TRACE(std::string(testCase.What) + ", in pieces of " + std::to_string(pieceSize));
      const TParsed parsed = Parse(testCase.Text, pieceSize);
      EXPECT_EQ(parsed.Counts.Rows, testCase.Counts.Rows);
      EXPECT_EQ(parsed.Counts.NotRows, testCase.Counts.NotRows);
      EXPECT_EQ(parsed.Counts.TimesBack, testCase.Counts.TimesBack);
      // ASSERT keeps the index loop below inside both vectors.
      ASSERT_EQ(parsed.Seconds.size(), testCase.Seconds.size());
      for (size_t index = 0; index < parsed.Seconds.size(); ++index) {
        // Seconds are differences of times, such as 0.501 from 08.013 minus 07.512, so they are
        // compared with a tolerance.
        EXPECT_NEAR(parsed.Seconds[index], testCase.Seconds[index], 1e-9) << index;
      }
      EXPECT_EQ(parsed.Readings, testCase.Readings);
      EXPECT_EQ(parsed.NotANumbers, testCase.NotANumbers);
      // A start is expected exactly when the case names one. A nullptr means the file gave none.
      ASSERT_EQ(parsed.Start.has_value(), testCase.Start != nullptr);
      if (testCase.Start != nullptr) {
        const TWallTime start = Iso(testCase.Start);
        EXPECT_EQ(parsed.Start->Utc, start.Utc);
        EXPECT_EQ(parsed.Start->OffsetSeconds, start.OffsetSeconds);
      }
    }
  }
}

// What Save CSV writes reads back as the series it was.
TEST(LogParser, ASavedSeriesReadsBackAsItWas) {
  // 500 readings 250 ms apart, all with seven integer digits and one decimal. Index 13, for
  // example, gives 7030000 + 13 % 11 = 7030002 and ".3".
  TReadingSeries saved;
  for (int index = 0; index < 500; ++index) {
    saved.Add(std::to_string(7030000 + index % 11) + "." + std::to_string(index % 10),
              TReadingSeries::TClock::time_point{} + index * std::chrono::milliseconds(250));
  }
  std::string csv;
  WriteSeriesCsv(saved, "2024-05-01T14:03:07.512+02:00", "\r\n",
                 [&](std::string_view Piece) { csv += Piece; });
  const TParsed parsed = Parse(csv, 1000);
  EXPECT_EQ(parsed.Counts.Rows, saved.Count());
  // The seconds are compared exactly because multiples of 0.25 s print exactly with three decimals
  // and parse back to the same double.
  EXPECT_EQ(parsed.Seconds, saved.Times());
  ASSERT_EQ(parsed.Readings.size(), saved.Count());
  for (size_t index = 0; index < saved.Count(); ++index) {
    // Reference plus offset can round in the last bits, so the readings are compared with a
    // tolerance.
    EXPECT_NEAR(parsed.Readings[index], saved.Reference() + saved.Offset(index), 1e-6);
  }
  ASSERT_TRUE(parsed.Start.has_value());
  EXPECT_EQ(parsed.Start->Utc, Iso("2024-05-01T14:03:07.512+02:00").Utc);
}

// Rows "seconds,reading" for readings 0.1 s apart, Count of them.
std::string CsvRows(size_t Count) {
  // Index 23 gives "2.3,7030006\n". Each row is at least 12 bytes, so rows × 12 bytes is a lower
  // bound on the text's size.
  std::string text;
  for (size_t index = 0; index < Count; ++index) {
    text += std::to_string(index / 10) + "." + std::to_string(index % 10) + "," +
            std::to_string(7030000 + index % 17) + "\n";
  }
  return text;
}

void WriteFile(const std::string& Path, const std::string& Text) {
  // Binary mode keeps "\n" as one byte on every platform, so the file's size is the text's size.
  std::ofstream(Path, std::ios::binary) << Text;
}

// Series is declared before Reader, so it is built before Reader is bound to it.
class LogReader : public testing::Test {
 protected:
  TempDirectory Directory;
  TReadingSeries Series;
  TLogReader Reader{Series};

  // ReadSlice returns true while more of the file remains to be read.
  void ReadToTheEnd() {
    while (Reader.ReadSlice()) {
    }
  }
};

TEST_F(LogReader, ReadsTheWholeFileASliceAtATime) {
  // Rows of at least 12 bytes make the text more than two slices long, which the next assert
  // checks. Reading it therefore takes several slices.
  const size_t rows = 3 * TLogReader::kSliceBytes / 12;
  const std::string text = CsvRows(rows);
  ASSERT_GT(text.size(), 2 * TLogReader::kSliceBytes);
  WriteFile(Directory / "run.csv", text);
  std::string error;
  ASSERT_TRUE(Reader.Open(Directory / "run.csv", error)) << error;
  double before = 0;
  size_t slices = 0;
  // After every slice that leaves more to read, the fraction has risen and the series is still
  // missing rows. So no single slice read the whole file.
  while (Reader.ReadSlice()) {
    ++slices;
    EXPECT_GT(Reader.Fraction(), before);
    before = Reader.Fraction();
    EXPECT_LT(Series.Count(), rows);
  }
  EXPECT_GE(slices, 2u);
  EXPECT_EQ(Reader.State(), TLogReader::TState::Done);
  // Once Done, Fraction is exactly 1.
  EXPECT_EQ(Reader.Fraction(), 1);
  EXPECT_EQ(Series.Count(), rows);
  EXPECT_EQ(Reader.Parser().Counts().Rows, rows);
  // After Done, ReadSlice keeps returning false.
  EXPECT_FALSE(Reader.ReadSlice());
  // With an empty start text and nothing wrong, the report is the single bad-rows line.
  EXPECT_EQ(LogReportText(Reader, ""), "Bad rows       0 (0 back in time)\n");
  // FileName has no folder in it.
  EXPECT_EQ(Reader.FileName(), "run.csv");
}

TEST_F(LogReader, AFileThatCannotBeOpenedSaysWhy) {
  std::string error;
  // A missing file gives some message, whatever its wording.
  EXPECT_FALSE(Reader.Open(Directory / "missing.csv", error));
  EXPECT_FALSE(error.empty());
  error.clear();
  // A folder gives its own message.
  EXPECT_FALSE(Reader.Open(Directory.Path(), error));
  EXPECT_EQ(error, "it is a folder");
}

TEST_F(LogReader, AnEmptyFileIsReadAndSaidToBeEmpty) {
  WriteFile(Directory / "empty.csv", "");
  std::string error;
  ASSERT_TRUE(Reader.Open(Directory / "empty.csv", error)) << error;
  ReadToTheEnd();
  EXPECT_EQ(Reader.State(), TLogReader::TState::Done);
  EXPECT_TRUE(Series.Empty());
  // Even an empty file ends in Done. The report marks it with an "Empty file" line.
  EXPECT_NE(LogReportText(Reader, "2024-05-01 00:00:00").find("\nEmpty file\n"), std::string::npos);
}

TEST_F(LogReader, CancelledItKeepsWhatItRead) {
  WriteFile(Directory / "run.csv", CsvRows(3 * TLogReader::kSliceBytes / 12));
  std::string error;
  ASSERT_TRUE(Reader.Open(Directory / "run.csv", error)) << error;
  // One slice reads some rows, as the next checks show, before Cancel is called.
  ASSERT_TRUE(Reader.ReadSlice());
  const size_t read = Series.Count();
  EXPECT_GT(read, 0u);
  Reader.Cancel();
  // After Cancel no further slice is read, so the series keeps the count it had.
  EXPECT_FALSE(Reader.ReadSlice());
  EXPECT_EQ(Reader.State(), TLogReader::TState::Cancelled);
  EXPECT_EQ(Series.Count(), read);
  // The report starts with the start text it was given, followed straight away by the cancel line.
  EXPECT_EQ(LogReportText(Reader, "2024-05-01 00:00:00")
                .find("Started        2024-05-01 00:00:00\nCancelled at   "),
            0u);
}

// The file cut short under the reader, as when a share goes or another program truncates it:
// what was read stays, the row it was in is left out, and the reader says so.
TEST_F(LogReader, AFileCutShortWhileReadIsReported) {
  const std::string path = Directory / "run.csv";
  WriteFile(path, CsvRows(3 * TLogReader::kSliceBytes / 12));
  std::string error;
  ASSERT_TRUE(Reader.Open(path, error)) << error;
  ASSERT_TRUE(Reader.ReadSlice());
  const size_t read = Series.Count();
  // The file is cut to just over one slice, below what the first slice already read through.
  std::filesystem::resize_file(path, TLogReader::kSliceBytes + 100);
  ReadToTheEnd();
  EXPECT_EQ(Reader.State(), TLogReader::TState::CutShort);
  EXPECT_EQ(Reader.Problem(), "file shrank or went");
  // Rows still come after the cut, so the series grows past what the first slice gave it.
  EXPECT_GT(Series.Count(), read);
  // The row the cut fell in does not count as a bad row either.
  EXPECT_EQ(Reader.Parser().Counts().NotRows, 0u);
  EXPECT_NE(
      LogReportText(Reader, "2024-05-01 00:00:00").find("\nCut short      file shrank or went\n"),
      std::string::npos);
}

// More rows than the chart holds: the newest are kept, as in a live run, and the figures say how
// many were let go.
TEST_F(LogReader, ALogLongerThanTheChartKeepsItsNewestReadings) {
  // The file holds two drops' worth of rows more than the series can keep.
  const size_t rows = TReadingSeries::kCapacity + 2 * TReadingSeries::kDropWhenFull;
  WriteFile(Directory / "long.csv", CsvRows(rows));
  std::string error;
  ASSERT_TRUE(Reader.Open(Directory / "long.csv", error)) << error;
  ReadToTheEnd();
  EXPECT_EQ(Series.Count(), TReadingSeries::kCapacity);
  EXPECT_EQ(Series.DroppedCount(), 2 * TReadingSeries::kDropWhenFull);
  // Row rows − 1 was written with index/10 seconds, so the newest reading sits at (rows − 1)/10 s.
  EXPECT_NEAR(Series.Times().back(), (rows - 1) / 10.0, 1e-6);
  // Times still count from the file's first row, so the oldest kept row, number 2 × kDropWhenFull,
  // keeps its own seconds.
  EXPECT_NEAR(Series.Times().front(), 2 * TReadingSeries::kDropWhenFull / 10.0, 1e-6);
}

}  // namespace
