#include "linux/PortHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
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
// add lines of their own after it), or as a binary int (older UUCP). Zero when it names none.
pid_t OwnerNamedIn(const char* Content, ssize_t Length) {
  const char* end = Content + Length;
  const char* number = Content;
  while (number < end && *number == ' ') {
    ++number;
  }
  pid_t pid = 0;
  const auto [after, error] = std::from_chars(number, end, pid);
  const bool ascii =
      error == std::errc() && (after == end || std::isspace(static_cast<unsigned char>(*after)));
  if (!ascii) {
    int32_t binary = 0;
    if (Length != static_cast<ssize_t>(sizeof binary)) {
      return 0;
    }
    std::memcpy(&binary, Content, sizeof binary);
    pid = binary;
  }
  return std::max(pid, pid_t{0});
}

bool ChangedLately(const struct stat& Status) {
  const time_t now = time(nullptr);
  const time_t window = kLockBeingWritten.count();
  // Compared, never subtracted, so that any time set by hand is safe; ahead of the clock is as
  // far from now as behind it.
  return Status.st_mtim.tv_sec > now - window && Status.st_mtim.tv_sec < now + window;
}

// A lock of a process known to have ended is stale. One that names no process (empty,
// unreadable text, or no regular file at all) may be in the middle of being written, so it holds
// until it has not changed for kLockBeingWritten. One that we may not read holds. The lock
// directory is everyone's: only a regular file is read, and nothing there is waited on.
TLockState StateOfLock(const std::string& Path) {
  struct stat status;
  if (lstat(Path.c_str(), &status) != 0) {
    return errno == ENOENT ? TLockState::Absent : TLockState::Held;
  }
  pid_t owner = 0;
  if (S_ISREG(status.st_mode)) {
    const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      return errno == ENOENT ? TLockState::Absent : TLockState::Held;
    }
    char content[32];
    // Put in its place meanwhile, a FIFO or a device is not read either.
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t length = regular ? read(fd, content, sizeof content) : 0;
    close(fd);
    if (length < 0) {
      return TLockState::Held;
    }
    owner = OwnerNamedIn(content, length);
  }
  if (owner == 0) {
    return ChangedLately(status) ? TLockState::Held : TLockState::Stale;
  }
  // EPERM: alive, only not ours to signal.
  return kill(owner, 0) == 0 || errno == EPERM ? TLockState::Held : TLockState::Stale;
}

bool IsFlockedIn(const TFlockedFiles& Files, const struct stat& Node) {
  return std::binary_search(Files.begin(), Files.end(), TFlockedFile{Node.st_dev, Node.st_ino});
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

TFlockedFiles FilesFlockedIn(const std::string& ProcRoot) {
  TFlockedFiles files;
  std::ifstream locks(ProcRoot + "/locks");
  // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:3 0 EOF"; a waiter's line has "->" before the kind.
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind >> mode >> access >> pid >> file;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long inode = 0;
    char end = 0;
    if (kind == "FLOCK" &&
        std::sscanf(file.c_str(), "%x:%x:%lu%c", &major, &minor, &inode, &end) == 3) {
      files.push_back({makedev(major, minor), static_cast<ino_t>(inode)});
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

THolders HoldersIn(const std::string& ProcRoot) {
  return {DevicesOpenIn(ProcRoot), FilesFlockedIn(ProcRoot)};
}

bool OnDevpts(const std::string& Name) {
  struct statfs fileSystem;
  return statfs(Name.c_str(), &fileSystem) == 0 && fileSystem.f_type == DEVPTS_SUPER_MAGIC;
}

int HolderError(const std::string& Name, const std::vector<std::string>& LockDirectories,
                const THolders& Holders) {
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
  const bool open = IsOpenIn(Holders.OpenDevices, {status.st_rdev, status.st_dev}, OnDevpts(Name));
  return open || IsFlockedIn(Holders.FlockedFiles, status) ? EBUSY : 0;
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
