// bare-echo PORT: the physical limit of the echo path. One thread, poll/read/write on the raw
// device, nothing else; until SIGTERM.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "EchoDevice.h"

int main(int argc, char** argv) {
  int terminateEvent = -1;
  const int device = StartEcho(argc, argv, terminateEvent);
  if (device < 0) {
    return 1;
  }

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
    if (!WriteAll(device, buffer, static_cast<size_t>(got))) {
      return 1;
    }
  }
  close(device);
  return 0;
}
