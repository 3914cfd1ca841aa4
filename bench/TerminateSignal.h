// SIGTERM as a readable descriptor, so that a program's main loop can wait for it with poll().
#pragma once

#include <signal.h>
#include <sys/signalfd.h>

// Blocks SIGTERM in the calling thread (and the threads it starts later) and returns a signalfd
// that becomes readable when it arrives.
inline int TerminateSignalDescriptor() {
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  sigprocmask(SIG_BLOCK, &terminate, nullptr);
  return signalfd(-1, &terminate, SFD_CLOEXEC);
}
