// The readings the drift chart follows: each reading the display takes whole, with the time it
// came, kept as its offset from a reference reading (the series' first) so that figures near
// 10^7 are worked out on small numbers.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

// The lowest and highest of each run of kBlockSize values appended, so that the extremes of a
// long stretch cost a look at each run rather than at each value.
class TBlockExtremes {
 public:
  static constexpr size_t kBlockSize = 32;
  struct TExtremes {
    double Minimum;
    double Maximum;
  };

  void Append(double Value);
  // Forgets the first Count values, a whole number of blocks.
  void DropFront(size_t Count);
  void Clear();
  // The extremes of Values[First, End), First < End, where Values are the values appended.
  TExtremes Of(const std::vector<double>& Values, size_t First, size_t End) const;

 private:
  size_t FCount = 0;
  std::vector<TExtremes> FBlocks;
};

class TReadingSeries {
 public:
  using TClock = std::chrono::steady_clock;

  // A day at 10 readings a second fits. When full, the oldest kDropWhenFull readings are let go
  // at once, so a long run costs one move of the series now and then, not one per reading.
  static constexpr size_t kCapacity = 1'000'000;
  static constexpr size_t kDropWhenFull = 100'000;
  static_assert(kDropWhenFull % TBlockExtremes::kBlockSize == 0);
  // A reading is of the series' scale when it is nearer, on a logarithmic scale, to the
  // reference than to ten times or a tenth of it: between the reference / sqrt(10) and
  // reference * sqrt(10).
  static constexpr double kScaleFactor = 3.1622776601683795;
  // While the series holds fewer readings than this, a run of readings of one other scale that
  // is longer than the series makes the series start over at that scale: the first reading may
  // have been the odd one (a short gate).
  static constexpr size_t kSettledCount = 16;

  enum class TVerdict { Joined, NotANumber, OtherScale };

  // Reading is the text the display took; Arrival must not go back in time.
  TReadingSeries();
  TVerdict Add(std::string_view Reading, TClock::time_point Arrival);
  // Starts a new series: readings, reference and counts.
  void Clear();

  size_t Count() const { return FOffsets.size(); }
  bool Empty() const { return FOffsets.empty(); }
  // The reading every offset is taken from; meaningful while the series is not empty.
  double Reference() const { return FReference; }
  // The most decimals a joined reading had.
  int Decimals() const { return FDecimals; }
  // Reading Index (0 is the oldest kept): its offset from the reference and its time in seconds
  // since the first reading of the series.
  double Offset(size_t Index) const { return FOffsets[Index]; }
  double Seconds(size_t Index) const { return FSeconds[Index]; }
  const std::vector<double>& Offsets() const { return FOffsets; }
  const std::vector<double>& Times() const { return FSeconds; }
  const TBlockExtremes& OffsetExtremes() const { return FExtremes; }
  // When the first reading of the series came.
  TClock::time_point Start() const { return FStart; }
  // Changes with every reading that joins and with every start over, so what is worked out from
  // the series can be kept until it changes.
  size_t Version() const { return FVersion; }
  // Changes, to a number no series has had before, whenever the readings kept change other than
  // by one joining at the end: a Clear, a start over, a drop of the oldest. What is built up
  // reading by reading must then be worked out again.
  size_t Generation() const { return FGeneration; }

  // Readings left out: text that is no decimal number (a programming code's echo), and numbers
  // of another scale (a short gate's reading with one digit fewer).
  size_t NotANumberCount() const { return FNotANumber; }
  size_t OtherScaleCount() const { return FOtherScale; }
  // Readings let go because the series was full.
  size_t DroppedCount() const { return FDropped; }

 private:
  struct TPending {
    double Value;
    int Decimals;
    TClock::time_point Arrival;
  };
  static bool OfScale(double Value, double Reference);
  void Append(double Value, int Decimals, TClock::time_point Arrival);
  void StartOver();

  std::vector<double> FOffsets;
  std::vector<double> FSeconds;
  TBlockExtremes FExtremes;
  double FReference = 0;
  int FDecimals = 0;
  TClock::time_point FStart{};
  // The latest run of readings of one other scale, kept only until the series has settled.
  std::vector<TPending> FPending;
  size_t FNotANumber = 0;
  size_t FOtherScale = 0;
  size_t FDropped = 0;
  size_t FVersion = 0;
  size_t FGeneration;
};

// Whether Text is a decimal number as a counter sends one: digits with at most one decimal
// point, and at least one digit. Sets Value and Decimals (digits after the point) when it is.
bool ParseDecimalReading(std::string_view Text, double& Value, int& Decimals);

// The wall-clock time of Moment, a time of the series' clock.
std::chrono::system_clock::time_point WallClockTime(TReadingSeries::TClock::time_point Moment);

// The series as CSV, handed to Write in pieces: the heading "seconds since Start,reading" (Start
// is the first reading's time; an empty series, or one whose start is not known (Start empty),
// has just "seconds,reading"), then one row per reading, each line ended with LineEnd.
void WriteSeriesCsv(const TReadingSeries& Series, std::string_view Start, std::string_view LineEnd,
                    const std::function<void(std::string_view)>& Write);
