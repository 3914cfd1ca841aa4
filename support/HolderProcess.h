// Another process, as a second serial program is one: it opens a device and keeps it open until
// it is destroyed, with or without a flock; or it holds nothing and only lives, to give a lock
// file a live owner.
#pragma once

#include <sys/types.h>

#include <string>

class HolderProcess {
 public:
  enum THold { Nothing, OpenOnly, OpenWithFlock };

  // Returns once the process holds what it was asked to (see Holding).
  explicit HolderProcess(THold Hold, const std::string& Path = "");
  // Ends the process and reaps it.
  ~HolderProcess();
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  pid_t Pid() const { return FChild; }
  bool Holding() const { return FHolding; }

 private:
  pid_t FChild = -1;
  int FRelease = -1;
  bool FHolding = false;
};

// The PID of a process that has ended and been reaped: a lock file naming it is stale.
pid_t PidOfAnEndedProcess();

// Writes a UUCP lock file naming Pid, in ASCII as HDB UUCP does ("%10d\n") or as a binary int as
// older UUCP did.
void WriteLockFile(const std::string& Path, pid_t Pid, bool Binary);
