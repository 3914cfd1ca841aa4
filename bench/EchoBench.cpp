// echo-bench COMPORT-ECHO BARE-ECHO TWO-THREAD-ECHO SERIALPORT-ECHO QSERIALPORT-ECHO [ROUNDS]:
// the echo path of TComPort against the bare poll/read/write loop, against the minimal program
// of TComPort's own design (a reader thread handing each event to the main thread) and against
// two general serial libraries (libserialport, QSerialPort), each on its own pty pair, in the
// same run. Blocks alternate and the order rotates every round; figures are medians over rounds
// and ratios are taken within a round, so that the load of a shared machine falls on all alike.
// Every byte is verified.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "EchoMeasure.h"

namespace {

constexpr double kIdleSeconds = 5;

enum TContenderIndex : size_t {
  kComPort,
  kBare,
  kTwoThread,
  kLibSerialPort,
  kQSerialPort,
  kContenders
};

// One figure of every contender, one entry per round.
struct TSeries {
  bool HigherIsBetter = false;
  std::array<std::vector<double>, kContenders> Values{};

  void Add(const std::array<double, kContenders>& Round) {
    for (size_t c = 0; c < kContenders; ++c) {
      Values[c].push_back(Round[c]);
    }
  }
  // Per round: contender C against contender Base.
  std::vector<double> Ratio(size_t C, size_t Base) const {
    std::vector<double> ratios;
    for (size_t r = 0; r < Values[C].size(); ++r) {
      ratios.push_back(Values[C][r] / Values[Base][r]);
    }
    return ratios;
  }
  // Per round: TComPort against whichever peer did better in that round.
  std::vector<double> RatioToBestPeer() const {
    std::vector<double> ratios;
    for (size_t r = 0; r < Values[kComPort].size(); ++r) {
      const double a = Values[kLibSerialPort][r];
      const double b = Values[kQSerialPort][r];
      ratios.push_back(Values[kComPort][r] / (HigherIsBetter ? std::max(a, b) : std::min(a, b)));
    }
    return ratios;
  }
};

// The goals: within Limit of the two-thread design (its limit on latency and CPU), or at least
// the best peer's figure.
enum class TTarget { None, DesignTimesAtMost, AtLeastBestPeer };

void PrintSeries(const std::string& Figure, const TSeries& Series, int Decimals, TTarget Target,
                 double Limit = 0) {
  const auto median = [&](size_t C) { return Fixed(Median(Series.Values[C]), Decimals); };
  const double versusPeer = Median(Series.RatioToBestPeer());
  const double versusDesign = Median(Series.Ratio(kComPort, kTwoThread));
  std::string target;
  bool met = false;
  switch (Target) {
    case TTarget::None:
      break;
    case TTarget::DesignTimesAtMost:
      target = "<= " + Fixed(Limit, 2) + " x two-thread design";
      met = versusDesign <= Limit;
      break;
    case TTarget::AtLeastBestPeer:
      target = ">= best peer";
      met = versusPeer >= 1.0;
      break;
  }
  PrintRow({.Figure = Figure,
            .Value = median(kComPort),
            .Bare = median(kBare),
            .TwoThread = median(kTwoThread),
            .LibSerialPort = median(kLibSerialPort),
            .QSerialPort = median(kQSerialPort),
            .Ratio = Fixed(Median(Series.Ratio(kComPort, kBare)), 2) + " / " +
                     Fixed(Median(Series.Ratio(kLibSerialPort, kBare)), 2) + " / " +
                     Fixed(Median(Series.Ratio(kQSerialPort, kBare)), 2),
            .VersusBestPeer = Fixed(versusPeer, 2),
            .VersusTwoThread = Fixed(versusDesign, 2),
            .Target = target,
            .Met = Target == TTarget::None ? "" : Verdict(met),
            .Notes = "to bare " + Spread(Series.Ratio(kComPort, kBare), 2) + ", to best peer " +
                     Spread(Series.RatioToBestPeer(), 2) + ", to two-thread design " +
                     Spread(Series.Ratio(kComPort, kTwoThread), 2)});
}

}  // namespace

int main(int argc, char** argv) {
  const int contenderArguments = 1 + static_cast<int>(kContenders);
  if (argc < contenderArguments) {
    Fail(
        "usage: echo-bench COMPORT-ECHO BARE-ECHO TWO-THREAD-ECHO SERIALPORT-ECHO "
        "QSERIALPORT-ECHO [ROUNDS]");
  }
  const int rounds = argc > contenderArguments ? std::stoi(argv[contenderArguments]) : 15;
  const std::array<std::string, kContenders> names = {
      "comport-echo", "bare-echo", "two-thread-echo", "serialport-echo", "qserialport-echo"};
  std::array<TContender, kContenders> contenders;
  for (size_t c = 0; c < kContenders; ++c) {
    contenders[c].Name = names[c];
    contenders[c].Link = std::make_unique<PtyPair>();
    contenders[c].Link->MakeRaw();
    contenders[c].Program = std::make_unique<ChildProcess>(
        std::vector<std::string>{argv[1 + c], contenders[c].Link->SlavePath()});
  }
  for (TContender& contender : contenders) {
    AwaitEchoing(contender);
  }

  TSeries p50, p90, p99, switchesPerPing, cpuPerPing, throughput{.HigherIsBetter = true},
      cpuPerMegabyte;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts with the next contender, so that none always runs first or last.
    std::array<TLatency, kContenders> latency;
    std::array<TThroughput, kContenders> stream;
    for (size_t k = 0; k < kContenders; ++k) {
      const size_t c = (static_cast<size_t>(round) + k) % kContenders;
      latency[c] = MeasureLatency(contenders[c]);
    }
    for (size_t k = 0; k < kContenders; ++k) {
      const size_t c = (static_cast<size_t>(round) + k) % kContenders;
      stream[c] = MeasureThroughput(contenders[c]);
    }
    const auto each = [](const auto& Results, auto Field) {
      std::array<double, kContenders> values;
      for (size_t c = 0; c < kContenders; ++c) {
        values[c] = Results[c].*Field;
      }
      return values;
    };
    p50.Add(each(latency, &TLatency::P50));
    p90.Add(each(latency, &TLatency::P90));
    p99.Add(each(latency, &TLatency::P99));
    switchesPerPing.Add(each(latency, &TLatency::SwitchesPerPing));
    cpuPerPing.Add(each(latency, &TLatency::CpuMicrosecondsPerPing));
    throughput.Add(each(stream, &TThroughput::MegabytesPerSecond));
    cpuPerMegabyte.Add(each(stream, &TThroughput::CpuMillisecondsPerMegabyte));
  }

  // Every port open and quiet, measured over the same seconds.
  for (TContender& contender : contenders) {
    Drain(contender.Link->MasterFd(), 100);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::array<TProcessCost, kContenders> idle;
  for (size_t c = 0; c < kContenders; ++c) {
    idle[c] = CostOf(contenders[c].Program->Pid());
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  for (size_t c = 0; c < kContenders; ++c) {
    idle[c] = CostOf(contenders[c].Program->Pid()) - idle[c];
  }

  const int comportExit = contenders[kComPort].Program->Stop();

  PrintSeries("echo RTT 1 byte p50 (us)", p50, 1, TTarget::DesignTimesAtMost, 1.03);
  PrintSeries("echo RTT 1 byte p90 (us)", p90, 1, TTarget::None);
  PrintSeries("echo RTT 1 byte p99 (us)", p99, 1, TTarget::None);
  PrintSeries("echo CPU per 1-byte round trip (us)", cpuPerPing, 1, TTarget::DesignTimesAtMost,
              1.03);
  PrintSeries("echo context switches per 1-byte round trip", switchesPerPing, 2, TTarget::None);
  PrintSeries("echo throughput 8 MiB blocks (MB/s)", throughput, 1, TTarget::AtLeastBestPeer);
  PrintSeries("echo CPU per MB echoed (ms)", cpuPerMegabyte, 2, TTarget::None);
  const auto wakeUps = [&](size_t C) {
    return std::to_string(idle[C].Voluntary + idle[C].Involuntary);
  };
  const auto cpu = [&](size_t C) { return Fixed(idle[C].CpuSeconds * 1e3, 3); };
  PrintRow({.Figure = "idle 5 s, port open: wake-ups (context switches)",
            .Value = wakeUps(kComPort),
            .Bare = wakeUps(kBare),
            .TwoThread = wakeUps(kTwoThread),
            .LibSerialPort = wakeUps(kLibSerialPort),
            .QSerialPort = wakeUps(kQSerialPort),
            .Target = "0",
            .Met = Verdict(idle[kComPort].Voluntary + idle[kComPort].Involuntary == 0),
            .Notes = std::to_string(idle[kComPort].Voluntary) + " voluntary"});
  PrintRow({.Figure = "idle 5 s, port open: CPU time (ms)",
            .Value = cpu(kComPort),
            .Bare = cpu(kBare),
            .TwoThread = cpu(kTwoThread),
            .LibSerialPort = cpu(kLibSerialPort),
            .QSerialPort = cpu(kQSerialPort)});
  PrintRow({.Figure = "comport-echo exit code on SIGTERM",
            .Value = std::to_string(comportExit),
            .Target = "0",
            .Met = Verdict(comportExit == 0),
            .Notes = std::to_string(rounds) + " rounds"});
  return 0;
}
