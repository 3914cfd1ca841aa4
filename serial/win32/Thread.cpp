#include <windows.h>

#include "platform/Thread.h"

namespace {

int Win32Priority(TThreadPriority Priority) {
  switch (Priority) {
    case TThreadPriority::Lowest:
      return THREAD_PRIORITY_LOWEST;
    case TThreadPriority::AboveNormal:
      return THREAD_PRIORITY_ABOVE_NORMAL;
    case TThreadPriority::Normal:
      break;
  }
  return THREAD_PRIORITY_NORMAL;
}

}  // namespace

int CurrentSystemThreadId() {
  return static_cast<int>(GetCurrentThreadId());
}

void ApplyThreadPriority(int SystemThreadId, TThreadPriority Priority) {
  HANDLE thread = OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(SystemThreadId));
  if (thread != nullptr) {
    SetThreadPriority(thread, Win32Priority(Priority));
    CloseHandle(thread);
  }
}
