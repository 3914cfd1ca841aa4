// comport-echo PORT: sends every chunk TComPort receives straight back, until SIGTERM.
// The main thread sleeps in poll() on two descriptors: an eventfd the reader's hand-off writes
// to, and a signalfd for SIGTERM. An idle port therefore costs no wake-up at all.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "TerminationSignals.h"

#include "ComPort.h"
#include "platform/Thread.h"

namespace {
int wakeUpEvent = -1;

void WakeMainThread() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(wakeUpEvent, &one, sizeof one);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  // Before any other thread exists, so that every thread leaves SIGTERM to the descriptor.
  const int terminateEvent = TerminationSignalDescriptor();
  wakeUpEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  SetMainThreadWakeUp(WakeMainThread);

  TComPort port;
  port.SetPort(argv[1]);
  port.SetReceiveMode(rmRAW);
  port.SetReceiveCallBack([&port](const TByteString& Data) { port.SendString(Data); });
  try {
    port.Open();
  } catch (const EComError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }

  for (;;) {
    pollfd fds[2] = {{wakeUpEvent, POLLIN, 0}, {terminateEvent, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    if (fds[1].revents != 0) {
      break;
    }
    uint64_t count;
    // Drained before the queue is run: a call queued after this read writes the event again.
    [[maybe_unused]] ssize_t got = read(wakeUpEvent, &count, sizeof count);
    CheckSynchronize();
  }
  port.Close();
  SetMainThreadWakeUp(nullptr);
  return 0;
}
