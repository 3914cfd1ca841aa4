// The reading display against a model of its rule, with the stream cut into chunks anywhere:
// the caption after every byte must be the model's, however the bytes were chunked.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ReadingDisplay.h"

namespace {

struct Model {
  std::string Reading;
  std::string Shown;

  void Receive(unsigned char Byte) {
    if (Byte > 31) {
      if (Reading.size() == TReadingDisplay::kReadingLimit) {
        return;  // a reading stops growing at its limit
      }
      Reading += static_cast<char>(Byte);
      Shown = Reading.size() < Shown.size() ? Reading + Shown.substr(Reading.size()) : Reading;
    } else {
      if (Reading.size() >= 2) {
        Shown = Reading;
      }
      Reading.clear();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput input(Data, Size);
  std::vector<std::string> captions;
  TReadingDisplay display([&](const TByteString& Caption) { captions.push_back(Caption); });
  Model model;
  std::vector<std::string> expected;
  while (!input.Empty()) {
    const std::string chunk = input.Bytes(64);
    display.Receive(chunk);
    for (const char byte : chunk) {
      model.Receive(static_cast<unsigned char>(byte));
      expected.push_back(model.Shown);
    }
    FUZZ_CHECK(captions == expected);
    FUZZ_CHECK(display.ReadingBuffer() == model.Reading);
    FUZZ_CHECK(display.DisplayText() == model.Shown);
  }
  return 0;
}
