/*
 * Checks TReadingDisplay. Receive takes counter bytes and calls the caption callback given at
 * construction once for each byte, while DisplayText and the unfinished ReadingBuffer hold the
 * state. One table of cases is replayed twice, as a single chunk and then one byte at a time, and
 * both runs must agree. A second table sets SetOnReading and checks three things: which whole
 * readings are handed on, that the display already shows each one when it is handed on, and that
 * setting it leaves the captions as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReadingDisplay.h"

namespace {

using Captions = std::vector<TByteString>;

// A row of the table: Before sets up the state, then Bytes is fed, and its captions and the final
// DisplayText and ReadingBuffer are compared.
struct DisplayCase {
  const char* Name;
  // Received first; the captions it gives are not checked.
  TByteString Before;
  TByteString Bytes;
  // One caption per byte of Bytes.
  Captions Expected;
  // The state once Bytes is in. ReadingBuffer keeps the bytes received since the last control
  // byte, as the trailing 6 of the byte 0 case shows.
  TByteString DisplayTextAfter;
  TByteString ReadingBufferAfter;
};

// In the second row the old display 147 is overwritten from the left: 7 gives 747, 0 gives 707,
// and the CR cuts it to 70. The byte 0 row is built with an explicit length of 4 because a plain
// literal would stop at the NUL. Splitting the literal keeps \0 and 6 from being read as one octal
// escape.
const DisplayCase kCases[] = {
    {"new reading overwrites equal digits",
     "704\r",
     "705\r\n",
     {"704", "704", "705", "705", "705"},
     "705",
     ""},
    {"shorter reading shows the old tail until it ends",
     "147\r",
     "70\r",
     {"747", "707", "70"},
     "70",
     ""},
    {"one-character reading does not replace the display", "70\r", "9\r", {"90", "90"}, "90", ""},
    {"first byte ever is a line feed", "", "\n", {""}, "", ""},
    {"bytes 127 and up are printable",
     "",
     "\x7f\x80\xff\r",
     {"\x7f", "\x7f\x80", "\x7f\x80\xff", "\x7f\x80\xff"},
     "\x7f\x80\xff",
     ""},
    {"byte 31 ends a reading, byte 32 does not",
     "",
     "1\x1f 2\x1f",
     {"1", "1", " ", " 2", " 2"},
     " 2",
     ""},
    {"byte 0 ends a reading",
     "",
     std::string("45\0"
                 "6",
                 4),
     {"4", "45", "45", "65"},
     "65",
     "6"},
    {"longer reading leaves no old text behind",
     "12\r",
     "3456\r",
     {"32", "34", "345", "3456", "3456"},
     "3456",
     ""},
    {"second control byte in a row changes nothing",
     "",
     "12\r\r",
     {"1", "12", "12", "12"},
     "12",
     ""},
    {"empty data sets no caption", "12\r3", "", {}, "32", "3"},
    {"partial reading goes on with later data", "12\r3", "4\r", {"34", "34"}, "34", ""},
    {"a reading stops growing at its limit",
     std::string(TReadingDisplay::kReadingLimit - 1, '7'),
     "89\r",
     {std::string(TReadingDisplay::kReadingLimit - 1, '7') + "8",
      std::string(TReadingDisplay::kReadingLimit - 1, '7') + "8",
      std::string(TReadingDisplay::kReadingLimit - 1, '7') + "8"},
     std::string(TReadingDisplay::kReadingLimit - 1, '7') + "8",
     ""},
};

struct Recorder {
  Captions Seen;
  // The callback captures this, so a Recorder must stay where it was built. Seen is declared first
  // so it exists before Display can call back.
  TReadingDisplay Display{[this](const TByteString& Caption) { Seen.push_back(Caption); }};
};

TEST(ReadingDisplay, StartsEmpty) {
  Recorder recorder;
  EXPECT_EQ(recorder.Display.ReadingBuffer(), "");
  EXPECT_EQ(recorder.Display.DisplayText(), "");
  EXPECT_TRUE(recorder.Seen.empty());
}

// Each case is fed as one chunk and again one byte per chunk: both must give the same captions.
TEST(ReadingDisplay, TableOfCases) {
  for (const DisplayCase& testCase : kCases) {
    SCOPED_TRACE(testCase.Name);
    Recorder whole;
    whole.Display.Receive(testCase.Before);
    // Drops the captions of Before, so only those of Bytes are compared.
    whole.Seen.clear();
    whole.Display.Receive(testCase.Bytes);
    EXPECT_EQ(whole.Seen, testCase.Expected);
    EXPECT_EQ(whole.Display.DisplayText(), testCase.DisplayTextAfter);
    EXPECT_EQ(whole.Display.ReadingBuffer(), testCase.ReadingBufferAfter);

    Recorder byteByByte;
    for (const char byte : testCase.Before + testCase.Bytes) {
      byteByByte.Display.Receive(TByteString(1, byte));
    }
    // Every byte, control bytes included, gives exactly one caption, so the last Bytes.size()
    // captions belong to Bytes.
    ASSERT_EQ(byteByByte.Seen.size(), testCase.Before.size() + testCase.Bytes.size());
    const Captions tail(byteByByte.Seen.begin() + static_cast<long>(testCase.Before.size()),
                        byteByByte.Seen.end());
    EXPECT_EQ(tail, testCase.Expected);
    EXPECT_EQ(byteByByte.Display.DisplayText(), testCase.DisplayTextAfter);
    EXPECT_EQ(byteByByte.Display.ReadingBuffer(), testCase.ReadingBufferAfter);
  }
}

// The readings handed on are those the display takes whole: ended by a control byte, and of
// more than one character. However the stream is chunked.
TEST(ReadingDisplay, HandsOnEachReadingItTakesWhole) {
  using namespace std::string_literals;
  const std::string atLimit(TReadingDisplay::kReadingLimit, '7');
  const struct {
    const char* Name;
    TByteString Bytes;
    std::vector<TByteString> Readings;
  } cases[] = {
      {"one reading ended by CR LF", "704\r\n", {"704"}},
      {"a shorter reading after a longer one", "147\r70\r", {"147", "70"}},
      {"a one-character reading is not taken", "70\r9\r", {"70"}},
      {"control bytes alone end nothing", "\r\n\x1f\0"s, {}},
      {"an unended reading is not handed on", "704\r7051", {"704"}},
      {"any control byte ends a reading",
       "12\x1f"
       "34\0"
       "56\x01"s,
       {"12", "34", "56"}},
      {"printable bytes from 127 up", "\x7f\x80\xe9\r", {"\x7f\x80\xe9"}},
      {"a reading past the limit is taken as shown", atLimit + "89\r", {atLimit}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    // Bytes.size() feeds the stream as one chunk and 1 feeds one byte per Receive. Every Bytes
    // here is non-empty, so at always advances.
    for (const size_t chunk : {testCase.Bytes.size(), size_t{1}}) {
      Recorder recorder;
      std::vector<TByteString> readings;
      // Captures readings and recorder by reference; both outlive every Receive of this round.
      recorder.Display.SetOnReading([&](const TByteString& Reading) {
        readings.push_back(Reading);
        // Handed on with the display already showing it.
        EXPECT_EQ(recorder.Display.DisplayText(), Reading);
      });
      for (size_t at = 0; at < testCase.Bytes.size(); at += chunk) {
        recorder.Display.Receive(testCase.Bytes.substr(at, chunk));
      }
      EXPECT_EQ(readings, testCase.Readings);
      // The display goes exactly as it does without anyone taking the readings.
      Recorder plain;
      plain.Display.Receive(testCase.Bytes);
      EXPECT_EQ(recorder.Seen, plain.Seen);
    }
  }
}

}  // namespace
