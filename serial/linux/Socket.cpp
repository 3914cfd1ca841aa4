// A TCP connection on Linux: a non-blocking socket, connected within a time limit, and an epoll
// set for the reader's wait, with the socket as a one-shot entry that any thread re-arms and a
// second descriptor of it for "writable", which only the reader adds and removes.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/Socket.h"

namespace {

enum : uint32_t { kReadableEntry = 1u << 30, kWritableEntry };

// Connects Fd, non-blocking, to Address by Deadline: 0 or the error.
int ConnectBy(int Fd, const addrinfo& Address, std::chrono::steady_clock::time_point Deadline) {
  if (connect(Fd, Address.ai_addr, Address.ai_addrlen) == 0) {
    return 0;
  }
  if (errno != EINPROGRESS) {
    return errno;
  }
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return ETIMEDOUT;
    }
    pollfd entry{Fd, POLLOUT, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      return errno;
    }
    if (ready > 0) {
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &size);
      return error;
    }
  }
}

class TLinuxSocket final : public TSocket {
 public:
  ~TLinuxSocket() override { Close(); }

  int Connect(const std::string& Host, const std::string& Port,
              std::chrono::milliseconds Timeout) override {
    Close();
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    if (const int failure = getaddrinfo(Host.c_str(), Port.c_str(), &hints, &addresses)) {
      // Resolver codes are negative, errno's positive: SystemErrorMessage tells them apart.
      return failure == EAI_SYSTEM ? errno : failure;
    }
    int error = EADDRNOTAVAIL;
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
      const int fd =
          socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        error = errno;
        continue;
      }
      error = ConnectBy(fd, *address, deadline);
      if (error == 0) {
        FFd = fd;
        break;
      }
      close(fd);
      if (error == ETIMEDOUT) {
        break;
      }
    }
    freeaddrinfo(addresses);
    if (FFd < 0) {
      return error;
    }
    // Each key the user types goes out at once, not after the next acknowledgement.
    const int on = 1;
    setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A network that drops without a word is found by the kernel's probes of an idle
    // connection (about 25 s), which wake nobody here until they give up.
    const int idleSeconds = 10, intervalSeconds = 5, probes = 3;
    setsockopt(FFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(FFd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    setsockopt(FFd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    setsockopt(FFd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    FWritableFd = FEpoll < 0 ? -1 : fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    epoll_event entry{EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, {.u32 = kReadableEntry}};
    if (FWritableFd < 0 || epoll_ctl(FEpoll, EPOLL_CTL_ADD, FFd, &entry) != 0) {
      error = errno;
      Close();
      return error;
    }
    FEventsWatched.clear();
    FWatchingWritable = false;
    FReadableSeen = false;
    return 0;
  }

  void Close() override {
    for (int* fd : {&FEpoll, &FWritableFd, &FFd}) {
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
    }
  }

  void ArmReadable() override {
    epoll_event entry{EPOLLIN | EPOLLRDHUP | EPOLLONESHOT, {.u32 = kReadableEntry}};
    epoll_ctl(FEpoll, EPOLL_CTL_MOD, FFd, &entry);
  }

  ptrdiff_t Receive(char* Buffer, size_t Count) override {
    for (;;) {
      const ssize_t n = recv(FFd, Buffer, Count, MSG_DONTWAIT);
      if (n > 0) {
        return n;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
  }

  ptrdiff_t Send(const char* Data, size_t Count) override {
    for (;;) {
      const ssize_t n = send(FFd, Data, Count, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        return n;
      }
      if (errno == EINTR) {
        continue;
      }
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  TSocketWaitResult Wait(std::initializer_list<const TEvent*> Events, bool Writable) override {
    uint32_t index = 0;
    for (const TEvent* event : Events) {
      if (std::find(FEventsWatched.begin(), FEventsWatched.end(), event->Handle()) ==
          FEventsWatched.end()) {
        epoll_event entry{EPOLLIN, {.u32 = index}};
        epoll_ctl(FEpoll, EPOLL_CTL_ADD, event->Handle(), &entry);
        FEventsWatched.push_back(event->Handle());
      }
      ++index;
    }
    if (Writable != FWatchingWritable) {
      epoll_event entry{EPOLLOUT, {.u32 = kWritableEntry}};
      epoll_ctl(FEpoll, Writable ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, FWritableFd, &entry);
      FWatchingWritable = Writable;
    }
    // A one-shot report that came beside an event is not lost: it is the next wait's.
    if (std::exchange(FReadableSeen, false)) {
      return {TSocketWaitResult::Readable};
    }
    epoll_event ready[8];
    int count;
    do {
      count = epoll_wait(FEpoll, ready, 8, -1);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      return {TSocketWaitResult::Failed};
    }
    uint32_t first = kWritableEntry + 1;
    for (int i = 0; i < count; ++i) {
      first = std::min(first, ready[i].data.u32);
      FReadableSeen = FReadableSeen || ready[i].data.u32 == kReadableEntry;
    }
    switch (first) {
      case kReadableEntry:
        FReadableSeen = false;
        return {TSocketWaitResult::Readable};
      case kWritableEntry:
        return {TSocketWaitResult::Writable};
      default:
        return {TSocketWaitResult::Event, first};
    }
  }

 private:
  int FFd = -1;
  int FEpoll = -1;
  int FWritableFd = -1;
  std::vector<int> FEventsWatched;
  bool FWatchingWritable = false;
  bool FReadableSeen = false;
};

}  // namespace

std::unique_ptr<TSocket> CreatePlatformSocket() {
  return std::make_unique<TLinuxSocket>();
}

int InvalidAddressError() {
  return EINVAL;
}
