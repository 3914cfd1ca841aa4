// A thread with the lifecycle the reader needs: created suspended, started by Resume, and able to
// run a method on the main thread (Synchronize) while it waits for that method to finish.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

enum class TThreadPriority { Lowest, Normal, AboveNormal };

class TThread {
 public:
  TThread();
  // Joins the thread if it still runs; owners call Terminate/WaitFor first.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  void Terminate() { FTerminated.store(true); }
  bool Terminated() const { return FTerminated.load(); }
  // Best effort: a priority the system refuses to give (raising it without privilege) is ignored.
  void SetPriority(TThreadPriority Priority);
  // On the main thread this keeps running the calls other threads have queued for it, so a
  // thread blocked in Synchronize can still finish.
  void WaitFor();
  // What ended Execute by escaping it, if anything did.
  std::exception_ptr FatalException() const { return FFatalException; }
  // Hands a running thread over to itself: once Execute has returned, the thread destroys the
  // object. For a thread that cannot be waited for, because it waits in Synchronize for the
  // caller; nothing may use the object after this call.
  static void FreeOnTerminate(std::unique_ptr<TThread> Thread);

 protected:
  virtual void Execute() = 0;
  // Runs Method on the main thread and returns when it has run; an exception it throws is
  // rethrown here.
  void Synchronize(const std::function<void()>& Method);

 private:
  void Run();

  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<int> FSystemThreadId{0};
  std::atomic<TThreadPriority> FPriority{TThreadPriority::Normal};
  std::exception_ptr FFatalException;
};

bool IsMainThread();

// What each platform provides (Thread_<platform>.cpp): the calling thread's system id, and a
// priority set on a thread by that id, best effort.
int CurrentSystemThreadId();
void ApplyThreadPriority(int SystemThreadId, TThreadPriority Priority);
// Runs every call queued by Synchronize; main thread only. Returns whether it ran any.
bool CheckSynchronize();
// Called from any thread when a call has been queued for the main thread, so that whatever
// loop the main thread runs (Qt's, or a test's) comes round to CheckSynchronize.
void SetMainThreadWakeUp(std::function<void()> WakeUp);
