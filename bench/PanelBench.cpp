// panel-bench PANEL-PROBE: the panel offscreen. Time from start to the first painted frame
// (median of several starts), then its CPU share while a pty plays a counter sending readings
// at 115200 baud, measured over 10 s, with the bytes passed on every 1 ms and every 16 ms. The
// panel's port list holds only that pty.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "reading_generator.h"

namespace {

constexpr int kStarts = 7;
constexpr double kLineBytesPerSecond = 11520;  // 115200 baud, 8N1
constexpr double kWarmUpSeconds = 1;
constexpr double kMeasuredSeconds = 10;
constexpr double kFirstFrameTarget = 250;
constexpr double kCpuShareTarget = 5;

struct TPanel {
  TPtyLink Counter;
  TScratchDirectory Devices;
  TScratchDirectory Runtime;
  double StartNanoseconds;
  std::unique_ptr<TChild> Program;

  explicit TPanel(const std::string& Probe) {
    std::filesystem::create_symlink(Counter.SlavePath(), Devices.Path() + "/ttyUSB0");
    StartNanoseconds = Now();
    Program = std::make_unique<TChild>(
        std::vector<std::string>{Probe, Devices.Path()},
        std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + Runtime.Path()},
        true);
  }

  static double Now() {
    return static_cast<double>(std::chrono::nanoseconds(TClock::now().time_since_epoch()).count());
  }

  // Milliseconds from the start to the first painted frame; the port is open afterwards.
  double AwaitFirstFrame() {
    const std::string painted = Program->ReadLine(30);
    if (!painted.starts_with("painted ")) {
      Fail("panel-probe said '" + painted + "'");
    }
    const double milliseconds = (std::stod(painted.substr(8)) - StartNanoseconds) / 1e6;
    if (const std::string open = Program->ReadLine(10); open != "open") {
      Fail("the panel's port did not open: " + open);
    }
    return milliseconds;
  }
};

// Writes Stream to Master at the line's byte rate, what has come due every Interval, as a UART
// or USB serial adapter hands the bytes on in bursts.
void PlayCounter(int Master, const std::string& Stream, size_t& Sent, double Seconds,
                 std::chrono::milliseconds Interval) {
  const auto start = TClock::now();
  const size_t sentBefore = Sent;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    const double elapsed = SecondsSince(start);
    if (elapsed >= Seconds || Sent == Stream.size()) {
      return;
    }
    const size_t due =
        std::min(Stream.size(), sentBefore + static_cast<size_t>(elapsed * kLineBytesPerSecond));
    if (due > Sent) {
      const ssize_t n = write(Master, Stream.data() + Sent, due - Sent);
      Sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    next.tv_nsec += std::chrono::nanoseconds(Interval).count();
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

struct TStreamCost {
  double SharePercent;
  double PaintsPerSecond;
  double SwitchesPerSecond;
};

// Starts a panel, plays a counter to it and measures the panel's CPU over kMeasuredSeconds.
// Then checks that the display ended on the last reading sent.
TStreamCost MeasureStream(const std::string& Probe, std::chrono::milliseconds Interval,
                          std::vector<double>& FirstFrame) {
  TPanel panel(Probe);
  FirstFrame.push_back(panel.AwaitFirstFrame());
  ReadingGenerator generator(7030000, 7);
  std::string stream;
  std::string lastReading;
  while (stream.size() < (kWarmUpSeconds + kMeasuredSeconds) * kLineBytesPerSecond) {
    lastReading = generator.Next();
    stream += lastReading;
  }
  const int master = panel.Counter.Master();
  size_t sent = 0;
  const auto feedStart = TClock::now();
  PlayCounter(master, stream, sent, kWarmUpSeconds, Interval);
  const TProcessCost before = CostOf(panel.Program->Pid());
  const auto measured = TClock::now();
  PlayCounter(master, stream, sent, kMeasuredSeconds, Interval);
  const TProcessCost cost = CostOf(panel.Program->Pid()) - before;
  const double seconds = SecondsSince(measured);
  PlayCounter(master, stream, sent, 5, Interval);
  const double feedSeconds = SecondsSince(feedStart);
  if (sent != stream.size()) {
    Fail("the panel did not take the readings");
  }
  usleep(300'000);
  kill(panel.Program->Pid(), SIGTERM);
  const std::string shows = panel.Program->ReadLine(10);
  const std::string expected = "shows " + lastReading.substr(0, lastReading.find('\r'));
  if (shows != expected) {
    Fail("the panel ended on '" + shows + "', not '" + expected + "'");
  }
  const std::string paints = panel.Program->ReadLine(10);
  if (const int code = panel.Program->Stop(); code != 0) {
    Fail("panel-probe ended with " + std::to_string(code));
  }
  return {cost.CpuSeconds / seconds * 100,
          std::stod(paints.substr(paints.find(' ') + 1)) / feedSeconds,
          static_cast<double>(cost.Voluntary + cost.Involuntary) / seconds};
}

void PrintStreamCost(const std::string& Delivery, const TStreamCost& Cost) {
  PrintRow({"panel: CPU share at 115200 baud, " + Delivery + " (% of a core)",
            Fixed(Cost.SharePercent, 2), "", "", "< " + Fixed(kCpuShareTarget, 0) + " %",
            Verdict(Cost.SharePercent < kCpuShareTarget),
            Fixed(Cost.PaintsPerSecond, 0) + " display paints/s, " +
                Fixed(Cost.SwitchesPerSecond, 0) + " switches/s"});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    Fail("usage: panel-bench PANEL-PROBE");
  }
  using std::chrono::milliseconds;
  std::vector<double> firstFrame;
  for (int start = 2; start < kStarts; ++start) {
    TPanel panel(argv[1]);
    firstFrame.push_back(panel.AwaitFirstFrame());
    if (const int code = panel.Program->Stop(); code != 0) {
      Fail("panel-probe ended with " + std::to_string(code));
    }
  }
  // A 16550 UART or a CDC-ACM adapter passes bytes on about every millisecond at this speed;
  // an FTDI adapter with its default latency timer every 16 ms.
  const TStreamCost everyMillisecond = MeasureStream(argv[1], milliseconds(1), firstFrame);
  const TStreamCost every16Milliseconds = MeasureStream(argv[1], milliseconds(16), firstFrame);

  const double frame = Median(firstFrame);
  PrintRow({"panel: start to first painted frame (ms)", Fixed(frame, 1), "", "",
            "< " + Fixed(kFirstFrameTarget, 0) + " ms", Verdict(frame < kFirstFrameTarget),
            std::to_string(kStarts) + " starts " + Spread(firstFrame, 0)});
  PrintStreamCost("bytes every 1 ms, 10 s", everyMillisecond);
  PrintStreamCost("bytes every 16 ms, 10 s", every16Milliseconds);
  return 0;
}
