// panel-bench PANEL-PROBE: the panel offscreen and under a real X server (Xvfb). Time from
// start to the first painted frame (median of several starts), then, while a pty plays a
// counter sending readings at 115200 baud with the bytes passed on every 1 ms or every 16 ms,
// and at the counter's own load (9600 baud, two readings a second): the panel's CPU share and
// wake-ups (and the X server's share), the latency from a pty write to the display's paint
// that shows it, and the growth of its resident memory, with what a wake-up across the CPUs
// cost the machine meanwhile (TWakeProbe). The panel's port list holds only that pty. Then the
// panel left alone with the port closed and open, watching its device and lock directories and
// the machine's /dev: its wake-ups; and the time from a link made in its device directory to
// the list made anew, under Xvfb. The 1 ms stream under Xvfb runs once more with the large
// readout shown beside the panel.
// panel-bench PANEL-PROBE port-list: those last figures alone.
// panel-bench PANEL-PROBE streams: one run of each stream under Xvfb, to compare two builds.
// panel-bench PANEL-PROBE terminals [ROUNDS]: the panel against the serial terminal CuteCom (when
// installed) on the 1 ms and 16 ms streams, in interleaved rounds.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "ChildProcess.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "WakeProbe.h"
#include "reading_generator.h"

namespace {

constexpr int kStarts = 7;
constexpr double kLineBytesPerSecond = 11520;  // 115200 baud, 8N1
// The counter itself: 9600 baud, two readings a second.
constexpr double kCounterBytesPerSecond = 960;
constexpr double kCounterReadingSeconds = 0.5;
constexpr double kWarmUpSeconds = 2;
constexpr double kFirstFrameTarget = 250;
constexpr int kStreamRuns = 3;
constexpr double kIdleSeconds = 5;
constexpr int kLinksMade = 20;
constexpr double kListTarget = 300;

double Now() {
  return static_cast<double>(std::chrono::nanoseconds(TClock::now().time_since_epoch()).count());
}

// A private X server on a display number of its own choosing, for as long as this lives.
class TXServer {
 public:
  TXServer()
      : FProgram({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                  "tcp", "-noreset"},
                 {}, ChildProcess::Output) {
    FDisplay += FProgram.ReadLine(std::chrono::seconds(30));
  }
  const std::string& Display() const { return FDisplay; }
  pid_t Pid() const { return FProgram.Pid(); }

 private:
  ChildProcess FProgram;
  std::string FDisplay = ":";
};

struct TPanel {
  PtyPair Counter;
  TempDirectory Devices;
  TempDirectory Locks;
  TempDirectory Runtime;
  double StartNanoseconds;
  std::unique_ptr<ChildProcess> Program;

  // Without an X server the panel runs offscreen. Open: the panel opens its port once it shows.
  // Readout: the large readout is shown beside it.
  TPanel(const std::string& Probe, const TXServer* XServer, bool Open = true, bool Readout = false)
      : FOpen(Open) {
    Counter.MakeRaw();
    std::filesystem::create_symlink(Counter.SlavePath(), Devices.Path() + "/ttyUSB0");
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + Runtime.Path()};
    if (XServer != nullptr) {
      environment.insert(environment.end(),
                         {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + XServer->Display()});
    } else {
      environment.push_back("QT_QPA_PLATFORM=offscreen");
    }
    StartNanoseconds = Now();
    std::vector<std::string> arguments = {Probe, Devices.Path(), Locks.Path()};
    if (!Open) {
      arguments.push_back("closed");
    } else if (Readout) {
      arguments.push_back("readout");
    }
    Program = std::make_unique<ChildProcess>(arguments, environment, ChildProcess::Output);
  }

  // Milliseconds from the start to the first painted frame; the port is open afterwards, if the
  // panel was to open it.
  double AwaitFirstFrame() {
    const std::string painted = Program->ReadLine(std::chrono::seconds(30));
    if (!painted.starts_with("painted ")) {
      Fail("panel-probe said '" + painted + "'");
    }
    const double milliseconds = (std::stod(painted.substr(8)) - StartNanoseconds) / 1e6;
    const std::string expected = FOpen ? "open" : "closed";
    if (const std::string open = Program->ReadLine(std::chrono::seconds(10)); open != expected) {
      Fail("the panel's port is not " + expected + ": " + open);
    }
    return milliseconds;
  }

 private:
  bool FOpen;
};

// The context switches of all the panel's threads while it is left alone, offscreen, with its
// port open or closed: nothing is sent, nothing in its directories changes.
long IdleWakeUps(const std::string& Probe, bool Open) {
  TPanel panel(Probe, nullptr, Open);
  panel.AwaitFirstFrame();
  // What start-up set going (the first frames, the port's set-up) has passed by then.
  usleep(1'000'000);
  const pid_t pid = panel.Program->Pid();
  const TProcessCost before = CostOf(pid);
  usleep(static_cast<useconds_t>(kIdleSeconds * 1e6));
  const TProcessCost cost = CostOf(pid) - before;
  if (const int code = panel.Program->Stop(); code != 0) {
    Fail("panel-probe ended with " + std::to_string(code));
  }
  return cost.Voluntary + cost.Involuntary;
}

// Milliseconds from a link to the counter's pty made in the panel's device directory to the
// list made anew with it, under Xvfb with the port closed. Each link comes Quiet after the list
// was last made anew (after a longer spell its refresh runs at once, after a shorter one it
// waits for the coalescing timer), and goes again 400 ms later.
std::vector<double> ListLatencies(const std::string& Probe, std::chrono::milliseconds Quiet) {
  const TXServer xServer;
  TPanel panel(Probe, &xServer, false);
  panel.AwaitFirstFrame();
  const auto listed = [&](int Count) {
    const std::string line = panel.Program->ReadLine(std::chrono::seconds(10));
    const std::string prefix = "listed " + std::to_string(Count) + " ";
    if (!line.starts_with(prefix)) {
      Fail("panel-probe said '" + line + "', not '" + prefix + "...'");
    }
    return std::stod(line.substr(prefix.size()));
  };
  std::vector<double> latencies;
  const std::string link = panel.Devices.Path() + "/ttyV0";
  for (int made = 0; made < kLinksMade; ++made) {
    usleep(static_cast<useconds_t>(Quiet.count() * 1000));
    const double start = Now();
    std::filesystem::create_symlink(panel.Counter.SlavePath(), link);
    latencies.push_back((listed(2) - start) / 1e6);
    usleep(400'000);
    std::filesystem::remove(link);
    listed(1);
  }
  if (const int code = panel.Program->Stop(); code != 0) {
    Fail("panel-probe ended with " + std::to_string(code));
  }
  return latencies;
}

void MeasurePortList(const std::string& Probe) {
  for (const bool open : {false, true}) {
    const long wakeUps = IdleWakeUps(Probe, open);
    PrintRow({.Figure = std::string("panel offscreen: idle ") + Fixed(kIdleSeconds, 0) +
                        " s, port " + (open ? "open" : "closed") +
                        ", ports watched: wake-ups (context switches)",
              .Value = std::to_string(wakeUps),
              .Target = "0",
              .Met = Verdict(wakeUps == 0),
              .Notes = "all threads; watching its device and lock directories and the "
                       "machine's /dev"});
  }
  for (const int quiet : {400, 100}) {
    const std::vector<double> latencies = ListLatencies(Probe, std::chrono::milliseconds(quiet));
    const double p50 = Percentile(latencies, 0.5);
    const double p99 = Percentile(latencies, 0.99);
    PrintRow({.Figure = "panel Xvfb: a port's link made " + std::to_string(quiet) +
                        " ms after the last refresh, to the list made anew (ms)",
              .Value = "p50 " + Fixed(p50, 1) + ", p99 " + Fixed(p99, 1),
              .Target = "< " + Fixed(kListTarget, 0) + " ms",
              .Met = Verdict(p99 < kListTarget),
              .Notes = std::to_string(kLinksMade) + " links " + Spread(latencies, 1) +
                       (quiet < 250 ? "; the refresh waits for the coalescing timer" : "")});
  }
}

// One write to the pty: when, and the stream offset it ended at.
struct TWrite {
  double Nanoseconds;
  size_t End;
};

// How the bytes come: at the line's rate, handed on every Interval, as a UART or USB serial
// adapter hands them on in bursts; with a reading period, one reading at the start of each
// period (a counter's own pace), else one reading after another.
struct TLoad {
  double LineBytesPerSecond;
  std::chrono::milliseconds Interval;
  double ReadingPeriodSeconds = 0;
};

// The counter's readings for Seconds of Load, one after another, and where each begins.
struct TCounterStream {
  std::string Bytes;
  std::vector<size_t> ReadingStarts;
  std::string LastReading;

  TCounterStream(const TLoad& Load, double Seconds) {
    ReadingGenerator generator(7030000, 7);
    const auto full = [&] {
      return Load.ReadingPeriodSeconds > 0
                 ? static_cast<double>(ReadingStarts.size()) * Load.ReadingPeriodSeconds >= Seconds
                 : static_cast<double>(Bytes.size()) >= Seconds * Load.LineBytesPerSecond;
    };
    while (!full()) {
      ReadingStarts.push_back(Bytes.size());
      LastReading = generator.Next();
      Bytes += LastReading;
    }
  }

  // The offset the stream has come to Elapsed seconds after From, by Load.
  size_t Due(const TLoad& Load, size_t From, double Elapsed) const {
    const auto line = [&](size_t Start, double Seconds) {
      return std::min(Bytes.size(), Start + static_cast<size_t>(Seconds * Load.LineBytesPerSecond));
    };
    if (Load.ReadingPeriodSeconds <= 0) {
      return line(From, Elapsed);
    }
    const auto periods = static_cast<size_t>(Elapsed / Load.ReadingPeriodSeconds);
    const size_t first = static_cast<size_t>(
        std::lower_bound(ReadingStarts.begin(), ReadingStarts.end(), From) - ReadingStarts.begin());
    if (first + periods >= ReadingStarts.size()) {
      return Bytes.size();
    }
    const size_t start = ReadingStarts[first + periods];
    const size_t end = first + periods + 1 < ReadingStarts.size()
                           ? ReadingStarts[first + periods + 1]
                           : Bytes.size();
    return std::min(
        end, line(start, Elapsed - static_cast<double>(periods) * Load.ReadingPeriodSeconds));
  }
};

// Writes Stream to Master by Load for Seconds, or until all is sent.
void PlayCounter(int Master, const TCounterStream& Stream, const TLoad& Load, size_t& Sent,
                 double Seconds, std::vector<TWrite>* Writes = nullptr) {
  const auto start = TClock::now();
  const size_t sentBefore = Sent;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    const double elapsed = SecondsSince(start);
    if (elapsed >= Seconds || Sent == Stream.Bytes.size()) {
      return;
    }
    const size_t due = Stream.Due(Load, sentBefore, elapsed);
    if (due > Sent) {
      const double when = Now();
      const ssize_t n = write(Master, Stream.Bytes.data() + Sent, due - Sent);
      Sent += n > 0 ? static_cast<size_t>(n) : 0;
      if (Writes != nullptr && n > 0) {
        Writes->push_back({when, Sent});
      }
    }
    next.tv_nsec += std::chrono::nanoseconds(Load.Interval).count();
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

struct TStreamCost {
  double FirstFrameMilliseconds;
  double SharePercent;
  double XServerSharePercent;
  double PaintsPerSecond;
  // Wake-ups are voluntary switches: a thread slept and was woken.
  double WakeUpsPerSecond;
  double MainWakeUpsPerChunk;
  double OtherWakeUpsPerChunk;
  double PreemptionsPerSecond;
  double LatencyP50Milliseconds;
  double LatencyP99Milliseconds;
  long ResidentGrowthKibibytes;
  // The machine's state meanwhile (see TWakeProbe).
  double SlowWakePercent;
};

// From each pty write to the first paint of the display that began once the panel had
// received the bytes of that write.
std::vector<double> PaintLatencies(const std::vector<TWrite>& Writes, ChildProcess& Program,
                                   size_t Paints) {
  std::vector<std::pair<double, size_t>> paints;
  for (size_t i = 0; i < Paints; ++i) {
    std::istringstream line(Program.ReadLine(std::chrono::seconds(10)));
    std::string word;
    double nanoseconds = 0;
    size_t bytes = 0;
    if (!(line >> word >> nanoseconds >> bytes) || word != "paint") {
      Fail("panel-probe did not list its paints");
    }
    paints.push_back({nanoseconds, bytes});
  }
  std::vector<double> milliseconds;
  size_t p = 0;
  for (const TWrite& write : Writes) {
    while (p < paints.size() && paints[p].second < write.End) {
      ++p;
    }
    if (p == paints.size()) {
      Fail("no paint showed the bytes written at offset " + std::to_string(write.End));
    }
    milliseconds.push_back((paints[p].first - write.Nanoseconds) / 1e6);
  }
  return milliseconds;
}

// Starts a panel, plays a counter to it and measures the panel (and the X server) over
// Seconds after a warm-up. Then checks that the display ended on the last reading sent.
TStreamCost MeasureStream(const std::string& Probe, const TXServer* XServer, const TLoad& Load,
                          double Seconds, bool Readout = false) {
  TPanel panel(Probe, XServer, true, Readout);
  TStreamCost result{};
  result.FirstFrameMilliseconds = panel.AwaitFirstFrame();
  const TCounterStream stream(Load, kWarmUpSeconds + Seconds);
  const std::string& lastReading = stream.LastReading;
  const int master = panel.Counter.MasterFd();
  const pid_t pid = panel.Program->Pid();
  size_t sent = 0;
  const auto feedStart = TClock::now();
  PlayCounter(master, stream, Load, sent, kWarmUpSeconds);
  TWakeProbe wakeProbe;
  const TProcessCost before = CostOf(pid);
  const TProcessCost mainBefore = CostOfThread(pid, pid);
  const TProcessCost xBefore = XServer != nullptr ? CostOf(XServer->Pid()) : TProcessCost{};
  const long residentBefore = ResidentKibibytes(pid);
  const auto measured = TClock::now();
  std::vector<TWrite> writes;
  writes.reserve(static_cast<size_t>(Seconds * 1000) + 16);
  PlayCounter(master, stream, Load, sent, Seconds, &writes);
  const TProcessCost cost = CostOf(pid) - before;
  const TProcessCost mainCost = CostOfThread(pid, pid) - mainBefore;
  const TProcessCost xCost = XServer != nullptr ? CostOf(XServer->Pid()) - xBefore : TProcessCost{};
  const long residentAfter = ResidentKibibytes(pid);
  const double seconds = SecondsSince(measured);
  wakeProbe.Stop();
  PlayCounter(master, stream, Load, sent, 5);
  const double feedSeconds = SecondsSince(feedStart);
  if (sent != stream.Bytes.size()) {
    Fail("the panel did not take the readings");
  }
  usleep(300'000);
  kill(pid, SIGTERM);
  const std::string shows = panel.Program->ReadLine(std::chrono::seconds(10));
  const std::string expected = "shows " + lastReading.substr(0, lastReading.find('\r'));
  if (shows != expected) {
    Fail("the panel ended on '" + shows + "', not '" + expected + "'");
  }
  if (Readout) {
    const std::string readout = panel.Program->ReadLine(std::chrono::seconds(10));
    if (readout != "readout " + expected.substr(6)) {
      Fail("the readout ended on '" + readout + "', not '" + expected.substr(6) + "'");
    }
  }
  const std::string paintsLine = panel.Program->ReadLine(std::chrono::seconds(10));
  const size_t paints = std::stoul(paintsLine.substr(paintsLine.find(' ') + 1));
  // Both count the stream's bytes from its start.
  const std::vector<double> latency = PaintLatencies(writes, *panel.Program, paints);
  if (const int code = panel.Program->Stop(); code != 0) {
    Fail("panel-probe ended with " + std::to_string(code));
  }
  const double chunks = static_cast<double>(writes.size());

  result.SharePercent = cost.CpuSeconds / seconds * 100;
  result.XServerSharePercent = xCost.CpuSeconds / seconds * 100;
  result.PaintsPerSecond = static_cast<double>(paints) / feedSeconds;
  result.WakeUpsPerSecond = static_cast<double>(cost.Voluntary) / seconds;
  result.MainWakeUpsPerChunk = static_cast<double>(mainCost.Voluntary) / chunks;
  result.OtherWakeUpsPerChunk = static_cast<double>(cost.Voluntary - mainCost.Voluntary) / chunks;
  result.PreemptionsPerSecond = static_cast<double>(cost.Involuntary) / seconds;
  result.LatencyP50Milliseconds = Percentile(latency, 0.5);
  result.LatencyP99Milliseconds = Percentile(latency, 0.99);
  result.ResidentGrowthKibibytes = residentAfter - residentBefore;
  result.SlowWakePercent = wakeProbe.SlowSharePercent();
  return result;
}

// The run whose panel share is the median of Runs; all of them, in the order they ran, go in the
// notes. Now and then a whole run costs the panel and its X server several times what the runs
// beside it cost, with the same switches per chunk, in the spells when waking a thread on the
// other CPU is slow, so one run alone says little.
struct TStreamRuns {
  TStreamCost Median;
  std::vector<TStreamCost> InOrder;
};

TStreamRuns MedianRun(const std::vector<TStreamCost>& Runs) {
  std::vector<TStreamCost> byShare = Runs;
  std::sort(byShare.begin(), byShare.end(), [](const TStreamCost& A, const TStreamCost& B) {
    return A.SharePercent < B.SharePercent;
  });
  return {byShare[byShare.size() / 2], Runs};
}

void PrintStreamCost(const std::string& Where, const std::string& Line, const std::string& Delivery,
                     const std::string& Length, const TStreamRuns& Runs, double Target) {
  const TStreamCost& cost = Runs.Median;
  const std::string xServer =
      Where.starts_with("Xvfb") ? ", X server " + Fixed(cost.XServerSharePercent, 2) + " %" : "";
  std::string shares;
  std::string slowWakes;
  for (const TStreamCost& run : Runs.InOrder) {
    shares += (shares.empty() ? "" : ", ") + Fixed(run.SharePercent, 2);
    slowWakes += (slowWakes.empty() ? "" : ", ") + Fixed(run.SlowWakePercent, 0);
  }
  const std::string runs =
      (Runs.InOrder.size() > 1
           ? "median of " + std::to_string(Runs.InOrder.size()) + " runs " + shares + " %, with "
           : "with ") +
      slowWakes + " % of the machine's cross-CPU wake-ups over 1 ms; ";
  PrintRow({.Figure = "panel " + Where + ": CPU share at " + Line + ", " + Delivery + ", " +
                      Length + " (% of a core)",
            .Value = Fixed(cost.SharePercent, 2),
            .Target = Target > 0 ? "< " + Fixed(Target, 0) + " %" : "",
            .Met = Target > 0 ? Verdict(cost.SharePercent < Target) : "",
            .Notes = runs + Fixed(cost.PaintsPerSecond, 0) + " display paints/s" + xServer});
  PrintRow({.Figure = "panel " + Where + ": wake-ups per second, " + Line + ", " + Delivery,
            .Value = Fixed(cost.WakeUpsPerSecond, 0),
            .Notes = "per chunk: main thread " + Fixed(cost.MainWakeUpsPerChunk, 2) +
                     ", other threads " + Fixed(cost.OtherWakeUpsPerChunk, 2) + "; " +
                     Fixed(cost.PreemptionsPerSecond, 0) + " preemptions/s"});
}

}  // namespace

// The streams: a 16550 UART or a CDC-ACM adapter passes bytes on about every millisecond at
// 115200 baud, an FTDI adapter with its default latency timer every 16 ms; the counter itself
// sends two readings a second at 9600 baud, through a UART.
const TLoad kEveryMillisecond{kLineBytesPerSecond, std::chrono::milliseconds(1)};
const TLoad kEvery16Milliseconds{kLineBytesPerSecond, std::chrono::milliseconds(16)};
const TLoad kCounter{kCounterBytesPerSecond, std::chrono::milliseconds(1), kCounterReadingSeconds};
const std::string kFastLine = "115200 baud";
const std::string kCounterLine = "9600 baud, 2 readings/s";

// Each stream under X gets a server of its own, so that no run inherits what an earlier one
// left in the server.
TStreamCost OnItsOwnXServer(const std::string& Probe, const TLoad& Load, double Seconds,
                            bool Readout = false) {
  const TXServer xServer;
  return MeasureStream(Probe, &xServer, Load, Seconds, Readout);
}

// One run of each stream under X, for a quick comparison of two builds.
void MeasureStreamsOnce(const std::string& Probe) {
  const TStreamCost fast = OnItsOwnXServer(Probe, kEveryMillisecond, 20);
  const TStreamCost slow = OnItsOwnXServer(Probe, kEvery16Milliseconds, 20);
  const TStreamCost counter = OnItsOwnXServer(Probe, kCounter, 20);
  PrintStreamCost("Xvfb", kFastLine, "bytes every 1 ms", "20 s", {fast, {fast}}, 0);
  PrintStreamCost("Xvfb", kFastLine, "bytes every 16 ms", "20 s", {slow, {slow}}, 0);
  PrintStreamCost("Xvfb", kCounterLine, "bytes every 1 ms", "20 s", {counter, {counter}}, 0);
  PrintRow({.Figure = "panel Xvfb: pty write to the paint that shows it (ms)",
            .Value = "p50 " + Fixed(fast.LatencyP50Milliseconds, 1) + ", p99 " +
                     Fixed(fast.LatencyP99Milliseconds, 1),
            .Notes = "bytes every 1 ms; every 16 ms: p50 " + Fixed(slow.LatencyP50Milliseconds, 1) +
                     ", p99 " + Fixed(slow.LatencyP99Milliseconds, 1) + "; the counter: p50 " +
                     Fixed(counter.LatencyP50Milliseconds, 1) + ", p99 " +
                     Fixed(counter.LatencyP99Milliseconds, 1)});
}

// Whether Pid has Path open.
bool HasOpen(pid_t Pid, const std::string& Path) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == Path) {
      return true;
    }
  }
  return false;
}

// CuteCom, a serial terminal users know, fed as the panel is, on an X server of its own, with a
// home of its own. It opens the device of its session's settings when its Open button is
// pressed (Alt+O, through xdotool).
TStreamCost MeasureCuteCom(const TLoad& Load, double Seconds) {
  const TXServer xServer;
  PtyPair counter;
  counter.MakeRaw();
  const TempDirectory home;
  const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + home / ".config",
                                                "XDG_RUNTIME_DIR=" + home.Path(),
                                                "DISPLAY=" + xServer.Display()};
  const std::vector<std::string> command = {"/usr/bin/cutecom"};
  if (!std::filesystem::exists(command[0])) {
    Fail(command[0] + " is not installed (Debian's package cutecom)");
  }
  std::filesystem::create_directories(home / ".config/CuteCom");
  std::ofstream(home / ".config/CuteCom/CuteCom5.conf")
      << "[sessions]\n1\\BaudRate=115200\n1\\DataBits=8\n1\\Device=" << counter.SlavePath()
      << "\n1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n"
      << "1\\name=Default\nsize=1\n";
  ChildProcess program(command, environment);
  const auto start = TClock::now();
  while (!HasOpen(program.Pid(), counter.SlavePath())) {
    if (SecondsSince(start) > 30) {
      Fail("cutecom did not open its port");
    }
    ChildProcess press({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                        "CuteCom", "windowfocus", "--sync", "key", "alt+o"},
                       {"DISPLAY=" + xServer.Display()});
    press.WaitForExit(std::chrono::seconds(10));
    usleep(200'000);
  }
  const TCounterStream stream(Load, kWarmUpSeconds + Seconds);
  size_t sent = 0;
  PlayCounter(counter.MasterFd(), stream, Load, sent, kWarmUpSeconds);
  const TProcessCost before = CostOf(program.Pid());
  const auto measured = TClock::now();
  std::vector<TWrite> writes;
  PlayCounter(counter.MasterFd(), stream, Load, sent, Seconds, &writes);
  const TProcessCost cost = CostOf(program.Pid()) - before;
  const double seconds = SecondsSince(measured);
  TStreamCost result{};
  result.SharePercent = cost.CpuSeconds / seconds * 100;
  result.WakeUpsPerSecond = static_cast<double>(cost.Voluntary) / seconds;
  result.PreemptionsPerSecond = static_cast<double>(cost.Involuntary) / seconds;
  result.MainWakeUpsPerChunk =
      static_cast<double>(cost.Voluntary) / static_cast<double>(writes.size());
  return result;
}

// The panel against CuteCom on the same streams, in interleaved rounds (each round starts with
// the other program): CPU share, and its ratio to CuteCom's in the same round; wake-ups per
// second and per chunk.
void MeasureAgainstTerminals(const std::string& Probe, int Rounds) {
  const std::vector<std::string> names = {"panel", "cutecom"};
  for (const auto& [load, delivery, target] :
       {std::tuple{kEveryMillisecond, "bytes every 1 ms", 0.5},
        std::tuple{kEvery16Milliseconds, "bytes every 16 ms", 0.8}}) {
    std::vector<std::vector<TStreamCost>> runs(names.size());
    std::vector<double> ratios;
    for (int round = 0; round < Rounds; ++round) {
      for (size_t k = 0; k < names.size(); ++k) {
        const size_t n = (static_cast<size_t>(round) + k) % names.size();
        runs[n].push_back(n == 0 ? OnItsOwnXServer(Probe, load, 10) : MeasureCuteCom(load, 10));
      }
      ratios.push_back(runs[0].back().SharePercent / runs[1].back().SharePercent);
    }
    const auto median = [&](size_t N, double TStreamCost::*Field) {
      std::vector<double> values;
      for (const TStreamCost& run : runs[N]) {
        values.push_back(run.*Field);
      }
      return values;
    };
    std::string others;
    for (size_t n = 1; n < names.size(); ++n) {
      const std::vector<double> shares = median(n, &TStreamCost::SharePercent);
      others += names[n] + " " + Fixed(Median(shares), 2) + " % (" + Spread(shares, 2) + "), " +
                Fixed(Median(median(n, &TStreamCost::WakeUpsPerSecond)), 0) + " wake-ups/s, " +
                Fixed(Median(median(n, &TStreamCost::MainWakeUpsPerChunk)), 2) + " per chunk; ";
    }
    const std::vector<double> shares = median(0, &TStreamCost::SharePercent);
    std::vector<double> perChunk;
    for (const TStreamCost& run : runs[0]) {
      perChunk.push_back(run.MainWakeUpsPerChunk + run.OtherWakeUpsPerChunk);
    }
    PrintRow({.Figure = "panel Xvfb against the terminals: CPU share, " + kFastLine + ", " +
                        delivery + " (% of a core)",
              .Value = Fixed(Median(shares), 2),
              .Ratio = Fixed(Median(ratios), 2) + " x CuteCom",
              .Target = "<= " + Fixed(target, 1) + " x CuteCom",
              .Met = Verdict(Median(ratios) <= target),
              .Notes = std::to_string(Rounds) + " interleaved rounds of 10 s; panel " +
                       Spread(shares, 2) + " %, ratio " + Spread(ratios, 2) + ", " +
                       Fixed(Median(median(0, &TStreamCost::WakeUpsPerSecond)), 0) +
                       " wake-ups/s, " + Fixed(Median(perChunk), 2) + " per chunk (" +
                       Spread(perChunk, 2) + "); " + others});
  }
}

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (argc < 2 || argc > 4 ||
      (argc >= 3 && mode != "port-list" && mode != "streams" && mode != "terminals") ||
      (argc == 4 && mode != "terminals")) {
    Fail("usage: panel-bench PANEL-PROBE [port-list|streams|terminals [ROUNDS]]");
  }
  if (mode == "terminals") {
    MeasureAgainstTerminals(argv[1], argc == 4 ? std::stoi(argv[3]) : 3);
    return 0;
  }
  if (mode == "port-list") {
    MeasurePortList(argv[1]);
    return 0;
  }
  if (mode == "streams") {
    MeasureStreamsOnce(argv[1]);
    return 0;
  }
  std::vector<double> firstFrame;
  for (int start = 0; start < kStarts; ++start) {
    TPanel panel(argv[1], nullptr);
    firstFrame.push_back(panel.AwaitFirstFrame());
    if (const int code = panel.Program->Stop(); code != 0) {
      Fail("panel-probe ended with " + std::to_string(code));
    }
  }
  // The long run at 1 ms also gives the latency and the memory growth.
  const TStreamCost offscreen1 = MeasureStream(argv[1], nullptr, kEveryMillisecond, 10);
  const TStreamCost x1 = OnItsOwnXServer(argv[1], kEveryMillisecond, 60);
  std::vector<TStreamCost> x1Runs = {x1};
  std::vector<TStreamCost> x16Runs;
  std::vector<TStreamCost> counterRuns;
  std::vector<TStreamCost> readoutRuns;
  for (int run = 0; run < kStreamRuns; ++run) {
    if (run > 0) {
      x1Runs.push_back(OnItsOwnXServer(argv[1], kEveryMillisecond, 20));
    }
    x16Runs.push_back(OnItsOwnXServer(argv[1], kEvery16Milliseconds, 10));
    counterRuns.push_back(OnItsOwnXServer(argv[1], kCounter, 20));
    readoutRuns.push_back(OnItsOwnXServer(argv[1], kEveryMillisecond, 20, true));
  }
  const TStreamRuns x1Median = MedianRun(x1Runs);
  const TStreamRuns x16Median = MedianRun(x16Runs);
  const TStreamRuns counterMedian = MedianRun(counterRuns);

  const double frame = Median(firstFrame);
  PrintRow({.Figure = "panel offscreen: start to first painted frame (ms)",
            .Value = Fixed(frame, 1),
            .Target = "< " + Fixed(kFirstFrameTarget, 0) + " ms",
            .Met = Verdict(frame < kFirstFrameTarget),
            .Notes = std::to_string(kStarts) + " starts " + Spread(firstFrame, 0) +
                     "; under Xvfb " + Fixed(x1.FirstFrameMilliseconds, 0) + ", " +
                     Fixed(x16Median.Median.FirstFrameMilliseconds, 0)});
  PrintStreamCost("offscreen", kFastLine, "bytes every 1 ms", "10 s", {offscreen1, {offscreen1}},
                  0);
  const std::string moreRuns = std::to_string(kStreamRuns - 1) + " x 20 s";
  PrintStreamCost("Xvfb", kFastLine, "bytes every 1 ms", "60 s and " + moreRuns, x1Median, 5);
  PrintStreamCost("Xvfb", kFastLine, "bytes every 16 ms", std::to_string(kStreamRuns) + " x 10 s",
                  x16Median, 2);
  PrintStreamCost("Xvfb", kCounterLine, "bytes every 1 ms", std::to_string(kStreamRuns) + " x 20 s",
                  counterMedian, 0);
  PrintStreamCost("Xvfb with the readout", kFastLine, "bytes every 1 ms",
                  std::to_string(kStreamRuns) + " x 20 s", MedianRun(readoutRuns), 0);
  PrintRow({.Figure = "panel Xvfb: pty write to the paint that shows it, bytes every 1 ms (ms)",
            .Value = "p50 " + Fixed(x1.LatencyP50Milliseconds, 1) + ", p99 " +
                     Fixed(x1.LatencyP99Milliseconds, 1),
            .Target = "p50 < 17, p99 < 34",
            .Met = Verdict(x1.LatencyP50Milliseconds < 17 && x1.LatencyP99Milliseconds < 34),
            .Notes = "60 s run; bytes every 16 ms: p50 " +
                     Fixed(x16Median.Median.LatencyP50Milliseconds, 1) + ", p99 " +
                     Fixed(x16Median.Median.LatencyP99Milliseconds, 1) + "; the counter: p50 " +
                     Fixed(counterMedian.Median.LatencyP50Milliseconds, 1) + ", p99 " +
                     Fixed(counterMedian.Median.LatencyP99Milliseconds, 1)});
  PrintRow({.Figure = "panel Xvfb: resident memory growth over 60 s at 115200 baud (KiB)",
            .Value = std::to_string(x1.ResidentGrowthKibibytes),
            .Target = "< 256 KiB",
            .Met = Verdict(x1.ResidentGrowthKibibytes < 256),
            .Notes = "after " + Fixed(kWarmUpSeconds, 0) + " s of warm-up"});
  MeasurePortList(argv[1]);
  return 0;
}
