// Tells when an entry of some directories comes, goes or changes its mode or owner: in the
// device directory a serial port came or went, or udev gave it its group; in a lock directory a
// port's holder may have let it go. inotify, so that nothing runs while nothing changes: udev
// makes its nodes in the device directory, and containers without udev are seen alike.
#pragma once

#include <string>
#include <vector>

class TDirectoryWatch {
 public:
  // Directories that are missing or cannot be watched are left out.
  explicit TDirectoryWatch(const std::vector<std::string>& Directories);
  ~TDirectoryWatch();
  TDirectoryWatch(const TDirectoryWatch&) = delete;
  TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

  // Readable while changes wait to be taken; -1 when nothing is watched.
  int Descriptor() const { return FDescriptor; }
  // Takes every change that waits; whether there was one.
  bool TakeChanges();

 private:
  int FDescriptor = -1;
};
