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

// WaitOnAddress needs Windows 8; an auto-reset event does on Windows 7 what the futex does on
// Linux, with at most a stray early end, which the caller looks past.
HANDLE SleeperEvent() {
  static const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return event;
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

void SleepWhileEqual(std::atomic<uint32_t>& Word, uint32_t Value) {
  if (Word.load() == Value) {
    WaitForSingleObject(SleeperEvent(), INFINITE);
  }
}

void WakeSleeper(std::atomic<uint32_t>&) {
  SetEvent(SleeperEvent());
}
