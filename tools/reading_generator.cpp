/*
 * Builds each reading from two draws of the engine: first an offset from -kJitterHz to +kJitterHz
 * added to the nominal frequency and clamped at zero, then a one-in-kShortGateOneIn chance of
 * dividing by ten with rounding, so 7030016 becomes (7030016 + 5) / 10 = 703002.
 */
#include "reading_generator.h"

#include <cstdint>

ReadingGenerator::ReadingGenerator(std::uint32_t NominalHz, std::uint32_t Seed)
    : FNominalHz(NominalHz), FEngine(Seed) {}

std::uint32_t ReadingGenerator::Below(std::uint32_t Limit) {
  return static_cast<std::uint32_t>(FEngine() % Limit);
}

std::string ReadingGenerator::Next() {
  const std::int64_t offset =
      static_cast<std::int64_t>(Below(2 * kJitterHz + 1)) - static_cast<std::int64_t>(kJitterHz);
  std::int64_t value = static_cast<std::int64_t>(FNominalHz) + offset;
  if (value < 0) {
    value = 0;
  }
  if (Below(kShortGateOneIn) == 0) {
    value = (value + 5) / 10;
  }
  return std::to_string(value) + "\r\n";
}
