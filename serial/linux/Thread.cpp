#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Thread.h"

namespace {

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
