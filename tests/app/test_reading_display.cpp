#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReadingDisplay.h"

namespace {

using Captions = std::vector<TByteString>;

struct DisplayCase {
  const char* Name;
  // Received first; the captions it gives are not checked.
  TByteString Before;
  TByteString Bytes;
  // One caption per byte of Bytes.
  Captions Expected;
  TByteString DisplayTextAfter;
  TByteString ReadingBufferAfter;
};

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
    whole.Seen.clear();
    whole.Display.Receive(testCase.Bytes);
    EXPECT_EQ(whole.Seen, testCase.Expected);
    EXPECT_EQ(whole.Display.DisplayText(), testCase.DisplayTextAfter);
    EXPECT_EQ(whole.Display.ReadingBuffer(), testCase.ReadingBufferAfter);

    Recorder byteByByte;
    for (const char byte : testCase.Before + testCase.Bytes) {
      byteByByte.Display.Receive(TByteString(1, byte));
    }
    ASSERT_EQ(byteByByte.Seen.size(), testCase.Before.size() + testCase.Bytes.size());
    const Captions tail(byteByByte.Seen.begin() + static_cast<long>(testCase.Before.size()),
                        byteByByte.Seen.end());
    EXPECT_EQ(tail, testCase.Expected);
    EXPECT_EQ(byteByByte.Display.DisplayText(), testCase.DisplayTextAfter);
    EXPECT_EQ(byteByByte.Display.ReadingBuffer(), testCase.ReadingBufferAfter);
  }
}

}  // namespace
