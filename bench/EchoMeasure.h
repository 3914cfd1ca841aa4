// The echo measurements the echo benchmarks share: a contender is an echo program on the slave
// side of a pty pair (directly, or through a server such as ser2net), which the benchmark plays
// from the master. Every byte is verified; a lost or wrong echo ends the benchmark.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "PtyPair.h"

constexpr int kPingsPerBlock = 1000;
constexpr size_t kVolumePerBlock = 8 << 20;
constexpr int kReplyTimeoutMilliseconds = 5000;

struct TContender {
  std::string Name;
  std::unique_ptr<PtyPair> Link;
  std::unique_ptr<ChildProcess> Program;
};

// Discards whatever arrives until Quiet passes without a byte.
void Drain(int Master, int QuietMilliseconds);
// The program has opened and configured its port once a probe comes back. Probes sent before
// that are lost to the open's purge, so they are repeated.
void AwaitEchoing(TContender& Contender);

struct TLatency {
  double P50, P90, P99;
  double SwitchesPerPing;
  double CpuMicrosecondsPerPing;
};
// kPingsPerBlock one-byte round trips; the byte values cycle through 0..255.
TLatency MeasureLatency(TContender& Contender);

struct TThroughput {
  double MegabytesPerSecond;
  double CpuMillisecondsPerMegabyte;
};
// Streams kVolumePerBlock bytes through the echo while reading the reply, and checks it.
TThroughput MeasureThroughput(TContender& Contender);
