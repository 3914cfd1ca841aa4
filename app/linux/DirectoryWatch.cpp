#include "linux/DirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

TDirectoryWatch::TDirectoryWatch(const std::vector<std::string>& Directories) {
  const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor < 0) {
    return;
  }
  // No IN_OPEN, IN_CLOSE or IN_MODIFY: /dev/null alone would wake us all the time.
  constexpr uint32_t kChanges =
      IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
  bool watching = false;
  for (const std::string& directory : Directories) {
    watching = inotify_add_watch(descriptor, directory.c_str(), kChanges) >= 0 || watching;
  }
  if (watching) {
    FDescriptor = descriptor;
  } else {
    close(descriptor);
  }
}

TDirectoryWatch::~TDirectoryWatch() {
  if (FDescriptor >= 0) {
    close(FDescriptor);
  }
}

// Every event that can come is a change (an overflow too: changes were lost); which entry
// changed does not matter, since links to ports may have any name.
bool TDirectoryWatch::TakeChanges() {
  alignas(inotify_event) char events[4096];
  bool changed = false;
  while (FDescriptor >= 0 && read(FDescriptor, events, sizeof events) > 0) {
    changed = true;
  }
  return changed;
}
