// Takes a fuzzer's bytes apart into the small values and strings a target needs; past the end
// every read gives zero or empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  bool Empty() const { return FAt >= FSize; }
  uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
  // A string of up to MaxLength bytes, its length taken from the input first.
  std::string Bytes(size_t MaxLength) {
    const size_t length = Byte() % (MaxLength + 1);
    const size_t take = length < FSize - FAt ? length : FSize - FAt;
    std::string text(reinterpret_cast<const char*>(FData + FAt), take);
    FAt += text.size();
    return text;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FAt = 0;
};

// Stops the run with a crash the fuzzer records, with the reason on stderr.
[[noreturn]] void FuzzFailure(const char* Reason);
#define FUZZ_CHECK(Condition) \
  ((Condition) ? static_cast<void>(0) : FuzzFailure(#Condition " at " __FILE__))
