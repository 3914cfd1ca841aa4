/*
 * Runs CheckSynchronize on the test's thread: the constructor registers WakeUp as the main
 * thread's wake-up, so queueing a call sets a flag and notifies the condition variable that
 * RunUntil sleeps on. The wake state is static and the destructor unregisters the callback.
 */
#include "MainLoop.h"

#include <condition_variable>
#include <mutex>

#include "platform/Thread.h"

namespace {
std::mutex wakeMutex;
std::condition_variable wakeSignal;
// Keeps a wake that comes while RunUntil is not waiting, so it is not lost.
bool wakePending = false;

void WakeUp() {
  std::lock_guard lock(wakeMutex);
  wakePending = true;
  wakeSignal.notify_one();
}
}  // namespace

TestMainLoop::TestMainLoop() {
  SetMainThreadWakeUp(WakeUp);
}

void TestMainLoop::Wake() {
  WakeUp();
}

TestMainLoop::~TestMainLoop() {
  SetMainThreadWakeUp(nullptr);
}

bool TestMainLoop::RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  for (;;) {
    // Queued calls run before Done is tested, since they may be what makes it true.
    CheckSynchronize();
    if (Done()) {
      return true;
    }
    std::unique_lock lock(wakeMutex);
    // Returns false only when the deadline passes with no wake pending.
    if (!wakeSignal.wait_until(lock, deadline, [] { return wakePending; })) {
      lock.unlock();
      // One last pass, so calls queued just before the deadline still count.
      CheckSynchronize();
      return Done();
    }
    wakePending = false;
  }
}

void TestMainLoop::RunFor(std::chrono::milliseconds Duration) {
  // The condition never holds, so it runs the whole duration.
  RunUntil([] { return false; }, Duration);
}
