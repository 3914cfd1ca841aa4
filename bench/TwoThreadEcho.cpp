// two-thread-echo PORT: the limit of TComPort's design, with nothing else in it; until SIGTERM.
// A reader thread waits in epoll_wait on the device's one-shot entry and wakes the main thread
// with a futex; the main thread reads, writes the bytes back and re-arms the entry. Each event
// thus crosses from the reader to the main thread, as in TComPort, and costs two wake-ups.
#include <linux/futex.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "EchoDevice.h"

namespace {

enum TWoken : uint32_t { kAsleep, kDeviceReady, kTerminated };

// Main thread's futex word: what woke it. The reader wakes it once per event, since it sleeps
// whenever it has handled one.
std::atomic<uint32_t> woken{kAsleep};

void WakeMainThread(TWoken Why) {
  woken.store(Why);
  syscall(SYS_futex, &woken, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

TWoken SleepUntilWoken() {
  while (woken.load() == kAsleep) {
    syscall(SYS_futex, &woken, FUTEX_WAIT_PRIVATE, kAsleep, nullptr, nullptr, 0);
  }
  return static_cast<TWoken>(woken.exchange(kAsleep));
}

void Read(int Epoll) {
  epoll_event ready;
  for (;;) {
    if (epoll_wait(Epoll, &ready, 1, -1) != 1) {
      continue;
    }
    if (ready.data.u32 == kTerminated) {
      WakeMainThread(kTerminated);
      return;
    }
    WakeMainThread(kDeviceReady);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int terminateEvent = -1;
  const int device = StartEcho(argc, argv, terminateEvent);
  if (device < 0) {
    return 1;
  }

  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event deviceEntry{EPOLLIN | EPOLLONESHOT, {.u32 = kDeviceReady}};
  epoll_event terminateEntry{EPOLLIN, {.u32 = kTerminated}};
  epoll_ctl(epoll, EPOLL_CTL_ADD, device, &deviceEntry);
  epoll_ctl(epoll, EPOLL_CTL_ADD, terminateEvent, &terminateEntry);
  // Left to end with the process, however the echo ends.
  std::thread(Read, epoll).detach();

  // The tty layer hands over at most its 4 KiB line buffer per read; more room costs nothing.
  static char buffer[1 << 16];
  for (;;) {
    if (SleepUntilWoken() == kTerminated) {
      break;
    }
    const ssize_t got = read(device, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) {
      return 1;
    }
    if (got > 0 && !WriteAll(device, buffer, static_cast<size_t>(got))) {
      return 1;
    }
    epoll_ctl(epoll, EPOLL_CTL_MOD, device, &deviceEntry);
  }
  close(device);
  return 0;
}
