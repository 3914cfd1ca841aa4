#pragma once

#include <cstdint>
#include <random>
#include <string>

// Makes the readings a frequency counter sends: the frequency in whole hertz as decimal digits,
// ended by CR LF. The last digits jitter around the nominal frequency, and now and then a reading
// is taken with a tenth of the gate time, which shows tens of hertz and so one digit fewer.
class ReadingGenerator {
 public:
  static constexpr std::uint32_t kJitterHz = 20;
  // One reading in this many uses the short gate.
  static constexpr std::uint32_t kShortGateOneIn = 8;

  ReadingGenerator(std::uint32_t NominalHz, std::uint32_t Seed);

  std::string Next();

 private:
  // Uniform enough for jitter, and unlike the standard distributions the same on every library,
  // so a seed repeats a run anywhere.
  std::uint32_t Below(std::uint32_t Limit);

  std::uint32_t FNominalHz;
  std::mt19937 FEngine;
};
