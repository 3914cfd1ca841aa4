// The portable half of the thread class: the queue of calls for the main thread, and the
// lifecycle. What each system does differently is in Thread_<platform>.cpp.
#include <cstdint>
#include <deque>
#include <mutex>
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
std::function<void()> wakeMainThread;

void WakeMainThread() {
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(queueMutex);
    wakeUp = wakeMainThread;
  }
  if (wakeUp) {
    wakeUp();
  }
}

}  // namespace

bool IsMainThread() {
  return std::this_thread::get_id() == mainThreadId;
}

void SetMainThreadWakeUp(std::function<void()> WakeUp) {
  std::lock_guard lock(queueMutex);
  wakeMainThread = std::move(WakeUp);
}

bool CheckSynchronize() {
  bool ranAny = false;
  uint64_t end;
  {
    std::lock_guard lock(queueMutex);
    end = callsQueued;
  }
  for (;;) {
    QueuedCall call;
    {
      std::unique_lock lock(queueMutex);
      if (callQueue.empty()) {
        return ranAny;
      }
      if (callQueue.front().Number >= end) {
        // Queued while this run went on, maybe with no wake-up of their own: the main thread's
        // loop gets its turn first, then another run.
        lock.unlock();
        WakeMainThread();
        return ranAny;
      }
      call = std::move(callQueue.front());
      callQueue.pop_front();
    }
    try {
      call.Method();
    } catch (...) {
      WakeMainThread();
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
  }
  // Destroyed here, outside the lock: a call may hold the last share of what it was for.
}

void TThread::Queue(std::function<void()> Method) {
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(queueMutex);
    // A main thread with calls queued already runs this one with them.
    if (callQueue.empty()) {
      wakeUp = wakeMainThread;
    }
    callQueue.push_back({this, std::move(Method), callsQueued++});
  }
  if (wakeUp) {
    wakeUp();
  }
}
