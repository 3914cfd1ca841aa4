/*
 * Linux thread helpers: the kernel thread id, a per-thread nice value relative to the process's,
 * and a futex sleep and wake on one atomic word.
 */
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Thread.h"

namespace {

// Higher nice means lower priority, so Lowest adds 2 and AboveNormal subtracts 1.
int NiceOffset(TThreadPriority Priority) {
  switch (Priority) {
    case TThreadPriority::Lowest:
      return 2;
    case TThreadPriority::AboveNormal:
      return -1;
    case TThreadPriority::Normal:
      break;
  }
  return 0;
}

}  // namespace

int CurrentSystemThreadId() {
  return static_cast<int>(syscall(SYS_gettid));
}

void ApplyThreadPriority(int SystemThreadId, TThreadPriority Priority) {
  // Linux gives each thread its own nice value; a raise needs privilege and may be refused.
  const int processNice = getpriority(PRIO_PROCESS, 0);
  setpriority(PRIO_PROCESS, static_cast<id_t>(SystemThreadId), processNice + NiceOffset(Priority));
}

void SleepWhileEqual(std::atomic<uint32_t>& Word, uint32_t Value) {
  // Returns at once unless Word still holds Value, so a wake that comes before the sleep is not
  // lost.
  syscall(SYS_futex, &Word, FUTEX_WAIT_PRIVATE, Value, nullptr, nullptr, 0);
}

void WakeSleeper(std::atomic<uint32_t>& Word) {
  syscall(SYS_futex, &Word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
