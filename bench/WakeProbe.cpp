/*
 * Measures how much CPU time it costs one thread to wake another on a different CPU, while the
 * rest of the program runs. The constructor picks the first two CPUs the process may use, makes
 * three eventfds and starts a waker and an answerer, each pinned to its own CPU. Every 50 ms the
 * waker writes a wake-up to the answerer, times that write in its own CPU time, and waits for the
 * answer. Stop signals the waker through the stop eventfd, the waker sends the end to the
 * answerer, and both threads are joined before SlowSharePercent reads the times.
 */
#include "WakeProbe.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "BenchSupport.h"

namespace {

// The poll timeout is also the period: a timeout means the next exchange is due, and a stop signal
// ends the wait early.
constexpr int kPeriodMilliseconds = 50;
constexpr double kSlowSeconds = 1e-3;
// What the waker writes to the answerer: a wake-up to answer, or the end. The waker sends one
// message at a time, so each read takes exactly one.
constexpr uint64_t kWakeUp = 1;
constexpr uint64_t kEnd = 2;

// Thread CPU time rather than wall time, so only what the write costs the waker counts, not time
// it spends descheduled; 2 s and 500000 ns give 2.0005.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void PinTo(int Cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(Cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void Signal(int Fd, uint64_t Message = kWakeUp) {
  if (write(Fd, &Message, sizeof Message) != sizeof Message) {
    Fail("the wake-up probe cannot write its eventfd");
  }
}

uint64_t AwaitSignal(int Fd) {
  uint64_t message = 0;
  if (read(Fd, &message, sizeof message) != sizeof message) {
    Fail("the wake-up probe cannot read its eventfd");
  }
  return message;
}

}  // namespace

TWakeProbe::TWakeProbe() {
  cpu_set_t allowed;
  // With fewer than two CPUs no thread starts, so Stop finds the waker unjoinable and FWakeSeconds
  // stays empty.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
    return;
  }
  std::vector<int> cpus;
  // Takes the two lowest allowed CPUs: with {2, 5, 7} allowed, the waker gets 2 and the answerer
  // 5.
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      cpus.push_back(cpu);
    }
  }
  FStop = eventfd(0, 0);
  FToAnswerer = eventfd(0, 0);
  FToWaker = eventfd(0, 0);
  if (FStop < 0 || FToAnswerer < 0 || FToWaker < 0) {
    Fail("the wake-up probe cannot make its eventfds");
  }
  FAnswerer = std::thread([this, cpu = cpus[1]] { Answer(cpu); });
  FWaker = std::thread([this, cpu = cpus[0]] { Wake(cpu); });
}

TWakeProbe::~TWakeProbe() {
  Stop();
  for (const int fd : {FStop, FToAnswerer, FToWaker}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

void TWakeProbe::Stop() {
  // An unstarted probe has nothing to stop, and FStopped turns a second call, such as the
  // destructor's after an explicit Stop, into a no-op.
  if (!FWaker.joinable() || FStopped) {
    return;
  }
  FStopped = true;
  Signal(FStop);
  FWaker.join();
  FAnswerer.join();
}

void TWakeProbe::Wake(int Cpu) {
  PinTo(Cpu);
  pollfd stop{FStop, POLLIN, 0};
  for (;;) {
    const int ready = poll(&stop, 1, kPeriodMilliseconds);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      Fail("the wake-up probe cannot wait");
    }
    if (ready > 0) {
      break;
    }
    // Only the eventfd write is timed, not the wait for the answer.
    const double before = ThreadCpuSeconds();
    Signal(FToAnswerer);
    FWakeSeconds.push_back(ThreadCpuSeconds() - before);
    AwaitSignal(FToWaker);
  }
  // Only between two exchanges, so that the answerer never leaves one unanswered.
  Signal(FToAnswerer, kEnd);
}

void TWakeProbe::Answer(int Cpu) {
  PinTo(Cpu);
  // Any message other than a wake-up, that is kEnd, ends the answerer.
  while (AwaitSignal(FToAnswerer) == kWakeUp) {
    Signal(FToWaker);
  }
}

double TWakeProbe::SlowSharePercent() const {
  if (FWakeSeconds.empty()) {
    return 0;
  }
  // For example, 3 of 200 wake-ups over 1 ms give 1.5 percent.
  const auto slow = std::count_if(FWakeSeconds.begin(), FWakeSeconds.end(),
                                  [](double Seconds) { return Seconds > kSlowSeconds; });
  return 100.0 * static_cast<double>(slow) / static_cast<double>(FWakeSeconds.size());
}
