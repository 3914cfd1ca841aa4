// bare-echo PORT: the physical limit of the echo path. One thread, poll/read/write on the raw
// device, nothing else; until SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "TerminationSignals.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  // Before any other thread exists, so that every thread leaves SIGTERM to the descriptor.
  const int terminateEvent = TerminationSignalDescriptor();

  const int device = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (device < 0) {
    std::perror(argv[1]);
    return 1;
  }
  termios settings{};
  tcgetattr(device, &settings);
  cfmakeraw(&settings);
  tcsetattr(device, TCSANOW, &settings);

  // The tty layer hands over at most its 4 KiB line buffer per read; more room costs nothing.
  static char buffer[1 << 16];
  for (;;) {
    pollfd fds[2] = {{device, POLLIN, 0}, {terminateEvent, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    if (fds[1].revents != 0) {
      break;
    }
    const ssize_t got = read(device, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return 1;
    }
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = write(device, buffer + sent, static_cast<size_t>(got - sent));
      if (n < 0 && errno != EINTR) {
        return 1;
      }
      sent += n > 0 ? n : 0;
    }
  }
  close(device);
  return 0;
}
