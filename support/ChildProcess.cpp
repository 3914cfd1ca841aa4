/*
 * Starts a program with posix_spawn, giving it the caller's environment plus extra variables and
 * optionally capturing its standard output, or output and errors, through close-on-exec pipes.
 * Output is read with poll against deadlines. ReadLine keeps the bytes after the last newline in
 * FPending, and RestOfOutput hands those back first. Once the child is reaped its status stays in
 * FExitCode, so WaitForExit, Stop and the destructor reap it at most once, and the destructor
 * terminates a child still running.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point Deadline) {
  // Rounded up, so 0.3 ms left polls for 1 ms rather than not at all; a passed deadline gives 0,
  // which poll takes as no wait.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Appends what Fd delivers until it closes or Deadline passes; false when it closed.
bool ReadInto(int Fd, std::string& Text, Clock::time_point Deadline) {
  char buffer[4096];
  pollfd in{Fd, POLLIN, 0};
  // A timeout or a poll failure counts as still open; the callers' own deadline checks end their
  // loops.
  if (poll(&in, 1, MillisecondsLeft(Deadline)) <= 0) {
    return true;
  }
  const ssize_t length = read(Fd, buffer, sizeof buffer);
  // End of file (0) and a read error both count as closed.
  if (length <= 0) {
    return false;
  }
  Text.append(buffer, static_cast<size_t>(length));
  return true;
}

std::string RestOf(int Fd, std::string Text, std::chrono::milliseconds Timeout) {
  const auto deadline = Clock::now() + Timeout;
  while (Clock::now() < deadline && ReadInto(Fd, Text, deadline)) {
  }
  return Text;
}

void ClosePipe(int (&Ends)[2]) {
  for (int& end : Ends) {
    if (end >= 0) {
      close(end);
    }
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& Arguments,
                           const std::vector<std::string>& ExtraEnvironment, TCapture Capture) {
  std::vector<char*> argv;
  for (const std::string& argument : Arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    envp.push_back(*variable);
  }
  for (const std::string& variable : ExtraEnvironment) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);

  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  // Nothing opens no pipe, and only OutputAndErrors opens the second; if that one fails, the first
  // is closed before the throw.
  if ((Capture != Nothing && pipe2(output, O_CLOEXEC) != 0) ||
      (Capture == OutputAndErrors && pipe2(errors, O_CLOEXEC) != 0)) {
    ClosePipe(output);
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  }
  if (errors[1] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // Without an empty mask the child would inherit the signals this thread blocks, and a blocked
  // SIGTERM would make Stop wait forever.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int error = posix_spawn(&FPid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  FOutput = std::exchange(output[0], -1);
  FErrors = std::exchange(errors[0], -1);
  // Only the read ends stay here: the write ends must close in this process too, or reads never
  // see end of file after the child exits.
  ClosePipe(output);
  ClosePipe(errors);
  if (error != 0) {
    FPid = -1;
    throw std::system_error(error, std::generic_category(), "cannot start " + Arguments[0]);
  }
}

ChildProcess::~ChildProcess() {
  if (FPid > 0 && FExitCode == kRunning) {
    Stop();
  }
  for (const int fd : {FOutput, FErrors}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds Timeout) {
  const auto deadline = Clock::now() + Timeout;
  for (;;) {
    // The line goes out without its newline; a deadline passing or output closing before a whole
    // line arrives throws.
    if (const size_t end = FPending.find('\n'); end != std::string::npos) {
      std::string line = FPending.substr(0, end);
      FPending.erase(0, end + 1);
      return line;
    }
    if (Clock::now() >= deadline || !ReadInto(FOutput, FPending, deadline)) {
      throw std::runtime_error("no line from " + std::to_string(FPid) + " in time");
    }
  }
}

std::string ChildProcess::RestOfOutput(std::chrono::milliseconds Timeout) {
  return RestOf(FOutput, std::exchange(FPending, {}), Timeout);
}

std::string ChildProcess::RestOfErrors(std::chrono::milliseconds Timeout) {
  return RestOf(FErrors, {}, Timeout);
}

void ChildProcess::Signal(int Number) {
  kill(FPid, Number);
}

int ChildProcess::WaitForExit(std::chrono::milliseconds Timeout) {
  const auto deadline = Clock::now() + Timeout;
  while (FExitCode == kRunning) {
    int status = 0;
    const pid_t ended = waitpid(FPid, &status, WNOHANG);
    if (ended == FPid) {
      // A child killed by a signal reports 128 plus its number, so SIGTERM (15) gives 143.
      FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (ended < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "waitpid");
    } else if (ended == 0) {
      // The process's descriptor becomes readable when it ends.
      const int process = static_cast<int>(syscall(SYS_pidfd_open, FPid, 0));
      pollfd end{process, POLLIN, 0};
      // With no process descriptor, ready is -1 and the errno of pidfd_open decides: only EINTR
      // goes round again.
      const int ready = process >= 0 ? poll(&end, 1, MillisecondsLeft(deadline)) : -1;
      if (process >= 0) {
        close(process);
      }
      if (ready == 0) {
        // Still running: FExitCode keeps kRunning, so a later call can wait again.
        return -1;
      }
      if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "waiting for a child");
      }
    }
  }
  return FExitCode;
}

int ChildProcess::Stop() {
  if (FExitCode == kRunning) {
    Signal(SIGTERM);
    int status = 0;
    // No time limit: this blocks until the child has ended, retrying only on EINTR.
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return FExitCode;
}
