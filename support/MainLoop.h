// The main loop of a test: runs the calls that reader threads queue for the main thread.
#pragma once

#include <chrono>
#include <functional>

class TestMainLoop {
 public:
  TestMainLoop();
  ~TestMainLoop();
  // Runs queued calls until Done() holds or Timeout passes; returns Done().
  bool RunUntil(const std::function<bool()>& Done,
                std::chrono::milliseconds Timeout = std::chrono::seconds(5));
  // Runs queued calls for the given time (to show that nothing more arrives).
  void RunFor(std::chrono::milliseconds Duration);
  // Any thread: makes a running RunUntil look at its condition again.
  static void Wake();
};
