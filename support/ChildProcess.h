// A program started with arguments, as a test, a benchmark or a tool starts another: its
// standard output and error may come back on pipes. Still running when destroyed, it is sent
// SIGTERM and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
 public:
  enum TCapture { Nothing, Output, OutputAndErrors };

  // Starts Arguments[0] with every signal unblocked, whatever the caller blocks; throws when it
  // cannot.
  explicit ChildProcess(const std::vector<std::string>& Arguments,
                        const std::vector<std::string>& ExtraEnvironment = {},
                        TCapture Capture = Nothing);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return FPid; }
  // The next line of its output, without the newline; throws when none comes within Timeout.
  std::string ReadLine(std::chrono::milliseconds Timeout);
  // What is left of its output, or of its errors: all until it closes them, or Timeout passes.
  std::string RestOfOutput(std::chrono::milliseconds Timeout);
  std::string RestOfErrors(std::chrono::milliseconds Timeout);
  void Signal(int Number);
  // Its exit code (128 + signal if a signal ended it); -1 when it still runs after Timeout.
  int WaitForExit(std::chrono::milliseconds Timeout);
  // Sends SIGTERM and waits for the end; returns the exit code as WaitForExit does.
  int Stop();

 private:
  static constexpr int kRunning = -2;

  pid_t FPid = -1;
  int FOutput = -1;
  int FErrors = -1;
  std::string FPending;
  int FExitCode = kRunning;
};
