#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/Event.h"

// An eventfd: readable while set, so poll() can wait on it beside a device.
TEvent::TEvent() : FHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FHandle < 0) {
    throw std::system_error(errno, std::generic_category(), "eventfd");
  }
}

TEvent::~TEvent() {
  close(FHandle);
}

void TEvent::Set() {
  const uint64_t one = 1;
  // A full counter (never reached here) would still leave the event set.
  [[maybe_unused]] ssize_t written = write(FHandle, &one, sizeof one);
}

void TEvent::Reset() {
  uint64_t count;
  [[maybe_unused]] ssize_t got = read(FHandle, &count, sizeof count);
}

bool TEvent::IsSet() const {
  pollfd pfd{FHandle, POLLIN, 0};
  return poll(&pfd, 1, 0) == 1;
}

size_t WaitForAnyEvent(std::initializer_list<const TEvent*> Events) {
  std::vector<pollfd> fds;
  for (const TEvent* event : Events) {
    fds.push_back({event->Handle(), POLLIN, 0});
  }
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) > 0) {
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
          return i;
        }
      }
    }
  }
}
