/*
 * Plays each contender from the master side of its pty. Drain and AwaitEchoing settle the link
 * before any measurement. MeasureLatency times one-byte round trips, and MeasureThroughput streams
 * a pseudo-random pattern while reading the echo back. Both take the echo program's process cost
 * before and after, and divide the difference per ping or per megabyte. The pattern is built once,
 * on first use, and shared by every throughput block.
 */
#include "EchoMeasure.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchSupport.h"

namespace {

// Waits for Master to become readable; a lost echo ends the benchmark instead of hanging it.
void AwaitReadable(int Master, const std::string& Name) {
  pollfd pfd{Master, POLLIN, 0};
  // A poll interrupted by a signal starts a new wait with the full timeout.
  while (poll(&pfd, 1, kReplyTimeoutMilliseconds) != 1) {
    if (errno != EINTR) {
      Fail(Name + ": no echo within " + std::to_string(kReplyTimeoutMilliseconds) + " ms");
    }
  }
}

// Every byte value in an order that does not repeat within a pty buffer; its length is prime
// so that write and read offsets drift against it.
const std::vector<char>& Pattern() {
  static const std::vector<char> pattern = [] {
    // Offsets into the pattern are taken modulo this size, both when writing and when checking.
    std::vector<char> bytes(65521);
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
      // Each step is a 32-bit xorshift; the top byte of the state becomes the next pattern byte.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<char>(state >> 24);
    }
    return bytes;
  }();
  return pattern;
}

}  // namespace

void Drain(int Master, int QuietMilliseconds) {
  char buffer[4096];
  pollfd pfd{Master, POLLIN, 0};
  // Each readable poll reads up to 4096 bytes; the loop ends on the first quiet spell, or when
  // read returns 0 or fails.
  while (poll(&pfd, 1, QuietMilliseconds) == 1 && read(Master, buffer, sizeof buffer) > 0) {
  }
}

void AwaitEchoing(TContender& Contender) {
  const int master = Contender.Link->MasterFd();
  const auto start = TClock::now();
  // A probe goes out every 20 ms until one comes back or 10 s pass, so several probes may be
  // echoed in the meantime.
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
  // Leftover probe echoes would otherwise arrive as the replies to the first pings and fail their
  // check.
  Drain(master, 200);
}

TLatency MeasureLatency(TContender& Contender) {
  const int master = Contender.Link->MasterFd();
  std::vector<double> microseconds;
  microseconds.reserve(kPingsPerBlock);
  const TProcessCost before = CostOf(Contender.Program->Pid());
  for (int i = 0; i < kPingsPerBlock; ++i) {
    // The cast cycles the value through the byte values, e.g. ping 257 sends 1.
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
    // The time covers the write, the wait and the read of one byte.
    microseconds.push_back(SecondsSince(start) * 1e6);
  }
  const TProcessCost cost = CostOf(Contender.Program->Pid()) - before;
  // Percentiles are in microseconds; switches and CPU are averaged over kPingsPerBlock, e.g. 1500
  // switches give 1.5 per ping.
  return {Percentile(microseconds, 0.5), Percentile(microseconds, 0.9),
          Percentile(microseconds, 0.99),
          static_cast<double>(cost.Voluntary + cost.Involuntary) / kPingsPerBlock,
          cost.CpuSeconds * 1e6 / kPingsPerBlock};
}

TThroughput MeasureThroughput(TContender& Contender) {
  const int master = Contender.Link->MasterFd();
  const std::vector<char>& pattern = Pattern();
  size_t sent = 0;
  size_t received = 0;
  char buffer[1 << 16];
  const TProcessCost before = CostOf(Contender.Program->Pid());
  const auto start = TClock::now();
  while (received < kVolumePerBlock) {
    // POLLOUT is asked for only while bytes remain to send, so after the last write the loop waits
    // on the echo alone.
    pollfd pfd{master, static_cast<short>(POLLIN | (sent < kVolumePerBlock ? POLLOUT : 0)), 0};
    if (poll(&pfd, 1, kReplyTimeoutMilliseconds) != 1) {
      Fail(Contender.Name + ": stream stalled after " + std::to_string(received) + " bytes");
    }
    if ((pfd.revents & POLLOUT) && sent < kVolumePerBlock) {
      // A write stops at the pattern's end and the next resumes at offset 0; e.g. with sent =
      // 65000, offset is 65000 and length 521.
      const size_t offset = sent % pattern.size();
      const size_t length = std::min(pattern.size() - offset, kVolumePerBlock - sent);
      const ssize_t n = write(master, pattern.data() + offset, length);
      sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (pfd.revents & POLLIN) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      for (ssize_t i = 0; i < n;) {
        // Each received byte is compared with the pattern at its absolute stream position; a read
        // that crosses the pattern's end is compared in two pieces.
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
  // Megabytes are decimal: 8 << 20 bytes is 8.388608 MB, which is the divisor for both the rate
  // and the CPU per MB.
  return {megabytes / seconds, cost.CpuSeconds * 1e3 / megabytes};
}
