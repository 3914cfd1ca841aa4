// The Terminator text: any text either sets the bytes its hash notation gives, or fails with
// the right message and leaves the terminator it had; reading gives the notation back, and
// writing what was read gives the same bytes again.
#include <optional>
#include <string>

#include "ComPort.h"
#include "FuzzInput.h"

namespace {

// A decimal integer with an optional sign that fits in 32 bits.
std::optional<int64_t> ParseToken(const std::string& Token) {
  size_t at = Token.empty() || (Token[0] != '+' && Token[0] != '-') ? 0 : 1;
  if (at == Token.size()) {
    return std::nullopt;
  }
  int64_t value = 0;
  for (; at < Token.size(); ++at) {
    if (Token[at] < '0' || Token[at] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (Token[at] - '0');
    if (value > (int64_t{1} << 31)) {
      return std::nullopt;
    }
  }
  value = Token[0] == '-' ? -value : value;
  if (value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return value;
}

struct Outcome {
  std::string Error;  // empty when the text was taken
  std::string Bytes;  // the terminator afterwards
};

// A port's terminator before the write: not the default, so that a write that resets it shows.
const std::string kPrevious = "\7";

Outcome Model(const std::string& Text) {
  std::string bytes;
  std::string rest = Text.empty() ? "" : Text.substr(1);
  while (!rest.empty()) {
    const size_t hash = rest.find('#');
    const std::string token = rest.substr(0, hash);
    rest = hash == std::string::npos ? "" : rest.substr(hash + 1);
    const std::optional<int64_t> value = ParseToken(token);
    if (!value) {
      return {
          "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10",
          kPrevious};
    }
    bytes += static_cast<char>(static_cast<uint8_t>(*value & 0xFF));
  }
  if (bytes.empty()) {
    return {"Terminator string cannot be empty!", kPrevious};
  }
  return {"", bytes};
}

std::string Notation(const std::string& Bytes) {
  std::string text;
  for (const unsigned char byte : Bytes) {
    text += "#" + std::to_string(byte);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const Outcome expected = Model(text);
  TComPort port;
  port.SetTerminator(Notation(kPrevious));
  std::string error;
  try {
    port.SetTerminator(text);
  } catch (const EComError& failure) {
    error = failure.what();
  }
  FUZZ_CHECK(error == expected.Error);
  FUZZ_CHECK(port.Terminator() == Notation(expected.Bytes));
  TComPort again;
  again.SetTerminator(port.Terminator());
  FUZZ_CHECK(again.Terminator() == port.Terminator());
  return 0;
}
