/*
 * Keeps display readings as offsets from the series' first reading, with the extremes of each
 * block of offsets, and writes the series back out as CSV. Add parses a reading, then appends it,
 * counts it as of another scale, or holds it in FPending until a run of one other scale outgrows a
 * young series and StartOver rebuilds the series from that run. Append drops the oldest readings
 * when the series is full and keeps FOffsets, FSeconds and FExtremes in step.
 */
#include "ReadingSeries.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <system_error>

bool ParseDecimalReading(std::string_view Text, double& Value, int& Decimals) {
  size_t digits = 0;
  size_t points = 0;
  size_t afterPoint = 0;
  for (const char character : Text) {
    if (character == '.') {
      ++points;
    } else if (character >= '0' && character <= '9') {
      ++digits;
      // A digit counts as after the point once a point has been seen: "12.345" gives 3, "5." gives
      // 0.
      afterPoint += points;
    } else {
      return false;
    }
  }
  if (digits == 0 || points > 1) {
    return false;
  }
  // from_chars, unlike strtod, reads the point whatever the user's locale says.
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (error != std::errc() || end != Text.data() + Text.size()) {
    return false;
  }
  Decimals = static_cast<int>(afterPoint);
  return true;
}

void TBlockExtremes::Append(double Value) {
  // A new block begins at each multiple of kBlockSize, so the 33rd value (FCount 32) opens block
  // 1.
  if (FCount % kBlockSize == 0) {
    FBlocks.push_back({Value, Value});
  } else {
    FBlocks.back() = {std::min(FBlocks.back().Minimum, Value),
                      std::max(FBlocks.back().Maximum, Value)};
  }
  ++FCount;
}

void TBlockExtremes::DropFront(size_t Count) {
  // Count is a whole number of blocks, so the blocks that are left still line up with the values
  // that are left.
  FBlocks.erase(FBlocks.begin(), FBlocks.begin() + static_cast<ptrdiff_t>(Count / kBlockSize));
  FCount -= Count;
}

void TBlockExtremes::Clear() {
  std::vector<TExtremes>().swap(FBlocks);
  FCount = 0;
}

TBlockExtremes::TExtremes TBlockExtremes::Of(const std::vector<double>& Values, size_t First,
                                             size_t End) const {
  // Seeded from Values[First], which is why First must be below End.
  TExtremes extremes{Values[First], Values[First]};
  const auto take = [&extremes](double Minimum, double Maximum) {
    extremes.Minimum = std::min(extremes.Minimum, Minimum);
    extremes.Maximum = std::max(extremes.Maximum, Maximum);
  };
  size_t index = First;
  // For First 5 and End 100: values 5 to 31 one by one, then blocks 1 and 2, then values 96 to 99.
  for (; index < End && index % kBlockSize != 0; ++index) {
    take(Values[index], Values[index]);
  }
  for (; index + kBlockSize <= End; index += kBlockSize) {
    take(FBlocks[index / kBlockSize].Minimum, FBlocks[index / kBlockSize].Maximum);
  }
  for (; index < End; ++index) {
    take(Values[index], Values[index]);
  }
  return extremes;
}

namespace {

// Shared by every series, so that a series opened in the place of another never shows one of
// its generations; atomic for series filled on other threads.
size_t NewGeneration() {
  static std::atomic<size_t> next{1};
  return next++;
}

}  // namespace

TReadingSeries::TReadingSeries() : FGeneration(NewGeneration()) {}

bool TReadingSeries::OfScale(double Value, double Reference) {
  // A reference of 10,000,000 takes about 3,162,000 to 31,620,000, so 1,000,000 is of another
  // scale.
  return Value <= Reference * kScaleFactor && Value * kScaleFactor >= Reference;
}

TReadingSeries::TVerdict TReadingSeries::Add(std::string_view Reading, TClock::time_point Arrival) {
  double value = 0;
  int decimals = 0;
  if (!ParseDecimalReading(Reading, value, decimals)) {
    ++FNotANumber;
    return TVerdict::NotANumber;
  }
  // A reading that joins ends any run being held.
  if (Empty() || OfScale(value, FReference)) {
    FPending.clear();
    Append(value, decimals, Arrival);
    return TVerdict::Joined;
  }
  ++FOtherScale;
  if (Count() < kSettledCount) {
    // A reading of a third scale starts the run anew, so FPending holds one scale only.
    if (!FPending.empty() && !OfScale(value, FPending.front().Value)) {
      FPending.clear();
    }
    FPending.push_back({value, decimals, Arrival});
    // A first reading of 1,000,000, then two of 10,000,000: the second makes the run (2) longer
    // than the series (1), and the series starts over.
    if (FPending.size() > Count()) {
      StartOver();
      return TVerdict::Joined;
    }
  }
  return TVerdict::OtherScale;
}

void TReadingSeries::StartOver() {
  const std::vector<TPending> readings = std::move(FPending);
  // A moved-from vector is valid but unspecified, so it is emptied before it is used again.
  FPending.clear();
  // The readings held become the odd ones; those of the run were counted as such.
  FOtherScale = FOtherScale + Count() - readings.size();
  FOffsets.clear();
  FSeconds.clear();
  FExtremes.Clear();
  FGeneration = NewGeneration();
  for (const TPending& reading : readings) {
    Append(reading.Value, reading.Decimals, reading.Arrival);
  }
}

void TReadingSeries::Append(double Value, int Decimals, TClock::time_point Arrival) {
  // StartOver and Clear leave the series empty, so the next reading sets the reference and start
  // here.
  if (Empty()) {
    FReference = Value;
    FDecimals = Decimals;
    FStart = Arrival;
  }
  if (Count() == kCapacity) {
    FOffsets.erase(FOffsets.begin(), FOffsets.begin() + kDropWhenFull);
    FSeconds.erase(FSeconds.begin(), FSeconds.begin() + kDropWhenFull);
    FExtremes.DropFront(kDropWhenFull);
    FDropped += kDropWhenFull;
    FGeneration = NewGeneration();
  }
  FDecimals = std::max(FDecimals, Decimals);
  FOffsets.push_back(Value - FReference);
  FExtremes.Append(FOffsets.back());
  // Seconds stay measured from the series' first reading even after it has been dropped.
  FSeconds.push_back(std::chrono::duration<double>(Arrival - FStart).count());
  ++FVersion;
}

void TReadingSeries::Clear() {
  // Swapped out rather than cleared, so a cleared series gives its memory back.
  std::vector<double>().swap(FOffsets);
  std::vector<double>().swap(FSeconds);
  FExtremes.Clear();
  FPending.clear();
  FReference = 0;
  FDecimals = 0;
  FNotANumber = 0;
  FOtherScale = 0;
  FDropped = 0;
  // Version rises rather than resetting, so a cache keyed on it cannot match the cleared series.
  ++FVersion;
  FGeneration = NewGeneration();
}

namespace {

void AppendFixed(std::string& Text, double Value, int Decimals) {
  char buffer[128];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
  if (result.ec != std::errc()) {
    // A reading of a hundred digits and more: shortest form, which always fits.
    result = std::to_chars(buffer, buffer + sizeof buffer, Value);
  }
  Text.append(buffer, result.ptr);
}

}  // namespace

std::chrono::system_clock::time_point WallClockTime(TReadingSeries::TClock::time_point Moment) {
  // Moves back from the system clock's now by the time passed on the steady clock: a Moment 5 s
  // ago gives now minus 5 s.
  return std::chrono::system_clock::now() -
         std::chrono::duration_cast<std::chrono::system_clock::duration>(
             TReadingSeries::TClock::now() - Moment);
}

void WriteSeriesCsv(const TReadingSeries& Series, std::string_view Start, std::string_view LineEnd,
                    const std::function<void(std::string_view)>& Write) {
  constexpr size_t kPiece = 64 * 1024;
  // The start in the heading keeps two columns that any CSV reader takes.
  std::string text = "seconds";
  if (!Series.Empty() && !Start.empty()) {
    text += " since ";
    text += Start;
  }
  text += ",reading";
  text += LineEnd;
  for (size_t index = 0; index < Series.Count(); ++index) {
    AppendFixed(text, Series.Seconds(index), 3);
    text += ',';
    // Reference 10000000.5, offset 0.25 and 2 decimals give 10000000.75.
    AppendFixed(text, Series.Reference() + Series.Offset(index), Series.Decimals());
    text += LineEnd;
    if (text.size() >= kPiece) {
      Write(text);
      text.clear();
    }
  }
  Write(text);
}
