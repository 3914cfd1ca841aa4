// bare-socket-echo HOST PORT: the limit of the echo path over the network. One thread,
// poll/recv/send on a TCP connection, nothing else; until SIGTERM or the connection's end.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "TerminationSignals.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
    return 2;
  }
  // Before any other thread exists, so that every thread leaves SIGTERM to the descriptor.
  const int terminateEvent = TerminationSignalDescriptor();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* address = nullptr;
  if (getaddrinfo(argv[1], argv[2], &hints, &address) != 0) {
    std::fprintf(stderr, "%s:%s: not an address\n", argv[1], argv[2]);
    return 1;
  }
  const int connection = socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0 || connect(connection, address->ai_addr, address->ai_addrlen) != 0) {
    std::perror("connect");
    return 1;
  }
  freeaddrinfo(address);
  const int on = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  static char buffer[1 << 16];
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {terminateEvent, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    if (fds[1].revents != 0) {
      break;
    }
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return 1;
    }
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n =
          send(connection, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
      if (n < 0 && errno != EINTR) {
        return 1;
      }
      sent += n > 0 ? n : 0;
    }
  }
  close(connection);
  return 0;
}
