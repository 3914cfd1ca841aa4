// comport-echo PORT: sends every chunk TComPort receives straight back, until SIGTERM.
// The main thread has no loop of its own: it sleeps in the component's WaitForQueuedCalls, which
// the reader's hand-off ends with a futex wake. A thread of its own sleeps until SIGTERM comes
// and then ends that wait too. An idle port therefore costs no wake-up at all.
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "TerminationSignals.h"

#include "ComPort.h"
#include "platform/Thread.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  // Before any other thread exists, so that every thread leaves SIGTERM to the descriptor.
  const int terminateEvent = TerminationSignalDescriptor();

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
  std::atomic<bool> terminated{false};
  std::thread signalWatch([&] {
    pollfd fd{terminateEvent, POLLIN, 0};
    while (poll(&fd, 1, -1) != 1) {
    }
    terminated.store(true);
    EndWaitForQueuedCalls();
  });

  for (;;) {
    WaitForQueuedCalls();
    if (terminated.load()) {
      break;
    }
    CheckSynchronize();
  }
  port.Close();
  signalWatch.join();
  return 0;
}
