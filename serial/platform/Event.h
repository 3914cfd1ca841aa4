// A manual-reset event another thread can set and a device wait can include.
#pragma once

class TEvent {
 public:
  TEvent();
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // What a platform wait waits on (a file descriptor on POSIX).
  int Handle() const { return FHandle; }

 private:
  int FHandle;
};
