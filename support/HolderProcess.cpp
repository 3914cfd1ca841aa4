/*
 * Forks a child that opens a device, optionally takes a flock on it, or holds nothing, and keeps
 * it until the object is destroyed. Two pipes link them: the child writes one byte on the ready
 * pipe once it holds, then blocks reading the release pipe. The destructor closes the release
 * write end, which ends that read, and reaps the child.
 */
#include "HolderProcess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>

HolderProcess::HolderProcess(THold Hold, const std::string& Path) {
  int ready[2];
  int release[2];
  // O_CLOEXEC keeps these pipes out of programs that other threads exec.
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  FChild = fork();
  if (FChild < 0) {
    throw std::runtime_error("fork failed");
  }
  if (FChild == 0) {
    // Only async-signal-safe calls here: the test process has other threads. Nothing of the
    // test's is kept, neither its ports nor another holder's pipe.
    const int low = std::min(ready[1], release[0]);
    const int high = std::max(ready[1], release[0]);
    close_range(3, low - 1, 0);
    close_range(low + 1, high - 1, 0);
    close_range(high + 1, ~0U, 0);
    // For Nothing, descriptor 0 stands in as an open descriptor so the test below passes without
    // opening anything. O_NONBLOCK keeps the open from waiting on a serial device's carrier line.
    const int fd = Hold == Nothing ? 0 : open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // LOCK_NB makes flock fail at once when another process holds the lock; the child then exits
    // without writing, so Holding is false.
    if (fd >= 0 && (Hold != OpenWithFlock || flock(fd, LOCK_EX | LOCK_NB) == 0)) {
      const char held = 'H';
      (void)!write(ready[1], &held, 1);
      char ignored;
      // read returns 0 once the parent's write end is closed, which ends the hold.
      while (read(release[0], &ignored, 1) > 0) {
      }
    }
    _exit(0);
  }
  // The parent closes the child's ends; otherwise the read on ready[0] could never see end of file
  // when the child exits without writing.
  close(ready[1]);
  close(release[0]);
  FRelease = release[1];
  char held = 0;
  // Holding is true only when the 'H' byte arrives; a child that exits first gives a read of 0.
  FHolding = read(ready[0], &held, 1) == 1 && held == 'H';
  close(ready[0]);
}

HolderProcess::~HolderProcess() {
  // Closing the release pipe ends the child's read loop; waitpid then reaps it.
  close(FRelease);
  waitpid(FChild, nullptr, 0);
}

pid_t PidOfAnEndedProcess() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  // Reaped, so the PID names no process unless the system reuses it.
  waitpid(child, nullptr, 0);
  return child;
}

void WriteLockFile(const std::string& Path, pid_t Pid, bool Binary) {
  std::ofstream file(Path, std::ios::binary | std::ios::trunc);
  if (Binary) {
    // Four bytes in host byte order.
    const int32_t binary = Pid;
    file.write(reinterpret_cast<const char*>(&binary), sizeof binary);
  } else {
    char text[16];
    // "%10d\n" gives 11 bytes, the PID right-aligned in ten columns: PID 1234 becomes six spaces,
    // "1234" and a newline. snprintf's return value is that length.
    file.write(text, std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(Pid)));
  }
}
