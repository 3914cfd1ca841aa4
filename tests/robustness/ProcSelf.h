// What the kernel tells about this process's own threads and file descriptors, so that tests
// can see leaks and wake-ups without timing anything.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "MainLoop.h"

// The kernel ids of the process's threads. A thread just joined may still be listed for a moment
// (the kernel wakes the joiner before it removes the thread), so compare with WaitForThreads.
std::set<int> ThreadIds();
// Runs the test's main loop until Done() holds, looking again every few milliseconds: what the
// kernel shows in /proc changes without waking anyone.
bool RunUntilSeen(TestMainLoop& Loop, const std::function<bool()>& Done);
// The threads once the runtime is settled: a thread is started and ended first, since some
// runtimes (ThreadSanitizer) start a helper thread with the first thread.
std::set<int> SettledThreadIds(TestMainLoop& Loop);
// Runs the test's main loop until the process has exactly the threads Expected; a thread that
// was leaked, not just ended, keeps this false.
bool WaitForThreads(TestMainLoop& Loop, const std::set<int>& Expected);
// The one thread in After that is not in Before; fails the test otherwise.
int TheNewThread(const std::set<int>& Before, const std::set<int>& After);
size_t OpenFileDescriptorCount();
// How often the thread has given up the processor of its own accord (woken and slept again).
long VoluntaryContextSwitches(int ThreadId);
// True while the thread is blocked in poll() or epoll_wait(), as the reader is when it waits for
// its device.
bool BlockedInWait(int ThreadId);
// Runs the loop until the thread is blocked in its wait, then for Quiet more: true when it got
// there and did not wake meanwhile (a reader whose device has gone, not spinning).
bool SleepsOn(TestMainLoop& Loop, int ThreadId, std::chrono::milliseconds Quiet);
