/*
 * Opens a pty master, unlocks its slave and keeps the slave's path; the master is non-blocking, so
 * writing waits with poll and reading uses poll with deadlines. The object owns the master
 * descriptor.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

PtyPair::PtyPair() {
  FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // grantpt and unlockpt must succeed before the slave path can be opened.
  if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) {
    throw std::system_error(errno, std::generic_category(), "posix_openpt");
  }
  FSlavePath = ptsname(FMaster);
  fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
}

void PtyPair::MakeRaw() {
  termios settings{};
  tcgetattr(FMaster, &settings);
  // cfmakeraw turns off echo, canonical input and output processing.
  cfmakeraw(&settings);
  tcsetattr(FMaster, TCSANOW, &settings);
}

PtyPair::~PtyPair() {
  CloseMaster();
}

void PtyPair::CloseMaster() {
  if (FMaster >= 0) {
    close(FMaster);
    // Reset to -1 so a later CloseMaster or the destructor does not close again.
    FMaster = -1;
  }
}

void PtyPair::Write(const std::string& Data) {
  size_t written = 0;
  while (written < Data.size()) {
    ssize_t n = write(FMaster, Data.data() + written, Data.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd pfd{FMaster, POLLOUT, 0};
      poll(&pfd, 1, 1000);
    } else {
      throw std::system_error(errno, std::generic_category(), "write to pty master");
    }
  }
}

std::string PtyPair::Read(size_t Count, std::chrono::milliseconds Timeout) {
  std::string result;
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  char buffer[4096];
  while (result.size() < Count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed each pass; at the deadline it returns what came so far, maybe
    // less than Count.
    if (left.count() <= 0) {
      break;
    }
    pollfd pfd{FMaster, POLLIN, 0};
    // A timed-out or interrupted poll loops back, and the deadline check ends the loop.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    // Capped at what is still wanted: with Count 10 and 4 bytes already read, it asks for at most
    // 6.
    ssize_t n = read(FMaster, buffer, std::min(sizeof buffer, Count - result.size()));
    if (n > 0) {
      result.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EIO) {
      // No slave open right now (between a Close and the next Open): not an error for a device.
      pollfd none{-1, 0, 0};
      // A poll on no descriptors serves as a 5 ms sleep before trying again.
      poll(&none, 0, 5);
    }
  }
  return result;
}

std::string PtyPair::ReadAvailable(std::chrono::milliseconds Quiet) {
  std::string result;
  char buffer[4096];
  for (;;) {
    pollfd pfd{FMaster, POLLIN, 0};
    // Each pass waits up to Quiet; a quiet spell with no data ends the read.
    if (poll(&pfd, 1, static_cast<int>(Quiet.count())) <= 0) {
      return result;
    }
    ssize_t n = read(FMaster, buffer, sizeof buffer);
    if (n <= 0) {
      return result;
    }
    result.append(buffer, static_cast<size_t>(n));
  }
}
