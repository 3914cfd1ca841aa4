// The portable half of the thread class: the queue of calls for the main thread, and the
// lifecycle. What each system does differently is in Thread_<platform>.cpp.
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "platform/Thread.h"

namespace {

// The process's initial thread is the main thread: statics are initialised on it.
const std::thread::id mainThreadId = std::this_thread::get_id();

// The main thread owns a request once it has taken it from the queue, so it can still be
// finishing the promise while the waiting thread has already returned. A promise rather than a
// semaphore: a semaphore's wait spins and yields before it sleeps, burning the CPU the main
// thread needs for the call, and the semaphore of the Windows toolchain we build with can miss
// a release and leave the waiting thread blocked for ever.
struct SyncRequest {
  const std::function<void()>* Method;
  std::promise<void> Done;
};

// Calls waiting for the main thread, and the signal a main thread blocked in WaitFor sleeps on
// (a queued call or a finished thread wakes it).
std::mutex syncMutex;
std::condition_variable syncSignal;
std::deque<SyncRequest> syncQueue;
std::function<void()> wakeMainThread;

}  // namespace

bool IsMainThread() {
  return std::this_thread::get_id() == mainThreadId;
}

void SetMainThreadWakeUp(std::function<void()> WakeUp) {
  std::lock_guard lock(syncMutex);
  wakeMainThread = std::move(WakeUp);
}

bool CheckSynchronize() {
  bool ranAny = false;
  for (;;) {
    SyncRequest request;
    {
      std::lock_guard lock(syncMutex);
      if (syncQueue.empty()) {
        return ranAny;
      }
      request = std::move(syncQueue.front());
      syncQueue.pop_front();
    }
    try {
      (*request.Method)();
      request.Done.set_value();
    } catch (...) {
      request.Done.set_exception(std::current_exception());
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
  if (!FThread.joinable() && !FFinished.load()) {
    FThread = std::thread([this] { Run(); });
  }
}

void TThread::Run() {
  FSystemThreadId.store(CurrentSystemThreadId());
  if (FPriority.load() != TThreadPriority::Normal) {
    ApplyThreadPriority(FSystemThreadId.load(), FPriority.load());
  }
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  if (FFreeOnTerminate.load()) {
    // Nobody waits for this thread: the object goes with it, and nothing of it is touched after.
    FThread.detach();
    delete this;
    return;
  }
  {
    std::lock_guard lock(syncMutex);
    FFinished.store(true);
  }
  syncSignal.notify_all();
}

void TThread::FreeOnTerminate(std::unique_ptr<TThread> Thread) {
  Thread.release()->FFreeOnTerminate.store(true);
}

void TThread::SetPriority(TThreadPriority Priority) {
  FPriority.store(Priority);
  if (const int id = FSystemThreadId.load(); id != 0) {
    ApplyThreadPriority(id, Priority);
  }
}

void TThread::WaitFor() {
  if (!FThread.joinable()) {
    return;
  }
  if (IsMainThread()) {
    for (;;) {
      CheckSynchronize();
      std::unique_lock lock(syncMutex);
      syncSignal.wait(lock, [this] { return FFinished.load() || !syncQueue.empty(); });
      if (FFinished.load() && syncQueue.empty()) {
        break;
      }
    }
  }
  FThread.join();
}

void TThread::Synchronize(const std::function<void()>& Method) {
  if (IsMainThread()) {
    Method();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(syncMutex);
    syncQueue.push_back({&Method, std::move(done)});
    wakeUp = wakeMainThread;
  }
  syncSignal.notify_all();
  if (wakeUp) {
    wakeUp();
  }
  // Rethrows what Method threw.
  finished.get();
}
