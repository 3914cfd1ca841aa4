#include "platform/PortHolders_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

bool IsNumber(std::string_view Text) {
  return !Text.empty() &&
         std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The character devices one process has open, added to Devices.
void AddDevicesOpenBy(const std::string& FdDirectory, TOpenDevices& Devices) {
  DIR* entries = opendir(FdDirectory.c_str());
  if (entries == nullptr) {
    return;  // ended meanwhile, or not ours to look at
  }
  const int directory = dirfd(entries);
  while (const dirent* entry = readdir(entries)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    char target[16];
    const ssize_t length = readlinkat(directory, entry->d_name, target, sizeof target);
    // Only descriptors of files in /dev are looked at closer: a stat through a descriptor of a
    // file on a network mount that no longer answers would hang.
    if (length < 5 || std::memcmp(target, "/dev/", 5) != 0) {
      continue;
    }
    struct stat status;
    if (fstatat(directory, entry->d_name, &status, 0) == 0 && S_ISCHR(status.st_mode)) {
      Devices.push_back({status.st_rdev, status.st_dev});
    }
  }
  closedir(entries);
}

enum class TLockState { Absent, Stale, Held };

// A lock file names its owner's PID first, in ASCII ("%10d\n" in the HDB form; Qt's lock files
// add lines of their own after it), or as a binary int (older UUCP). Only a lock of a process
// known to have ended is stale: one that cannot be read may be in the middle of being written.
TLockState StateOfLock(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return errno == ENOENT ? TLockState::Absent : TLockState::Held;
  }
  char content[32];
  const ssize_t length = read(fd, content, sizeof content);
  close(fd);
  if (length <= 0) {
    return TLockState::Held;
  }
  const char* end = content + length;
  const char* number = content;
  while (number < end && *number == ' ') {
    ++number;
  }
  pid_t pid = 0;
  const auto [after, error] = std::from_chars(number, end, pid);
  const bool ascii =
      error == std::errc() && (after == end || std::isspace(static_cast<unsigned char>(*after)));
  if (!ascii) {
    int32_t binary = 0;
    if (length != static_cast<ssize_t>(sizeof binary)) {
      return TLockState::Held;
    }
    std::memcpy(&binary, content, sizeof binary);
    pid = binary;
  }
  if (pid <= 0) {
    return TLockState::Held;
  }
  // EPERM: alive, only not ours to signal.
  return kill(pid, 0) == 0 || errno == EPERM ? TLockState::Held : TLockState::Stale;
}

}  // namespace

TOpenDevices DevicesOpenIn(const std::string& ProcRoot) {
  TOpenDevices devices;
  DIR* processes = opendir(ProcRoot.c_str());
  if (processes == nullptr) {
    return devices;
  }
  while (const dirent* process = readdir(processes)) {
    if (IsNumber(process->d_name)) {
      AddDevicesOpenBy(ProcRoot + "/" + process->d_name + "/fd", devices);
    }
  }
  closedir(processes);
  std::sort(devices.begin(), devices.end());
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  return devices;
}

int HolderError(const std::string& Name, const std::vector<std::string>& LockDirectories,
                const TOpenDevices& OpenDevices) {
  struct stat status;
  if (stat(Name.c_str(), &status) != 0) {
    return errno;
  }
  if (!S_ISCHR(status.st_mode)) {
    return 0;  // no device: the open tells why it will not do
  }
  // Refused access is what the user must mend first, whoever else holds the port.
  if (faccessat(AT_FDCWD, Name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    return errno;
  }
  const std::string lockName = LockFileName(Name);
  for (const std::string& directory : LockDirectories) {
    if (StateOfLock(directory + "/" + lockName) == TLockState::Held) {
      return EBUSY;
    }
  }
  struct statfs fileSystem;
  const bool pty =
      statfs(Name.c_str(), &fileSystem) == 0 && fileSystem.f_type == DEVPTS_SUPER_MAGIC;
  return IsOpenIn(OpenDevices, {status.st_rdev, status.st_dev}, pty) ? EBUSY : 0;
}

bool IsOpenIn(const TOpenDevices& OpenDevices, const TOpenDevice& Node,
              bool NumberedPerFileSystem) {
  const auto [first, last] = std::equal_range(
      OpenDevices.begin(), OpenDevices.end(), Node,
      [](const TOpenDevice& A, const TOpenDevice& B) { return A.Device < B.Device; });
  return std::any_of(first, last, [&](const TOpenDevice& Open) {
    return !NumberedPerFileSystem || Open.FileSystem == Node.FileSystem;
  });
}

std::string LockFileName(const std::string& Name) {
  std::error_code error;
  const std::filesystem::path device = std::filesystem::canonical(Name, error);
  std::string name = (error ? std::filesystem::path(Name) : device).string();
  if (name.starts_with("/dev/")) {
    name.erase(0, 5);
    std::replace(name.begin(), name.end(), '/', '_');
  } else {
    name = std::filesystem::path(name).filename().string();
  }
  return "LCK.." + name;
}

int TLockFile::Take(const std::string& Name, const std::vector<std::string>& Directories) {
  Release();
  const std::string lockName = LockFileName(Name);
  char content[16];
  const int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(getpid()));
  for (const std::string& directory : Directories) {
    const std::string path = directory + "/" + lockName;
    // A stale lock is removed once; a lock that is back after that belongs to someone alive.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Written in full under a name of its own, then linked into place: nobody reads a
      // half-written lock, and of two takers only one gets it.
      std::string temporary = directory + "/LTMP.XXXXXX";
      const int fd = mkstemp(temporary.data());
      if (fd < 0) {
        break;  // this directory does not let us
      }
      const bool written =
          write(fd, content, static_cast<size_t>(length)) == length && fchmod(fd, 0644) == 0;
      close(fd);
      const int linked = written ? link(temporary.c_str(), path.c_str()) : -1;
      const int linkError = errno;
      unlink(temporary.c_str());
      if (linked == 0) {
        FPath = path;
        return 0;
      }
      if (!written || linkError != EEXIST) {
        break;
      }
      const TLockState state = StateOfLock(path);
      if (state == TLockState::Held) {
        return EBUSY;
      }
      if (state == TLockState::Stale) {
        unlink(path.c_str());
      }
    }
  }
  return 0;
}

void TLockFile::Release() {
  if (!FPath.empty()) {
    unlink(FPath.c_str());
    FPath.clear();
  }
}
