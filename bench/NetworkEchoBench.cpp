// network-echo-bench COMPORT-ECHO BARE-SOCKET-ECHO [ROUNDS]: TComPort's echo through ser2net on
// loopback (RFC 2217), beside the same echo on a local pty and beside a bare socket loop through
// ser2net (its raw accepter), each with a pty of its own, in the same run. The order rotates
// every round and ratios are taken within a round. Every byte is verified.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "EchoMeasure.h"
#include "Ser2net.h"

namespace {

// The index order fixes both the array layout and the rotation order; kContenders counts the three
// contenders and sizes every per-contender array.
enum TContenderIndex : size_t { kOverRfc2217, kLocalPty, kBareSocket, kContenders };

// Per round: contender A against contender B.
std::vector<double> Ratios(const std::array<std::vector<double>, kContenders>& Values, size_t A,
                           size_t B) {
  // One ratio per round, both values taken from the same round, e.g. 80 us against 40 us gives
  // 2.0; Values[B] needs at least as many entries as Values[A].
  std::vector<double> ratios;
  for (size_t r = 0; r < Values[A].size(); ++r) {
    ratios.push_back(Values[A][r] / Values[B][r]);
  }
  return ratios;
}

void PrintFigure(const std::string& Figure,
                 const std::array<std::vector<double>, kContenders>& Values, int Decimals) {
  // The median of the per-round ratios, which can differ from the ratio of the medians.
  const std::vector<double> toBare = Ratios(Values, kOverRfc2217, kBareSocket);
  const std::vector<double> toPty = Ratios(Values, kOverRfc2217, kLocalPty);
  // Bare here is the bare socket loop; the local pty figure appears only in the notes.
  PrintRow({.Figure = Figure,
            .Value = Fixed(Median(Values[kOverRfc2217]), Decimals),
            .Bare = Fixed(Median(Values[kBareSocket]), Decimals),
            .Ratio = Fixed(Median(toBare), 2) + " to the bare socket loop, " +
                     Fixed(Median(toPty), 2) + " to a local pty",
            .Notes = "local pty " + Fixed(Median(Values[kLocalPty]), Decimals) +
                     "; ratio to bare " + Spread(toBare, 2) + ", to pty " + Spread(toPty, 2)});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    Fail("usage: network-echo-bench COMPORT-ECHO BARE-SOCKET-ECHO [ROUNDS]");
  }
  // Checked before any pty or child process is made.
  if (!Ser2net::Available()) {
    Fail("ser2net is not installed (scripts/install-deps.sh installs it)");
  }
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 15;
  std::array<TContender, kContenders> contenders;
  std::array<std::unique_ptr<Ser2net>, kContenders> stations;
  // Every contender gets its own pty; only two of them get a ser2net station in front of it.
  for (size_t c = 0; c < kContenders; ++c) {
    contenders[c].Link = std::make_unique<PtyPair>();
    contenders[c].Link->MakeRaw();
  }
  // The local pty contender has no station, so its entry stays null.
  stations[kOverRfc2217] = std::make_unique<Ser2net>(contenders[kOverRfc2217].Link->SlavePath());
  stations[kBareSocket] = std::make_unique<Ser2net>(contenders[kBareSocket].Link->SlavePath());
  // The same comport-echo binary serves the first two contenders, once on ser2net's telnet name
  // and once on the slave path directly; the bare socket echo connects to ser2net's raw port on
  // loopback.
  const std::array<std::vector<std::string>, kContenders> commands = {
      std::vector<std::string>{argv[1], stations[kOverRfc2217]->TelnetName()},
      std::vector<std::string>{argv[1], contenders[kLocalPty].Link->SlavePath()},
      std::vector<std::string>{argv[2], "127.0.0.1",
                               std::to_string(stations[kBareSocket]->RawPort())}};
  const std::array<std::string, kContenders> names = {"comport-echo over ser2net",
                                                      "comport-echo on a pty", "bare-socket-echo"};
  for (size_t c = 0; c < kContenders; ++c) {
    contenders[c].Name = names[c];
    // Both stations already exist here, before any program starts.
    contenders[c].Program = std::make_unique<ChildProcess>(commands[c]);
  }
  for (TContender& contender : contenders) {
    // All three must echo before the first round, so their start-up falls outside the figures.
    AwaitEchoing(contender);
  }

  std::array<std::vector<double>, kContenders> p50, p99, throughput;
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < kContenders; ++k) {
      // Round r starts with contender r mod 3, e.g. round 4 runs local pty, bare socket, then over
      // RFC 2217.
      const size_t c = (static_cast<size_t>(round) + k) % kContenders;
      const TLatency latency = MeasureLatency(contenders[c]);
      p50[c].push_back(latency.P50);
      p99[c].push_back(latency.P99);
    }
    // Every latency block of a round runs before any of its throughput blocks.
    for (size_t k = 0; k < kContenders; ++k) {
      const size_t c = (static_cast<size_t>(round) + k) % kContenders;
      // Only the rate is kept; MeasureThroughput's CPU figure is dropped here.
      throughput[c].push_back(MeasureThroughput(contenders[c]).MegabytesPerSecond);
    }
  }
  PrintFigure("network echo RTT 1 byte p50, ser2net RFC 2217 (us)", p50, 1);
  PrintFigure("network echo RTT 1 byte p99, ser2net RFC 2217 (us)", p99, 1);
  PrintFigure("network echo throughput 8 MiB blocks, ser2net RFC 2217 (MB/s)", throughput, 1);
  return 0;
}
