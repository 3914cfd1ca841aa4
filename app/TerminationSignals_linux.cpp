// The signals arrive through a signalfd watched by Qt's event loop: no signal handler runs, so
// nothing has to be safe to run inside one.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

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

void CloseWindowsOnTerminationSignal(int Descriptor) {
  if (Descriptor < 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(Descriptor, QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [Descriptor] {
    signalfd_siginfo received;
    while (read(Descriptor, &received, sizeof received) == sizeof received) {
    }
    QApplication::closeAllWindows();
  });
}
