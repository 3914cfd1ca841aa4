#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "PtyPair.h"
#include "platform/PortDiscovery_linux.h"
#include "platform/SerialDevice.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory standing in for /dev, removed with everything in it.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (fs::temp_directory_path() / "list-com-ports-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    FPath = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Another process holding a flock on a device, as a second serial program does.
class OtherProcessLock {
 public:
  explicit OtherProcessLock(const std::string& Path) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
      throw std::runtime_error("pipe failed");
    }
    FChild = fork();
    if (FChild == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const char locked = 'L';
        (void)!write(ready[1], &locked, 1);
        char ignored;
        while (read(release[0], &ignored, 1) > 0) {
        }
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    FRelease = release[1];
    char locked = 0;
    FLocked = read(ready[0], &locked, 1) == 1 && locked == 'L';
    close(ready[0]);
  }
  ~OtherProcessLock() {
    close(FRelease);
    if (FChild > 0) {
      waitpid(FChild, nullptr, 0);
    }
  }
  bool Locked() const { return FLocked; }

 private:
  pid_t FChild = -1;
  int FRelease = -1;
  bool FLocked = false;
};

bool SameSettings(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::equal(std::begin(A.c_cc), std::end(A.c_cc), B.c_cc) &&
         cfgetispeed(&A) == cfgetispeed(&B) && cfgetospeed(&A) == cfgetospeed(&B);
}

int ExclusiveFlag(int Fd) {
  int exclusive = -1;
  ioctl(Fd, TIOCGEXCL, &exclusive);
  return exclusive;
}

TEST(ListComPortsCandidates, SerialFamiliesInFamilyThenNumberOrder) {
  struct Case {
    const char* Title;
    std::vector<std::string> Entries;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> cases = {
      {"numbers compare as numbers",
       {"ttyUSB10", "ttyUSB2", "ttyUSB1", "ttyS10", "ttyS9"},
       {"ttyS9", "ttyS10", "ttyUSB1", "ttyUSB2", "ttyUSB10"}},
      {"families in their fixed order",
       {"rfcomm0", "ttyXRUSB0", "ttyAMA0", "ttyACM0", "ttyUSB0", "ttyS0", "ttySAC0", "ttyO0"},
       {"ttyS0", "ttyUSB0", "ttyACM0", "ttyAMA0", "ttyXRUSB0", "rfcomm0", "ttySAC0", "ttyO0"}},
      {"a family prefix and digits, nothing else",
       {"ttySAC1", "ttyS3", "ttyS", "ttyS1a", "ttyS-1", "ttyUSBx", "ttyusb0", "console", "tty0",
        "pts", "xttyS0"},
       {"ttyS3", "ttySAC1"}},
      {"no serial device", {"null", "zero", "tty1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    TempDirectory dir;
    for (const std::string& entry : c.Entries) {
      std::ofstream(dir / entry).put('x');
    }
    std::vector<std::string> expected;
    for (const std::string& name : c.Expected) {
      expected.push_back(dir / name);
    }
    EXPECT_EQ(PortDiscoveryIn(dir.Path()).Candidates(), expected);
  }
}

TEST(ListComPortsCandidates, MissingDirectoryGivesNone) {
  TempDirectory dir;
  EXPECT_TRUE(PortDiscoveryIn(dir / "missing").Candidates().empty());
}

TEST(ListComPortsProbe, NullListTriesNothing) {
  int candidateCalls = 0;
  int probeCalls = 0;
  const TPortDiscovery discovery{[&] {
                                   ++candidateCalls;
                                   return std::vector<TByteString>{"/nonexistent/ttyS1"};
                                 },
                                 [&](const TByteString&) {
                                   ++probeCalls;
                                   return true;
                                 }};
  ListComPorts(nullptr, discovery);
  EXPECT_EQ(candidateCalls, 0);
  EXPECT_EQ(probeCalls, 0);
}

TEST(ListComPortsProbe, NothingOpenableLeavesListAsItWas) {
  TempDirectory dir;
  fs::create_symlink(dir / "gone", dir / "ttyUSB0");
  std::ofstream(dir / "ttyS0").put('x');  // a plain file, not a terminal
  TStringList list;
  list.Add("kept");
  ListComPorts(&list, PortDiscoveryIn(dir.Path()));
  EXPECT_EQ(list.Items, std::vector<TByteString>{"kept"});
}

TEST(ListComPortsProbe, ListsOpenablePortsSkipsHeldAndAbsentAndLeavesNoTrace) {
  TempDirectory dir;
  // Ports that open; their names are listed.
  const std::vector<std::string> openable = {"ttyUSB10", "ttyUSB2", "ttyS1",
                                             "ttyACM0",  "rfcomm3", "ttySAC0"};
  // Openable terminals under names no serial family has.
  const std::vector<std::string> unlisted = {"ttyUSBx", "ttyS", "console"};
  // Held by another process, by this one, or by a plain TIOCEXCL.
  const std::vector<std::string> held = {"ttyUSB5", "ttyACM1", "ttyAMA0"};

  std::map<std::string, std::unique_ptr<PtyPair>> ptys;
  for (const auto* names : {&openable, &unlisted, &held}) {
    for (const std::string& name : *names) {
      ptys[name] = std::make_unique<PtyPair>();
      fs::create_symlink(ptys[name]->SlavePath(), dir / name);
    }
  }
  fs::create_symlink(dir / "gone", dir / "ttyUSB7");
  std::ofstream(dir / "ttyS2").put('x');

  // Settings a probe that configured the line would overwrite (the master reaches the slave's).
  std::map<std::string, termios> before;
  for (const std::string& name : openable) {
    termios settings{};
    ASSERT_EQ(tcgetattr(ptys[name]->MasterFd(), &settings), 0);
    cfsetspeed(&settings, B1200);
    settings.c_cflag |= CSTOPB | PARENB;
    ASSERT_EQ(tcsetattr(ptys[name]->MasterFd(), TCSANOW, &settings), 0);
    ASSERT_EQ(tcgetattr(ptys[name]->MasterFd(), &before[name]), 0);
  }

  OtherProcessLock otherProcess(ptys["ttyUSB5"]->SlavePath());
  ASSERT_TRUE(otherProcess.Locked());
  std::unique_ptr<TSerialDevice> inProcess = CreatePlatformSerialDevice();
  ASSERT_TRUE(inProcess->Open(dir / "ttyACM1"));
  const int exclusiveOnly = open((dir / "ttyAMA0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(exclusiveOnly, 0);
  ASSERT_EQ(ioctl(exclusiveOnly, TIOCEXCL), 0);

  TStringList list;
  list.Add("kept");
  ListComPorts(&list, PortDiscoveryIn(dir.Path()));

  const std::vector<TByteString> expected = {"kept",           dir / "ttyS1",   dir / "ttyUSB2",
                                             dir / "ttyUSB10", dir / "ttyACM0", dir / "rfcomm3",
                                             dir / "ttySAC0"};
  EXPECT_EQ(list.Items, expected);

  for (const std::string& name : openable) {
    SCOPED_TRACE(name);
    const int fd = open((dir / name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ExclusiveFlag(fd), 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    termios after{};
    ASSERT_EQ(tcgetattr(ptys[name]->MasterFd(), &after), 0);
    EXPECT_TRUE(SameSettings(before[name], after));
  }
  // A refused probe takes nothing from the holder.
  EXPECT_EQ(ExclusiveFlag(exclusiveOnly), 1);
  EXPECT_FALSE(CreatePlatformSerialDevice()->Open(dir / "ttyACM1"));
  close(exclusiveOnly);
  inProcess->Close();
}

// Runs ListComPorts over Directory as a user who is not root (root opens whatever a node's mode
// says): root drops to nobody in a child process. Returns the listed and the denied names.
std::pair<std::vector<TByteString>, std::vector<TByteString>> ListAsAUser(
    const std::string& Directory) {
  int results[2];
  if (pipe(results) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = fork();
  if (child == 0) {
    close(results[0]);
    constexpr uid_t kNobody = 65534;
    if (getuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(1);
    }
    TStringList listed;
    std::vector<TByteString> denied;
    ListComPorts(&listed, PortDiscoveryIn(Directory), &denied);
    std::string report;
    for (const TByteString& name : listed.Items) {
      report += "listed " + name + "\n";
    }
    for (const TByteString& name : denied) {
      report += "denied " + name + "\n";
    }
    const bool written =
        write(results[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(written ? 0 : 1);
  }
  close(results[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = read(results[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(got));
  }
  close(results[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the unprivileged listing failed");
  }
  std::pair<std::vector<TByteString>, std::vector<TByteString>> found;
  std::istringstream lines(report);
  for (std::string kind, name; lines >> kind >> name;) {
    (kind == "listed" ? found.first : found.second).push_back(name);
  }
  return found;
}

TEST(ListComPortsProbe, ReportsThePortsSkippedForLackOfPermission) {
  TempDirectory dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  PtyPair lockedS1, lockedUsb3, free, held;
  for (const PtyPair* locked : {&lockedS1, &lockedUsb3}) {
    ASSERT_EQ(chmod(locked->SlavePath().c_str(), 0), 0);
  }
  for (const PtyPair* open : {&free, &held}) {
    ASSERT_EQ(chmod(open->SlavePath().c_str(), 0666), 0);
  }
  fs::create_symlink(lockedUsb3.SlavePath(), dir / "ttyUSB3");
  fs::create_symlink(lockedS1.SlavePath(), dir / "ttyS1");
  fs::create_symlink(free.SlavePath(), dir / "ttyUSB4");
  fs::create_symlink(held.SlavePath(), dir / "ttyACM0");
  fs::create_symlink(dir / "gone", dir / "ttyUSB5");
  const int holder = open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);

  const auto [listed, denied] = ListAsAUser(dir.Path());
  // Absent and busy ports are skipped, but not for lack of permission.
  EXPECT_EQ(listed, std::vector<TByteString>{dir / "ttyUSB4"});
  EXPECT_EQ(denied, (std::vector<TByteString>{dir / "ttyS1", dir / "ttyUSB3"}));
  close(holder);
}

TEST(ListComPortsProbe, PermissionErrorsAreThoseOfAMissingGroup) {
  const TPortDiscovery discovery = PlatformPortDiscovery();
  for (const int error : {EACCES, EPERM}) {
    EXPECT_TRUE(discovery.LacksPermission(error)) << error;
  }
  for (const int error : {0, ENOENT, EBUSY, EIO, ENXIO, ENODEV}) {
    EXPECT_FALSE(discovery.LacksPermission(error)) << error;
  }
}

}  // namespace
