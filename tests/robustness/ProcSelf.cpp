/*
 * Reads /proc/self to list the process's threads and open descriptors, and, for one thread, the
 * system call it is blocked in and how often it has slept of its own accord. The waiting functions
 * all go through RunUntilSeen, which turns the test's main loop in 2 ms steps and looks again
 * after each. SleepsOn joins BlockedInWait and VoluntaryContextSwitches: it first waits for the
 * block, then compares the switch count across a quiet spell.
 */
#include "ProcSelf.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::string TaskFile(int ThreadId, const char* Name) {
  return "/proc/self/task/" + std::to_string(ThreadId) + "/" + Name;
}

}  // namespace

std::set<int> ThreadIds() {
  std::set<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    // Each entry under task is named by a thread's id.
    ids.insert(std::stoi(entry.path().filename().string()));
  }
  return ids;
}

bool RunUntilSeen(TestMainLoop& Loop, const std::function<bool()>& Done) {
  // At 2 ms a step, 5000 looks wait at least ten seconds before the last look decides.
  for (int look = 0; look < 5000; ++look) {
    if (Done()) {
      return true;
    }
    Loop.RunFor(std::chrono::milliseconds(2));
  }
  return Done();
}

std::set<int> SettledThreadIds(TestMainLoop& Loop) {
  int first = 0;
  // The syscall gives the kernel's id, the one /proc lists.
  std::thread([&first] { first = static_cast<int>(syscall(SYS_gettid)); }).join();
  EXPECT_TRUE(RunUntilSeen(Loop, [&] { return !ThreadIds().count(first); }));
  return ThreadIds();
}

bool WaitForThreads(TestMainLoop& Loop, const std::set<int>& Expected) {
  return RunUntilSeen(Loop, [&] { return ThreadIds() == Expected; });
}

int TheNewThread(const std::set<int>& Before, const std::set<int>& After) {
  std::set<int> added;
  for (const int id : After) {
    if (!Before.count(id)) {
      added.insert(id);
    }
  }
  EXPECT_EQ(added.size(), 1u) << "threads started: " << added.size();
  // With several new threads, the smallest id is returned; with none, 0.
  return added.empty() ? 0 : *added.begin();
}

size_t OpenFileDescriptorCount() {
  // The directory stream's own descriptor is in the listing every time, so counts compare.
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

long VoluntaryContextSwitches(int ThreadId) {
  std::ifstream status(TaskFile(ThreadId, "status"));
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    long value;
    // A line whose second field is not a number fails the read and is skipped.
    if (fields >> name >> value && name == "voluntary_ctxt_switches:") {
      return value;
    }
  }
  ADD_FAILURE() << "no context switch count for thread " << ThreadId;
  return -1;
}

bool BlockedInWait(int ThreadId) {
  // The first field is the number of the system call the thread is blocked in ("running" when
  // it is not blocked).
  std::ifstream syscall(TaskFile(ThreadId, "syscall"));
  // A thread that is not blocked shows "running", which fails this read, so it counts as not
  // waiting.
  long number = -1;
  if (!(syscall >> number)) {
    return false;
  }
#ifdef SYS_poll
  if (number == SYS_poll) {
    return true;
  }
#endif
#ifdef SYS_epoll_wait
  if (number == SYS_epoll_wait) {
    return true;
  }
#endif
  return number == SYS_ppoll || number == SYS_epoll_pwait;
}

bool SleepsOn(TestMainLoop& Loop, int ThreadId, std::chrono::milliseconds Quiet) {
  if (!RunUntilSeen(Loop, [&] { return BlockedInWait(ThreadId); })) {
    return false;
  }
  const long switchesBefore = VoluntaryContextSwitches(ThreadId);
  Loop.RunFor(Quiet);
  // A thread that woke and blocked again during Quiet still fails here, on the changed count.
  return VoluntaryContextSwitches(ThreadId) == switchesBefore && BlockedInWait(ThreadId);
}
