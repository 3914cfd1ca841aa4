/*
 * Opens the echo programs' device in raw mode and writes whole buffers to it. StartEcho must run
 * first, since it also takes the termination signals.
 */
#include "EchoDevice.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "TerminationSignals.h"

int StartEcho(int Argc, char** Argv, int& TerminateEvent) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", Argv[0]);
    std::exit(2);
  }
  // Taken before the open, so TerminateEvent is set even when the open fails and -1 is returned.
  TerminateEvent = TerminationSignalDescriptor();
  const int device = open(Argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (device < 0) {
    std::perror(Argv[1]);
    return -1;
  }
  termios settings{};
  tcgetattr(device, &settings);
  cfmakeraw(&settings);
  tcsetattr(device, TCSANOW, &settings);
  return device;
}

bool WriteAll(int Device, const char* Buffer, size_t Count) {
  for (size_t sent = 0; sent < Count;) {
    const ssize_t n = write(Device, Buffer + sent, Count - sent);
    if (n < 0 && errno != EINTR) {
      return false;
    }
    // A write interrupted by EINTR adds nothing and is retried from the same offset.
    sent += n > 0 ? static_cast<size_t>(n) : 0;
  }
  return true;
}
