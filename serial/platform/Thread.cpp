// The portable half of the thread class: the queue of calls for the main thread, and the
// lifecycle. What each system does differently is in Thread_<platform>.cpp.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Thread.h"

namespace {

// The process's initial thread is the main thread: statics are initialised on it.
const std::thread::id mainThreadId = std::this_thread::get_id();

struct SyncRequest {
  const std::function<void()>* Method;
  std::exception_ptr Failure;
  bool Done = false;
};

// Calls waiting for the main thread, the signal a main thread blocked in WaitFor sleeps on (a
// queued call or a finished thread wakes it), and the one a thread blocked in Synchronize sleeps
// on until its call has run. The latter is a plain sleep: a semaphore's wait spins and yields
// first, burning the CPU the main thread is about to need for the call.
std::mutex syncMutex;
std::condition_variable syncSignal;
std::condition_variable syncDone;
std::deque<SyncRequest*> syncQueue;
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
    SyncRequest* request;
    {
      std::lock_guard lock(syncMutex);
      if (syncQueue.empty()) {
        return ranAny;
      }
      request = syncQueue.front();
      syncQueue.pop_front();
    }
    try {
      (*request->Method)();
    } catch (...) {
      request->Failure = std::current_exception();
    }
    ranAny = true;
    {
      std::lock_guard lock(syncMutex);
      request->Done = true;
    }
    // After the unlock, so that the woken thread does not wait for the mutex at once.
    syncDone.notify_all();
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
  {
    std::lock_guard lock(syncMutex);
    FFinished.store(true);
  }
  syncSignal.notify_all();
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
  SyncRequest request;
  request.Method = &Method;
  std::function<void()> wakeUp;
  {
    std::lock_guard lock(syncMutex);
    syncQueue.push_back(&request);
    wakeUp = wakeMainThread;
  }
  syncSignal.notify_all();
  if (wakeUp) {
    wakeUp();
  }
  {
    std::unique_lock lock(syncMutex);
    syncDone.wait(lock, [&request] { return request.Done; });
  }
  if (request.Failure) {
    std::rethrow_exception(request.Failure);
  }
}
