// A manual-reset event another thread can set and a device wait can include.
#pragma once

#include <cstddef>
#include <initializer_list>

// What a platform wait waits on: a file descriptor on Linux, an event HANDLE on Windows.
#ifdef _WIN32
using TEventHandle = void*;
#else
using TEventHandle = int;
#endif

class TEvent {
 public:
  TEvent();
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  TEventHandle Handle() const { return FHandle; }

 private:
  TEventHandle FHandle;
};

// Blocks until one of Events is set; returns the index of the first one that is.
size_t WaitForAnyEvent(std::initializer_list<const TEvent*> Events);
