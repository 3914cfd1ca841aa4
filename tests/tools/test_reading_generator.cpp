#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "reading_generator.h"

namespace {

std::vector<std::string> Readings(std::uint32_t NominalHz, std::uint32_t Seed, int Count) {
  ReadingGenerator generator(NominalHz, Seed);
  std::vector<std::string> readings;
  for (int i = 0; i < Count; ++i) {
    readings.push_back(generator.Next());
  }
  return readings;
}

// Decimal digits without leading zeros, then CR LF.
bool IsReading(const std::string& Text) {
  if (Text.size() < 3 || !Text.ends_with("\r\n")) {
    return false;
  }
  const std::string digits = Text.substr(0, Text.size() - 2);
  return std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c); }) &&
         (digits == "0" || digits[0] != '0');
}

struct LengthCase {
  std::uint32_t nominal_hz;
  std::set<size_t> lengths;  // digits, without CR LF
};

// The full gate shows hertz, the short gate tens of hertz; near a power of ten the jitter
// itself changes the number of digits.
const LengthCase kLengthCases[] = {
    {7030000, {6, 7}},
    {10000000, {6, 7, 8}},
    {1000, {2, 3, 4}},
    {1, {1, 2}},
};

TEST(ReadingGenerator, ReadingsAreDigitsNearTheNominalFrequencyEndedByCrLf) {
  const long jitter = ReadingGenerator::kJitterHz;
  for (const LengthCase& test : kLengthCases) {
    SCOPED_TRACE(test.nominal_hz);
    std::set<size_t> lengths;
    std::set<std::string> values;
    for (const std::string& text : Readings(test.nominal_hz, 1, 500)) {
      ASSERT_TRUE(IsReading(text)) << text;
      const long value = std::stol(text);
      const long nominal = test.nominal_hz;
      const bool full_gate = std::labs(value - nominal) <= jitter;
      const bool short_gate = std::labs(value - (nominal + 5) / 10) <= jitter / 10 + 1;
      EXPECT_TRUE(full_gate || short_gate) << text;
      lengths.insert(text.size() - 2);
      values.insert(text);
    }
    EXPECT_EQ(lengths, test.lengths);
    EXPECT_GE(values.size(), 10u);
  }
}

TEST(ReadingGenerator, ShortGateReadingsComeNowAndThen) {
  int short_readings = 0;
  for (const std::string& text : Readings(7030000, 3, 800)) {
    short_readings += text.size() == 8 ? 1 : 0;
  }
  // About one in eight; wide bounds, the point is "sometimes, not mostly".
  EXPECT_GT(short_readings, 800 / ReadingGenerator::kShortGateOneIn / 2);
  EXPECT_LT(short_readings, 800 / ReadingGenerator::kShortGateOneIn * 2);
}

TEST(ReadingGenerator, ASeedRepeatsItsRunAndAnotherSeedDoesNot) {
  EXPECT_EQ(Readings(7030000, 42, 50), Readings(7030000, 42, 50));
  EXPECT_NE(Readings(7030000, 42, 50), Readings(7030000, 43, 50));
}

}  // namespace
