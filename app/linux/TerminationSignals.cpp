// The signals arrive through a signalfd that the main loop watches: no signal handler runs, so
// nothing has to be safe to run inside one.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <initializer_list>

#include "TerminationSignals.h"

int TerminationSignalDescriptor() {
  sigset_t terminating;
  sigemptyset(&terminating);
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&terminating, number);
    }
  }
  const int descriptor = signalfd(-1, &terminating, SFD_NONBLOCK | SFD_CLOEXEC);
  if (descriptor >= 0) {
    pthread_sigmask(SIG_BLOCK, &terminating, nullptr);
  }
  return descriptor;
}

void TakeTerminationSignals(int Descriptor) {
  signalfd_siginfo received;
  while (read(Descriptor, &received, sizeof received) == sizeof received) {
  }
}
