// Exclusive use against holders that take no flock: a process that simply has the port open (as
// `cat /dev/ttyUSB0 > file` has), and UUCP lock files. A real pty is the port; lock directories
// are scratch ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "HolderProcess.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "linux/PortDiscovery.h"
#include "linux/SerialDevice.h"

namespace fs = std::filesystem;

namespace {

std::string ContentOf(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

constexpr time_t kHour = 3600;
constexpr time_t kCenturies = time_t{10'000'000'000};

// Dates the last change of Path (a FIFO too) Ago seconds before now.
void SetChanged(const std::string& Path, time_t Ago) {
  const timespec times[2] = {{time(nullptr) - Ago, 0}, {time(nullptr) - Ago, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

std::string LockContentOf(pid_t Pid) {
  char text[16];
  return std::string(text, std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(Pid)));
}

class ExclusiveUse : public testing::Test {
 protected:
  PtyPair Pty;
  TempDirectory Locks;
  TempDirectory OtherLocks;
  TLinuxSystem System;
  TComPort Port{[this] { return CreateLinuxSerialDevice(System); }};

  void SetUp() override {
    System.LockDirectories = {Locks.Path(), OtherLocks.Path()};
    Port.SetPort(Pty.SlavePath());
    SetLine();
  }

  // Settings that an open which configured the line would overwrite.
  void SetLine() {
    termios settings{};
    ASSERT_EQ(tcgetattr(Pty.MasterFd(), &settings), 0);
    cfsetspeed(&settings, B1200);
    settings.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(Pty.MasterFd(), TCSANOW, &settings), 0);
    FSettings = Settings();
  }

  std::string OurLock() const { return Locks / LockFileName(Pty.SlavePath()); }
  std::string OtherLock() const { return OtherLocks / LockFileName(Pty.SlavePath()); }

  // The open error, or "" when the port opened.
  std::string OpenError() {
    try {
      Port.Open();
    } catch (const EComError& error) {
      return error.what();
    }
    return "";
  }
  std::string Busy() const {
    return "TCOMPORT : cannot open " + Pty.SlavePath() + "\rDevice or resource busy";
  }
  // True while the line is as the test left it: nothing has configured it.
  bool LineUntouched() const { return Settings() == FSettings; }

 private:
  std::string Settings() const {
    termios settings{};
    tcgetattr(Pty.MasterFd(), &settings);
    return std::string(reinterpret_cast<const char*>(&settings), sizeof settings);
  }
  std::string FSettings;
};

TEST_F(ExclusiveUse, AProcessThatHasThePortOpenKeepsUsOutUntilItEnds) {
  for (const HolderProcess::THold hold : {HolderProcess::OpenOnly, HolderProcess::OpenWithFlock}) {
    SCOPED_TRACE(hold == HolderProcess::OpenOnly ? "no lock" : "flock");
    SetLine();
    {
      HolderProcess holder(hold, Pty.SlavePath());
      ASSERT_TRUE(holder.Holding());
      EXPECT_EQ(OpenError(), Busy());
      EXPECT_FALSE(Port.Active());
      EXPECT_TRUE(LineUntouched());
      EXPECT_FALSE(fs::exists(OurLock()));
    }
    EXPECT_EQ(OpenError(), "");
    EXPECT_TRUE(Port.Active());
    Port.Close();
  }
}

TEST_F(ExclusiveUse, LockFilesOfLiveProcessesKeepUsOutStaleOnesAreReplaced) {
  HolderProcess alive(HolderProcess::Nothing);
  const pid_t ended = PidOfAnEndedProcess();
  const auto binary = [](pid_t Pid) {
    const int32_t value = Pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
  };
  struct Case {
    const char* Title;
    bool InOtherDirectory;
    std::string Content;
    time_t ChangedAgo;  // seconds before now that it was last changed
    bool Held;
  };
  const Case cases[] = {
      {"live, ASCII", false, LockContentOf(alive.Pid()), 0, true},
      {"live, binary, in the second directory", true, binary(alive.Pid()), 0, true},
      {"live, ASCII without padding", true, std::to_string(alive.Pid()), 0, true},
      {"live, Qt's form", false, std::to_string(alive.Pid()) + "\npanel\nhost\n", 0, true},
      {"live, left long ago", false, LockContentOf(alive.Pid()), kHour, true},
      {"being written (empty)", false, "", 0, true},
      {"naming no process, being written", false, "pid?\n", 0, true},
      {"naming PID 0, being written", true, "0\n", 0, true},
      // Left so by a program that ended while writing it.
      {"empty, left long ago", false, "", kHour, false},
      {"naming no process, left long ago", true, "pid?\n", kHour, false},
      {"naming no process, dated ahead", false, "pid?\n", -kHour, false},
      {"empty, dated centuries ahead", false, "", -kCenturies, false},
      {"ended, ASCII", false, LockContentOf(ended), 0, false},
      {"ended, binary", false, binary(ended), 0, false},
      {"ended, Qt's form", false, std::to_string(ended) + "\npanel\nhost\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    SetLine();
    const std::string lock = c.InOtherDirectory ? OtherLock() : OurLock();
    std::ofstream(lock, std::ios::binary) << c.Content;
    SetChanged(lock, c.ChangedAgo);
    if (c.Held) {
      EXPECT_EQ(OpenError(), Busy());
      EXPECT_TRUE(LineUntouched());
      EXPECT_EQ(ContentOf(lock), c.Content);
      fs::remove(lock);
    } else {
      ASSERT_EQ(OpenError(), "");
      // Ours now, in HDB form, readable by everyone.
      EXPECT_EQ(ContentOf(OurLock()), LockContentOf(getpid()));
      EXPECT_EQ(fs::status(OurLock()).permissions(),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read);
      Port.Close();
      EXPECT_FALSE(fs::exists(OurLock()));
      fs::remove(lock);  // a stale lock in the second directory stays
    }
    EXPECT_FALSE(Port.Active());
    EXPECT_TRUE(fs::is_empty(Locks.Path()));
  }
}

// Runs Try in a child process, which an alarm ends should Try never return: Try's result, or -1.
int ResultInAChild(const std::function<int()>& Try) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    _exit(Try());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ExclusiveUse, ALockThatIsNoRegularFileIsNeverWaitedOn) {
  // Everyone may write in the lock directory: an open of a FIFO put there would wait for ever
  // for a writer, in Open Port and in the listing at start-up.
  TempDirectory dev;
  fs::create_symlink(Pty.SlavePath(), dev / "ttyUSB0");
  TLinuxSystem listing = System;
  listing.SysRoot = "";
  listing.DeviceDirectory = dev.Path();
  enum { kListed = 1, kOpened = 2 };
  struct Case {
    const char* Title;
    time_t ChangedAgo;
    int Result;
  };
  const Case cases[] = {
      {"FIFO, just made: it may be a lock being made", 0, 0},
      {"FIFO, made long ago: stale, and replaced by ours", kHour, kListed | kOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    SetLine();
    ASSERT_EQ(mkfifo(OurLock().c_str(), 0666), 0);
    SetChanged(OurLock(), c.ChangedAgo);
    const int result = ResultInAChild([&] {
      TStringList listed;
      ListComPorts(&listed, PortDiscoveryIn(listing));
      const bool opened = OpenError().empty();
      const bool ours = fs::is_regular_file(OurLock());
      Port.Close();
      return (listed.Items.empty() ? 0 : kListed) | (opened && ours ? kOpened : 0);
    });
    EXPECT_EQ(result, c.Result);
    if (c.Result == 0) {
      EXPECT_TRUE(LineUntouched());
    }
    fs::remove(OurLock());
  }
}

TEST_F(ExclusiveUse, OurLockKeepsOutProgramsThatFollowTheConvention) {
  Port.Open();
  EXPECT_EQ(ContentOf(OurLock()), LockContentOf(getpid()));
  EXPECT_FALSE(fs::exists(OtherLock()));  // one lock, in the first directory
  EXPECT_EQ(HolderError(Pty.SlavePath(), System.LockDirectories, {}), EBUSY);
  Port.Close();
  EXPECT_FALSE(fs::exists(OurLock()));
  EXPECT_EQ(HolderError(Pty.SlavePath(), System.LockDirectories, {}), 0);
}

TEST_F(ExclusiveUse, LockGoesIntoTheFirstDirectoryThatLetsUs) {
  struct Case {
    const char* Title;
    std::vector<std::string> Directories;
    std::string Expected;  // where our lock is while the port is open; empty: nowhere
  };
  const Case cases[] = {
      {"first missing", {Locks / "missing", OtherLocks.Path()}, OtherLock()},
      {"none usable", {Locks / "missing", OtherLocks / "missing"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    System.LockDirectories = c.Directories;
    ASSERT_EQ(OpenError(), "");
    if (!c.Expected.empty()) {
      EXPECT_EQ(ContentOf(c.Expected), LockContentOf(getpid()));
    }
    Port.Close();
    EXPECT_TRUE(fs::is_empty(Locks.Path()));
    EXPECT_TRUE(fs::is_empty(OtherLocks.Path()));
  }
}

TEST(OpenDevices, APtyNumberTellsTheDeviceOnlyWithinItsDevpts) {
  const dev_t pts3 = makedev(136, 3);
  const dev_t usb0 = makedev(188, 0);
  const dev_t devpts = makedev(0, 26);
  const dev_t containerDevpts = makedev(0, 71);
  const dev_t devtmpfs = makedev(0, 5);
  const dev_t containerDev = makedev(0, 80);  // a container's /dev, its nodes made with mknod
  const TOpenDevices open = {{pts3, containerDevpts}, {usb0, containerDev}};
  ASSERT_TRUE(std::is_sorted(open.begin(), open.end()));
  EXPECT_FALSE(IsOpenIn(open, {pts3, devpts}, true));  // the container's own pts/3
  EXPECT_TRUE(IsOpenIn(open, {pts3, containerDevpts}, true));
  EXPECT_TRUE(IsOpenIn(open, {usb0, devtmpfs}, false));  // one adapter, two nodes
  EXPECT_FALSE(IsOpenIn(open, {makedev(188, 1), devtmpfs}, false));
  EXPECT_FALSE(IsOpenIn({}, {usb0, devtmpfs}, false));
}

TEST(LockFileNames, FollowLinksAndNameTheDeviceBelowDev) {
  TempDirectory dir;
  PtyPair pty;
  fs::create_symlink(pty.SlavePath(), dir / "ttyUSB0");
  const std::string pts = "LCK.." + pty.SlavePath().substr(5).replace(3, 1, "_");
  EXPECT_EQ(LockFileName(pty.SlavePath()), pts);  // /dev/pts/3: LCK..pts_3
  EXPECT_EQ(LockFileName(dir / "ttyUSB0"), pts);
  EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");  // missing: the name as given
  EXPECT_EQ(LockFileName(dir / "missing/ttyACM1"), "LCK..ttyACM1");
}

}  // namespace
