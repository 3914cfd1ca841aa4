// Who else holds a serial device on Linux, beyond flock and TIOCEXCL, which keep out only the
// programs that use them too: UUCP lock files, and processes that simply have the device open;
// and the flocks, seen without opening the device to try one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <compare>
#include <string>
#include <vector>

// How long a lock file that names no process may be in the middle of being written; after that
// it is stale, as the lock of an ended process is.
constexpr std::chrono::seconds kLockBeingWritten{10};

// Where the Linux backend looks; tests point each at a scratch tree of their own.
struct TLinuxSystem {
  // sysfs. Empty, or without a tty class: discovery looks for device nodes by name instead.
  std::string SysRoot = "/sys";
  std::string DeviceDirectory = "/dev";
  std::string ProcRoot = "/proc";
  // Checked in this order; our own lock goes into the first that lets us create it.
  std::vector<std::string> LockDirectories = {"/run/lock", "/var/lock"};
};

// A character device some process has open: its device number, and the file system of the node
// it was opened by.
struct TOpenDevice {
  dev_t Device;
  dev_t FileSystem;
  auto operator<=>(const TOpenDevice&) const = default;
};
// The character devices that processes under ProcRoot have open, sorted. Processes whose
// descriptors we may not look at (other users', without privilege) are left out.
using TOpenDevices = std::vector<TOpenDevice>;
TOpenDevices DevicesOpenIn(const std::string& ProcRoot);

// The files that processes under ProcRoot hold a flock on, by file system and inode, sorted: a
// serial program's flock on its port, seen without taking one. Locks of processes in another
// PID namespace are left out.
struct TFlockedFile {
  dev_t FileSystem;
  ino_t Inode;
  auto operator<=>(const TFlockedFile&) const = default;
};
using TFlockedFiles = std::vector<TFlockedFile>;
TFlockedFiles FilesFlockedIn(const std::string& ProcRoot);

// What processes hold, gathered once for a listing or an open.
struct THolders {
  TOpenDevices OpenDevices;
  TFlockedFiles FlockedFiles;
};
THolders HoldersIn(const std::string& ProcRoot);

// Whether Name is on a devpts, where the pseudo-terminals live.
bool OnDevpts(const std::string& Name);

// Whether the device of Node (a device node's number and file system) is in OpenDevices. Each
// devpts (a container has its own) numbers its ptys from 0, so for a pty (NumberedPerFileSystem)
// the number alone does not tell the device: the file system must be the same too.
bool IsOpenIn(const TOpenDevices& OpenDevices, const TOpenDevice& Node, bool NumberedPerFileSystem);

// Zero when we may open the device Name and nothing we can see holds it: no lock file holds it
// (one naming a live process, one we may not read, or one that names no process and was
// changed in the last kLockBeingWritten) and no process in Holders has it open or holds a flock on
// it. EBUSY when something does, or the error of looking at Name. Opens nothing.
int HolderError(const std::string& Name, const std::vector<std::string>& LockDirectories,
                const THolders& Holders);

// The UUCP lock file name of a device: "LCK.." and its path below /dev with "/" turned into "_"
// (LCK..ttyUSB0, LCK..pts_3), or its file name when it lives elsewhere. Symbolic links are
// followed first, so every name of a device has the same lock.
std::string LockFileName(const std::string& Name);

// A UUCP lock file of our own, held while a port is open.
class TLockFile {
 public:
  TLockFile() = default;
  ~TLockFile() { Release(); }
  TLockFile(const TLockFile&) = delete;
  TLockFile& operator=(const TLockFile&) = delete;

  // Creates the lock for Name in the first of Directories that lets us, replacing a stale one.
  // Zero when it is ours or no directory lets us create it (the lock is a courtesy to others);
  // EBUSY when a live process holds it.
  int Take(const std::string& Name, const std::vector<std::string>& Directories);
  // Removes our lock, if we have one.
  void Release();

 private:
  std::string FPath;
};
