// echo-bench COMPORT-ECHO BARE-ECHO [ROUNDS]: the echo path of TComPort against the bare
// poll/read/write loop, each on its own pty pair, in the same run. Blocks alternate and the
// order rotates every round; figures are medians over rounds and ratios are taken within a
// round, so that the load of a shared machine falls on both alike. Every byte is verified.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

constexpr int kPingsPerBlock = 1000;
constexpr size_t kVolumePerBlock = 8 << 20;
constexpr double kIdleSeconds = 5;
constexpr int kReplyTimeoutMilliseconds = 5000;

struct TContender {
  std::string Name;
  std::unique_ptr<TPtyLink> Link;
  std::unique_ptr<TChild> Program;
};

// Waits for Master to become readable; a lost echo ends the benchmark instead of hanging it.
void AwaitReadable(int Master, const std::string& Name) {
  pollfd pfd{Master, POLLIN, 0};
  while (poll(&pfd, 1, kReplyTimeoutMilliseconds) != 1) {
    if (errno != EINTR) {
      Fail(Name + ": no echo within " + std::to_string(kReplyTimeoutMilliseconds) + " ms");
    }
  }
}

// Discards whatever arrives until Quiet passes without a byte.
void Drain(int Master, int QuietMilliseconds) {
  char buffer[4096];
  pollfd pfd{Master, POLLIN, 0};
  while (poll(&pfd, 1, QuietMilliseconds) == 1 && read(Master, buffer, sizeof buffer) > 0) {
  }
}

// The program has opened and configured its port once a probe comes back. Probes sent before
// that are lost to the open's purge, so they are repeated.
void AwaitEchoing(TContender& Contender) {
  const int master = Contender.Link->Master();
  const auto start = TClock::now();
  for (;;) {
    const char probe = 'p';
    if (write(master, &probe, 1) != 1) {
      Fail(Contender.Name + ": cannot write to its pty");
    }
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 20) == 1) {
      break;
    }
    if (SecondsSince(start) > 10) {
      Fail(Contender.Name + " does not echo");
    }
  }
  Drain(master, 200);
}

struct TLatency {
  double P50, P90, P99;
  double SwitchesPerPing;
};

// One-byte round trips; the byte values cycle through 0..255.
TLatency MeasureLatency(TContender& Contender) {
  const int master = Contender.Link->Master();
  std::vector<double> microseconds;
  microseconds.reserve(kPingsPerBlock);
  const TProcessCost before = CostOf(Contender.Program->Pid());
  for (int i = 0; i < kPingsPerBlock; ++i) {
    const char sent = static_cast<char>(i);
    char got = 0;
    const auto start = TClock::now();
    if (write(master, &sent, 1) != 1) {
      Fail(Contender.Name + ": ping not written");
    }
    AwaitReadable(master, Contender.Name);
    if (read(master, &got, 1) != 1 || got != sent) {
      Fail(Contender.Name + ": ping " + std::to_string(i) + " came back wrong");
    }
    microseconds.push_back(SecondsSince(start) * 1e6);
  }
  const TProcessCost cost = CostOf(Contender.Program->Pid()) - before;
  return {Percentile(microseconds, 0.5), Percentile(microseconds, 0.9),
          Percentile(microseconds, 0.99),
          static_cast<double>(cost.Voluntary + cost.Involuntary) / kPingsPerBlock};
}

// Every byte value in an order that does not repeat within a pty buffer; its length is prime
// so that write and read offsets drift against it.
const std::vector<char>& Pattern() {
  static const std::vector<char> pattern = [] {
    std::vector<char> bytes(65521);
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state >> 24);
    }
    return bytes;
  }();
  return pattern;
}

struct TThroughput {
  double MegabytesPerSecond;
  double CpuMillisecondsPerMegabyte;
};

// Streams kVolumePerBlock bytes through the echo while reading the reply, and checks it.
TThroughput MeasureThroughput(TContender& Contender) {
  const int master = Contender.Link->Master();
  const std::vector<char>& pattern = Pattern();
  size_t sent = 0;
  size_t received = 0;
  char buffer[1 << 16];
  const TProcessCost before = CostOf(Contender.Program->Pid());
  const auto start = TClock::now();
  while (received < kVolumePerBlock) {
    pollfd pfd{master, static_cast<short>(POLLIN | (sent < kVolumePerBlock ? POLLOUT : 0)), 0};
    if (poll(&pfd, 1, kReplyTimeoutMilliseconds) != 1) {
      Fail(Contender.Name + ": stream stalled after " + std::to_string(received) + " bytes");
    }
    if ((pfd.revents & POLLOUT) && sent < kVolumePerBlock) {
      const size_t offset = sent % pattern.size();
      const size_t length = std::min(pattern.size() - offset, kVolumePerBlock - sent);
      const ssize_t n = write(master, pattern.data() + offset, length);
      sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (pfd.revents & POLLIN) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n;) {
        const size_t offset = (received + static_cast<size_t>(i)) % pattern.size();
        const size_t length = std::min(pattern.size() - offset, static_cast<size_t>(n - i));
        if (std::memcmp(buffer + i, pattern.data() + offset, length) != 0) {
          Fail(Contender.Name + ": stream corrupted near byte " + std::to_string(received + i));
        }
        i += static_cast<ssize_t>(length);
      }
      received += n > 0 ? static_cast<size_t>(n) : 0;
      if (received > sent) {
        Fail(Contender.Name + ": more bytes came back than were sent");
      }
    }
  }
  const double seconds = SecondsSince(start);
  const TProcessCost cost = CostOf(Contender.Program->Pid()) - before;
  const double megabytes = static_cast<double>(kVolumePerBlock) / 1e6;
  return {megabytes / seconds, cost.CpuSeconds * 1e3 / megabytes};
}

struct TSeries {
  std::vector<double> ComPort, Bare, Ratio;
  void Add(double ComPortValue, double BareValue) {
    ComPort.push_back(ComPortValue);
    Bare.push_back(BareValue);
    Ratio.push_back(ComPortValue / BareValue);
  }
};

void PrintSeries(const std::string& Figure, const TSeries& Series, int Decimals,
                 const std::string& Target, bool Met) {
  PrintRow({Figure, Fixed(Median(Series.ComPort), Decimals), Fixed(Median(Series.Bare), Decimals),
            Fixed(Median(Series.Ratio), 2), Target, Target.empty() ? "" : Verdict(Met),
            "ratio " + Spread(Series.Ratio, 2)});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    Fail("usage: echo-bench COMPORT-ECHO BARE-ECHO [ROUNDS]");
  }
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 15;
  std::array<TContender, 2> contenders{
      TContender{"comport-echo", std::make_unique<TPtyLink>(), nullptr},
      TContender{"bare-echo", std::make_unique<TPtyLink>(), nullptr}};
  contenders[0].Program =
      std::make_unique<TChild>(std::vector<std::string>{argv[1], contenders[0].Link->SlavePath()});
  contenders[1].Program =
      std::make_unique<TChild>(std::vector<std::string>{argv[2], contenders[1].Link->SlavePath()});
  for (TContender& contender : contenders) {
    AwaitEchoing(contender);
  }

  TSeries p50, p90, p99, switchesPerPing, throughput, cpuPerMegabyte;
  for (int round = 0; round < rounds; ++round) {
    // Even rounds start with the component, odd rounds with the bare loop.
    const size_t first = static_cast<size_t>(round % 2);
    std::array<TLatency, 2> latency;
    std::array<TThroughput, 2> stream;
    for (size_t k = 0; k < 2; ++k) {
      const size_t c = (first + k) % 2;
      latency[c] = MeasureLatency(contenders[c]);
    }
    for (size_t k = 0; k < 2; ++k) {
      const size_t c = (first + k) % 2;
      stream[c] = MeasureThroughput(contenders[c]);
    }
    p50.Add(latency[0].P50, latency[1].P50);
    p90.Add(latency[0].P90, latency[1].P90);
    p99.Add(latency[0].P99, latency[1].P99);
    switchesPerPing.Add(latency[0].SwitchesPerPing, latency[1].SwitchesPerPing);
    throughput.Add(stream[0].MegabytesPerSecond, stream[1].MegabytesPerSecond);
    cpuPerMegabyte.Add(stream[0].CpuMillisecondsPerMegabyte, stream[1].CpuMillisecondsPerMegabyte);
  }

  // Both ports open and quiet, measured over the same seconds.
  for (TContender& contender : contenders) {
    Drain(contender.Link->Master(), 100);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::array<TProcessCost, 2> idleBefore{CostOf(contenders[0].Program->Pid()),
                                         CostOf(contenders[1].Program->Pid())};
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  std::array<TProcessCost, 2> idle{CostOf(contenders[0].Program->Pid()) - idleBefore[0],
                                   CostOf(contenders[1].Program->Pid()) - idleBefore[1]};

  const int comportExit = contenders[0].Program->Stop();
  contenders[1].Program->Stop();

  const std::string rows = std::to_string(rounds) + " rounds";
  PrintSeries("echo RTT 1 byte p50 (us)", p50, 1, "ratio <= 1.10", Median(p50.Ratio) <= 1.10);
  PrintSeries("echo RTT 1 byte p90 (us)", p90, 1, "", false);
  PrintSeries("echo RTT 1 byte p99 (us)", p99, 1, "ratio <= 1.25", Median(p99.Ratio) <= 1.25);
  PrintSeries("echo context switches per 1-byte round trip", switchesPerPing, 2, "", false);
  PrintSeries("echo throughput 8 MiB blocks (MB/s)", throughput, 1, "ratio >= 1.0",
              Median(throughput.Ratio) >= 1.0);
  PrintSeries("echo CPU per MB echoed (ms)", cpuPerMegabyte, 2, "", false);
  const bool quiet = idle[0].Voluntary == 0 && idle[0].Involuntary == 0;
  PrintRow({"idle 5 s, port open: wake-ups (context switches)",
            std::to_string(idle[0].Voluntary + idle[0].Involuntary),
            std::to_string(idle[1].Voluntary + idle[1].Involuntary), "", "0", Verdict(quiet),
            std::to_string(idle[0].Voluntary) + " voluntary"});
  PrintRow({"idle 5 s, port open: CPU time (ms)", Fixed(idle[0].CpuSeconds * 1e3, 3),
            Fixed(idle[1].CpuSeconds * 1e3, 3), "", "", "", ""});
  PrintRow({"comport-echo exit code on SIGTERM", std::to_string(comportExit), "", "", "0",
            Verdict(comportExit == 0), rows});
  return 0;
}
