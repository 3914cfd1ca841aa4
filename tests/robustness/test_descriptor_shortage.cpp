// Opening a port with hardly any file descriptors left, each time in a child process whose limit
// leaves only so many free: at every shortage Open either fails with the system's reason, leaving
// nothing open and no lock file behind, or gives a port that receives, sends and closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "linux/SerialDevice.h"

namespace {

using namespace std::chrono_literals;

// More than a pty takes at once, so that the port must wait until the device can take the rest.
constexpr size_t kBytesToSend = 256 * 1024;
// A child that has not reported by then hangs.
constexpr auto kChildDeadline = 30s;
// Descriptors left free beyond those counted for the port. UndefinedBehaviorSanitizer checks the
// type of an object the first time it meets it through a pipe of its own, and takes a pipe it
// cannot have for a wrong type.
#ifndef SANITIZER_DESCRIPTORS
#define SANITIZER_DESCRIPTORS 0
#endif
constexpr int kSanitizerDescriptors = SANITIZER_DESCRIPTORS;

// What one child saw of its port, written to the parent one field a line.
struct TOutcome {
  std::string OpenError;  // empty when the port opened
  std::string Received;
  size_t BytesSent = 0;  // of those sent, how many reached the device in order
  long DescriptorsLeft = 0;
  long LockFilesLeft = 0;
};

std::string Serialize(const TOutcome& Outcome) {
  std::ostringstream text;
  text << Outcome.OpenError << '\n'
       << Outcome.Received << '\n'
       << Outcome.BytesSent << '\n'
       << Outcome.DescriptorsLeft << '\n'
       << Outcome.LockFilesLeft << '\n';
  return text.str();
}

TOutcome Deserialize(const std::string& Text) {
  std::istringstream text(Text);
  TOutcome outcome;
  std::getline(text, outcome.OpenError);
  std::getline(text, outcome.Received);
  text >> outcome.BytesSent >> outcome.DescriptorsLeft >> outcome.LockFilesLeft;
  return outcome;
}

// Lowers the soft descriptor limit so that just Free descriptor numbers below it are unused;
// returns the limit as it was.
rlimit LeaveFreeDescriptors(int Free) {
  rlimit before{};
  getrlimit(RLIMIT_NOFILE, &before);
  int limit = 0;
  for (int unused = 0;; ++limit) {
    if (fcntl(limit, F_GETFD) < 0 && unused++ == Free) {
      break;
    }
  }
  rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(limit);
  setrlimit(RLIMIT_NOFILE, &lowered);
  return before;
}

// Runs Scenario in a child process; its outcome, or nothing when it hangs (it is killed then).
std::optional<TOutcome> OutcomeInChild(const std::function<TOutcome()>& Scenario) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string text = Serialize(Scenario());
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd in{report[0], POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(left.count())) > 0) {
      char buffer[4096];
      const ssize_t length = read(report[0], buffer, sizeof buffer);
      ended = length <= 0;
      text.append(buffer, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    }
  }
  close(report[0]);
  if (!ended) {
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return Deserialize(text);
}

// In the child: opens the port with Free descriptors free; once open, the device sends "abc"
// and takes kBytesToSend bytes, and the port is closed.
TOutcome OpenWithFreeDescriptors(int Free, PtyPair& Pty, const TempDirectory& Locks) {
  TestMainLoop loop;
  TempDirectory noProcesses;  // nobody else to look for, so the look costs no descriptors
  TLinuxSystem system;
  system.ProcRoot = noProcesses.Path();
  system.LockDirectories = {Locks.Path()};
  TComPort port([&] { return CreateLinuxSerialDevice(system); });
  port.SetPort(Pty.SlavePath());
  port.SetReceiveMode(rmRAW);
  TOutcome outcome;
  port.SetReceiveCallBack([&](const TByteString& Data) { outcome.Received += Data; });

  const size_t descriptorsBefore = OpenFileDescriptorCount();
  const rlimit limit = LeaveFreeDescriptors(Free + kSanitizerDescriptors);
  try {
    port.Open();
  } catch (const std::exception& error) {
    outcome.OpenError = error.what();
  }
  if (port.Active()) {
    Pty.Write("abc");
    loop.RunUntil([&] { return outcome.Received == "abc"; });
    std::string data(kBytesToSend, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<char>('a' + i % 26);
    }
    std::string arrived;
    std::atomic<bool> drained{false};
    std::thread device([&] {
      arrived = Pty.Read(data.size(), 10s);
      drained = true;
      TestMainLoop::Wake();
    });
    port.SendString(data);
    loop.RunUntil([&] { return drained.load(); }, 20s);
    device.join();
    outcome.BytesSent = static_cast<size_t>(
        std::mismatch(arrived.begin(), arrived.end(), data.begin()).first - arrived.begin());
    port.Close();
  }
  setrlimit(RLIMIT_NOFILE, &limit);
  outcome.DescriptorsLeft =
      static_cast<long>(OpenFileDescriptorCount()) - static_cast<long>(descriptorsBefore);
  outcome.LockFilesLeft = std::distance(std::filesystem::directory_iterator(Locks.Path()),
                                        std::filesystem::directory_iterator());
  return outcome;
}

// Opens and closes a port, and fails to open a missing one, with descriptors to spare: the
// children forked after it inherit what a process does only the first time (a sanitizer's first
// look at each type), so that each of them meets its shortage only in the port.
void OpenOnceWithDescriptorsToSpare() {
  PtyPair pty;
  TempDirectory locks;
  OpenWithFreeDescriptors(64, pty, locks);
  TComPort missing;
  missing.SetPort(locks / "missing");
  EXPECT_THROW(missing.Open(), EComError);
}

TEST(DescriptorShortage, OpenFailsWithTheReasonOrGivesAWorkingPort) {
  OpenOnceWithDescriptorsToSpare();
  bool failed = false;
  bool opened = false;
  for (int free = 0; free <= 8; ++free) {
    SCOPED_TRACE(testing::Message() << free << " descriptors free");
    PtyPair pty;
    TempDirectory locks;
    const std::optional<TOutcome> outcome =
        OutcomeInChild([&] { return OpenWithFreeDescriptors(free, pty, locks); });
    ASSERT_TRUE(outcome) << "the child hung or crashed";
    if (outcome->OpenError.empty()) {
      opened = true;
      EXPECT_EQ(outcome->Received, "abc");
      EXPECT_EQ(outcome->BytesSent, kBytesToSend);
    } else {
      failed = true;
      EXPECT_FALSE(opened) << "fewer descriptors were enough";
      EXPECT_EQ(outcome->OpenError,
                "TCOMPORT : cannot open " + pty.SlavePath() + "\rToo many open files");
    }
    EXPECT_EQ(outcome->DescriptorsLeft, 0);
    EXPECT_EQ(outcome->LockFilesLeft, 0);
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(opened);
}

}  // namespace
