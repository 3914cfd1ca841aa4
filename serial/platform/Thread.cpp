// The portable half of the thread class: the queue of calls for the main thread, and the
// lifecycle. What each system does differently is in Thread_<platform>.cpp.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Thread.h"

namespace {

// The process's initial thread is the main thread: statics are initialised on it.
const std::thread::id mainThreadId = std::this_thread::get_id();

struct QueuedCall {
  const TThread* Owner;
  std::function<void()> Method;
  uint64_t Number;
};

std::mutex queueMutex;
std::deque<QueuedCall> callQueue;
uint64_t callsQueued = 0;
// The queue's length, written under the lock: a run that has emptied the queue sees it without
// taking the lock again.
std::atomic<size_t> callsWaiting{0};
std::function<void()> wakeMainThread;
// A call was queued behind others without a wake-up of its own: the run that leaves it behind
// owes it one.
bool wakeUpOwed = false;
// The state of WaitForQueuedCalls: a call came (Due) and is taken when the wait returns; the
// main thread sleeps (Asleep) and must be woken.
enum TMainThreadWait : uint32_t { kIdle, kDue, kAsleep };
std::atomic<uint32_t> mainThreadWait{kIdle};

// WakeUp is the hook as it was when the call was queued, copied under the lock.
void WakeMainThread(const std::function<void()>& WakeUp) {
  if (WakeUp) {
    WakeUp();
  } else {
    EndWaitForQueuedCalls();
  }
}

std::function<void()> CurrentWakeUp() {
  std::lock_guard lock(queueMutex);
  return wakeMainThread;
}

}  // namespace

bool IsMainThread() {
  return std::this_thread::get_id() == mainThreadId;
}

void SetMainThreadWakeUp(std::function<void()> WakeUp) {
  std::lock_guard lock(queueMutex);
  wakeMainThread = std::move(WakeUp);
}

void WaitForQueuedCalls() {
  for (;;) {
    uint32_t state = kDue;
    if (mainThreadWait.compare_exchange_strong(state, kIdle)) {
      return;
    }
    // Announced before it sleeps, so that a call that comes now wakes it.
    if (state == kIdle && !mainThreadWait.compare_exchange_strong(state, kAsleep)) {
      continue;
    }
    SleepWhileEqual(mainThreadWait, kAsleep);
  }
}

void EndWaitForQueuedCalls() {
  if (mainThreadWait.exchange(kDue) == kAsleep) {
    WakeSleeper(mainThreadWait);
  }
}

bool CheckSynchronize() {
  bool ranAny = false;
  uint64_t end = 0;
  for (;;) {
    // The one lock of a run that empties the queue with its call.
    if (ranAny && callsWaiting.load(std::memory_order_acquire) == 0) {
      return true;
    }
    QueuedCall call;
    {
      std::unique_lock lock(queueMutex);
      if (!ranAny) {
        // This run covers every call queued so far.
        end = callsQueued;
        wakeUpOwed = false;
      }
      if (callQueue.empty()) {
        return ranAny;
      }
      if (callQueue.front().Number >= end) {
        // Queued while this run went on: the main thread's loop gets its turn first, then
        // another run, for which a call that found the queue empty has asked already.
        if (!std::exchange(wakeUpOwed, false)) {
          return ranAny;
        }
        const std::function<void()> wakeUp = wakeMainThread;
        lock.unlock();
        WakeMainThread(wakeUp);
        return ranAny;
      }
      call = std::move(callQueue.front());
      callQueue.pop_front();
      callsWaiting.store(callQueue.size(), std::memory_order_release);
    }
    try {
      call.Method();
    } catch (...) {
      WakeMainThread(CurrentWakeUp());
      throw;
    }
    ranAny = true;
  }
}

TThread::TThread() = default;

TThread::~TThread() {
  if (FThread.joinable()) {
    FThread.join();
  }
}

void TThread::Resume() {
  if (!FStarted) {
    FStarted = true;
    FThread = std::thread([this] { Run(); });
  }
}

void TThread::Run() {
  FSystemThreadId.store(CurrentSystemThreadId());
  if (FPriority.load() != TThreadPriority::Normal) {
    ApplyThreadPriority(FSystemThreadId.load(), FPriority.load());
  }
  Execute();
}

void TThread::SetPriority(TThreadPriority Priority) {
  FPriority.store(Priority);
  if (const int id = FSystemThreadId.load(); id != 0) {
    ApplyThreadPriority(id, Priority);
  }
}

void TThread::WaitFor() {
  if (FThread.joinable()) {
    FThread.join();
  }
  if (!IsMainThread()) {
    return;
  }
  std::vector<QueuedCall> dropped;
  {
    std::lock_guard lock(queueMutex);
    for (auto call = callQueue.begin(); call != callQueue.end();) {
      if (call->Owner == this) {
        dropped.push_back(std::move(*call));
        call = callQueue.erase(call);
      } else {
        ++call;
      }
    }
    callsWaiting.store(callQueue.size(), std::memory_order_release);
  }
  // Destroyed here, outside the lock: a call may hold the last share of what it was for.
}

void TThread::Queue(std::function<void()> Method) {
  std::function<void()> wakeUp;
  bool wake;
  {
    std::lock_guard lock(queueMutex);
    // A main thread with calls queued already runs this one with them.
    wake = callQueue.empty();
    if (wake) {
      wakeUp = wakeMainThread;
    } else {
      wakeUpOwed = true;
    }
    callQueue.push_back({this, std::move(Method), callsQueued++});
    callsWaiting.store(callQueue.size(), std::memory_order_release);
  }
  if (wake) {
    WakeMainThread(wakeUp);
  }
}
