// display-bench: bytes per second through the reading display, fed the counter's readings in
// 64-byte chunks. The caption setter only keeps the length, so the figure is the unit's own.
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ReadingDisplay.h"
#include "reading_generator.h"

namespace {
constexpr size_t kStreamBytes = 4 << 20;
constexpr size_t kChunkBytes = 64;
constexpr int kRepeats = 9;
// 115200 baud with 8N1 framing.
constexpr double kLineBytesPerSecond = 11520;
}  // namespace

int main() {
  ReadingGenerator generator(7030000, 1);
  std::string stream;
  std::string lastReading;
  while (stream.size() < kStreamBytes) {
    lastReading = generator.Next();
    stream += lastReading;
  }
  std::vector<std::string> chunks;
  for (size_t offset = 0; offset < stream.size(); offset += kChunkBytes) {
    chunks.push_back(stream.substr(offset, kChunkBytes));
  }
  size_t captions = 0;
  size_t shownLength = 0;
  TReadingDisplay display([&](const TByteString& Caption) {
    ++captions;
    shownLength = Caption.size();
  });
  std::vector<double> bytesPerSecond;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    captions = 0;
    const auto start = TClock::now();
    for (const std::string& chunk : chunks) {
      display.Receive(chunk);
    }
    bytesPerSecond.push_back(static_cast<double>(stream.size()) / SecondsSince(start));
    // The caption is set once per byte, and the last complete reading is what is shown.
    const std::string digits = lastReading.substr(0, lastReading.find('\r'));
    if (captions != stream.size() || display.DisplayText() != digits ||
        shownLength != digits.size()) {
      Fail("the display did not end on the last reading");
    }
  }
  const double median = Median(bytesPerSecond);
  PrintRow({.Figure = "reading display (MB/s)",
            .Value = Fixed(median / 1e6, 1),
            .Notes = Fixed(median / kLineBytesPerSecond, 0) + "x what 115200 baud brings"});
  return 0;
}
