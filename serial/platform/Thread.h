// A thread with the lifecycle the reader needs: created suspended, started by Resume, and able to
// queue a call for the main thread without waiting for it (Queue).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
  // Joins the thread. Called on the main thread, it then drops the calls the thread queued that
  // have not run: a thread that has ended has nothing more to deliver.
  void WaitFor();

 protected:
  virtual void Execute() = 0;
  // Queues Method to run on the main thread (CheckSynchronize) and returns at once. Calls run in
  // the order they were queued.
  void Queue(std::function<void()> Method);

 private:
  void Run();

  std::thread FThread;
  bool FStarted = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<int> FSystemThreadId{0};
  std::atomic<TThreadPriority> FPriority{TThreadPriority::Normal};
};

bool IsMainThread();

// What each platform provides (Thread_<platform>.cpp): the calling thread's system id, and a
// priority set on a thread by that id, best effort; a sleep while Word holds Value, which may
// end early, and its end for the one thread in it (a futex on Linux, an event on Windows).
int CurrentSystemThreadId();
void ApplyThreadPriority(int SystemThreadId, TThreadPriority Priority);
void SleepWhileEqual(std::atomic<uint32_t>& Word, uint32_t Value);
void WakeSleeper(std::atomic<uint32_t>& Word);
// Runs the calls queued by Queue before it began; main thread only. Returns whether it ran any.
// Calls queued meanwhile are left for the next run, with the wake-up called for them, so a
// thread that keeps queueing cannot hold the main thread's loop. An exception
// from a call goes on to the caller; the calls after it stay queued and the wake-up is called
// again for them.
bool CheckSynchronize();
// Called from any thread when a call has been queued for the main thread, so that whatever
// loop the main thread runs (Qt's, or a test's) comes round to CheckSynchronize.
void SetMainThreadWakeUp(std::function<void()> WakeUp);
// The wait of a main thread that has no loop of its own, woken while no wake-up is set: blocks
// until a call has been queued since the last wait returned, or EndWaitForQueuedCalls was
// called. Waking it costs an atomic store, and the system's wake-up only while it sleeps.
void WaitForQueuedCalls();
// Any thread: ends the WaitForQueuedCalls under way, or makes the next one return at once.
void EndWaitForQueuedCalls();
