// Port discovery over scratch trees: a sysfs, a device directory of links to pty slaves, lock
// directories and, where a test needs one, a /proc of its own.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "HolderProcess.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "linux/PortDiscovery.h"
#include "platform/SerialDevice.h"

namespace fs = std::filesystem;

namespace {

// A sysfs tree: ttys in class/tty, each with a link to its device where it has one.
class ScratchSysfs {
 public:
  const std::string& Root() const { return FRoot.Path(); }
  // DevicePath is below devices/; empty for a tty with no device behind it.
  void AddTty(const std::string& Name, const std::string& DevicePath = "platform/serial8250") {
    const fs::path tty = FRoot / ("class/tty/" + Name);
    fs::create_directories(tty);
    if (!DevicePath.empty()) {
      fs::create_directories(FRoot / ("devices/" + DevicePath));
      fs::create_directory_symlink(FRoot / ("devices/" + DevicePath), tty / "device");
    }
  }
  // A USB device with the attributes the kernel gives one; an empty value is left out.
  void AddUsbDevice(const std::string& DevicePath, const std::string& Product,
                    const std::string& Manufacturer, const std::string& Serial) {
    const fs::path device = FRoot / ("devices/" + DevicePath);
    fs::create_directories(device);
    std::ofstream(device / "idVendor") << "0403\n";
    for (const auto& [attribute, value] :
         {std::pair{"product", Product}, {"manufacturer", Manufacturer}, {"serial", Serial}}) {
      if (!value.empty()) {
        std::ofstream(device / attribute) << value << "\n";
      }
    }
  }

 private:
  TempDirectory FRoot;
};

// The machine's /proc, with lock files looked for in Locks only.
TLinuxSystem SystemWith(const std::string& SysRoot, const std::string& DeviceDirectory,
                        const TempDirectory& Locks) {
  TLinuxSystem system;
  system.SysRoot = SysRoot;
  system.DeviceDirectory = DeviceDirectory;
  system.LockDirectories = {Locks.Path()};
  return system;
}

std::vector<TByteString> NamesOf(const std::vector<TPortCandidate>& Candidates) {
  std::vector<TByteString> names;
  for (const TPortCandidate& candidate : Candidates) {
    names.push_back(candidate.Name);
  }
  return names;
}

// A port list that keeps each item's description.
class DescribedList : public TStrings {
 public:
  void Add(const TByteString& S) override { AddDescribed(S, {}); }
  void AddDescribed(const TByteString& S, const std::string& Description) override {
    Items.emplace_back(S, Description);
  }
  std::vector<std::pair<TByteString, std::string>> Items;
};

std::vector<std::string> EntriesOf(const std::string& Directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool SameSettings(const termios& A, const termios& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::equal(std::begin(A.c_cc), std::end(A.c_cc), B.c_cc) &&
         cfgetispeed(&A) == cfgetispeed(&B) && cfgetospeed(&A) == cfgetospeed(&B);
}

// "major:minor" of the device Path leads to, as sysfs names it in dev/char.
std::string DeviceNumberOf(const std::string& Path) {
  struct stat status {};
  stat(Path.c_str(), &status);
  return std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
}

// Gives the device Path leads to the UART type Type in the sysfs at SysRoot.
void SetUartType(const std::string& SysRoot, const std::string& Path, const std::string& Type) {
  const fs::path device = SysRoot + "/dev/char/" + DeviceNumberOf(Path);
  fs::create_directories(device);
  std::ofstream(device / "type") << Type << "\n";
}

int ExclusiveFlag(int Fd) {
  int exclusive = -1;
  ioctl(Fd, TIOCGEXCL, &exclusive);
  return exclusive;
}

TEST(ListComPortsCandidates, EveryTtyWithADeviceOrAFamilyNameKnownFamiliesFirst) {
  ScratchSysfs sysfs;
  TempDirectory locks;
  for (const std::string name : {"ttyGS10", "ttyUSB10", "ttyS1", "ttyGS2", "rfcomm0", "ttyUSB2",
                                 "ttyACM0", "ttyS", "ttyGS0", "ttyXR7", "ttyS0", "serial!port3"}) {
    sysfs.AddTty(name);
  }
  // Virtual consoles, the console and the pty multiplexer have no device behind them; nor has
  // a Bluetooth link before it connects, which its family's name still tells.
  for (const std::string name : {"tty0", "tty63", "console", "ptmx", "ttyprintk", "rfcomm1"}) {
    sysfs.AddTty(name, "");
  }
  std::vector<TByteString> expected;
  TempDirectory dev;  // the names only; the machine's own /dev may hold links to its ports
  for (const std::string name : {"ttyS0", "ttyS1", "ttyUSB2", "ttyUSB10", "ttyACM0", "rfcomm0",
                                 "rfcomm1",       // the known families, in their order
                                 "serial/port3",  // "!" in sysfs stands for "/"
                                 "ttyGS0", "ttyGS2", "ttyGS10", "ttyS", "ttyXR7"}) {
    expected.push_back(dev / name);
  }
  EXPECT_EQ(NamesOf(PortDiscoveryIn(SystemWith(sysfs.Root(), dev.Path(), locks)).Candidates()),
            expected);
}

TEST(ListComPortsCandidates, WithoutSysfsTheSerialFamiliesInTheDeviceDirectory) {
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
  TempDirectory locks;
  TempDirectory noTtyClass;  // a sysfs without a tty class counts as none
  for (const Case& c : cases) {
    for (const std::string& sysRoot : {std::string(), noTtyClass.Path()}) {
      SCOPED_TRACE(std::string(c.Title) + ", sysfs \"" + sysRoot + "\"");
      TempDirectory dir;
      for (const std::string& entry : c.Entries) {
        std::ofstream(dir / entry).put('x');
      }
      std::vector<std::string> expected;
      for (const std::string& name : c.Expected) {
        expected.push_back(dir / name);
      }
      EXPECT_EQ(NamesOf(PortDiscoveryIn(SystemWith(sysRoot, dir.Path(), locks)).Candidates()),
                expected);
    }
  }
}

TEST(ListComPortsCandidates, MissingDirectoryGivesNone) {
  TempDirectory dir;
  TempDirectory locks;
  EXPECT_TRUE(PortDiscoveryIn(SystemWith("", dir / "missing", locks)).Candidates().empty());
}

TEST(ListComPortsProbe, NullListTriesNothing) {
  int candidateCalls = 0;
  int probesMade = 0;
  const TPortDiscovery discovery{[&] {
                                   ++candidateCalls;
                                   return std::vector<TPortCandidate>{{"/nonexistent/ttyS1", ""}};
                                 },
                                 [&] {
                                   ++probesMade;
                                   return TPortProbe([](const TByteString&) { return 0; });
                                 }};
  ListComPorts(nullptr, discovery);
  EXPECT_EQ(candidateCalls, 0);
  EXPECT_EQ(probesMade, 0);
}

TEST(ListComPortsProbe, OneProbePerListingTriesEveryCandidateInOrder) {
  int probesMade = 0;
  std::vector<TByteString> tried;
  const TPortDiscovery discovery{
      [] {
        return std::vector<TPortCandidate>{{"a", "first"}, {"b", ""}, {"c", "third"}};
      },
      [&] {
        ++probesMade;
        return TPortProbe([&](const TByteString& Name) {
          tried.push_back(Name);
          return Name == "b" ? ENOENT : 0;
        });
      }};
  DescribedList list;
  ListComPorts(&list, discovery);
  EXPECT_EQ(probesMade, 1);
  EXPECT_EQ(tried, (std::vector<TByteString>{"a", "b", "c"}));
  const std::vector<std::pair<TByteString, std::string>> expected = {{"a", "first"},
                                                                     {"c", "third"}};
  EXPECT_EQ(list.Items, expected);
  // A list without descriptions keeps the names.
  TStringList names;
  ListComPorts(&names, discovery);
  EXPECT_EQ(names.Items, (std::vector<TByteString>{"a", "c"}));
}

TEST(ListComPortsProbe, NothingOpenableLeavesListAsItWas) {
  TempDirectory dir;
  TempDirectory locks;
  fs::create_symlink(dir / "gone", dir / "ttyUSB0");
  std::ofstream(dir / "ttyS0").put('x');  // a plain file, not a terminal
  TStringList list;
  list.Add("kept");
  ListComPorts(&list, PortDiscoveryIn(SystemWith("", dir.Path(), locks)));
  EXPECT_EQ(list.Items, std::vector<TByteString>{"kept"});
}

TEST(ListComPortsProbe, UsbAdaptersAreDescribedByProductMakerAndSerialNumber) {
  ScratchSysfs sysfs;
  TempDirectory dev;
  TempDirectory locks;
  const std::string hub = "pci0000:00/0000:00:14.0/usb1/";
  // usb-serial puts a port device below the interface; CDC-ACM links the interface itself.
  sysfs.AddUsbDevice(hub + "1-2", "FT232R USB UART", "FTDI", "A50285BI");
  sysfs.AddTty("ttyUSB0", hub + "1-2/1-2:1.0/ttyUSB0");
  sysfs.AddUsbDevice(hub + "1-3", "FT232R USB UART", "FTDI", "A9KJ31QZ");
  sysfs.AddTty("ttyUSB1", hub + "1-3/1-3:1.0/ttyUSB1");
  sysfs.AddUsbDevice(hub + "1-4", "Pico", "Raspberry Pi", "");
  sysfs.AddTty("ttyACM0", hub + "1-4/1-4:1.0");
  sysfs.AddTty("ttyS0", "pnp0/00:01");
  sysfs.AddTty("ttyGS0", "platform/fe980000.usb/gadget.0");
  std::map<std::string, std::unique_ptr<PtyPair>> ptys;
  for (const std::string name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyGS0"}) {
    ptys[name] = std::make_unique<PtyPair>();
    fs::create_symlink(ptys[name]->SlavePath(), dev / name);
  }

  DescribedList list;
  ListComPorts(&list, PortDiscoveryIn(SystemWith(sysfs.Root(), dev.Path(), locks)));
  const std::vector<std::pair<TByteString, std::string>> expected = {
      {dev / "ttyS0", ""},
      {dev / "ttyUSB0", "FT232R USB UART — FTDI — A50285BI"},
      {dev / "ttyUSB1", "FT232R USB UART — FTDI — A9KJ31QZ"},
      {dev / "ttyACM0", "Pico — Raspberry Pi"},
      {dev / "ttyGS0", ""},
  };
  EXPECT_EQ(list.Items, expected);
}

TEST(ListComPortsProbe, ListsOpenablePortsSkipsHeldAndAbsentAndLeavesNoTrace) {
  TempDirectory dir;
  TempDirectory locks;
  // Ports that open; their names are listed.
  const std::vector<std::string> openable = {"ttyUSB10", "ttyUSB2", "ttyS1",  "ttyACM0",
                                             "rfcomm3",  "ttySAC0", "ttyUSB8"};
  // Openable terminals under names no serial family has: no devices, but links to
  // pseudo-terminals, which are listed after the devices.
  const std::vector<std::string> links = {"ttyUSBx", "ttyS", "console"};
  // Held by another process (with a flock, or with no lock at all as `cat` holds a port), by
  // this one, by a plain TIOCEXCL, or by a lock file of a live process.
  const std::vector<std::string> held = {"ttyUSB5", "ttyUSB6", "ttyACM1",
                                         "ttyAMA0", "ttyACM2", "ttyACM3"};

  std::map<std::string, std::unique_ptr<PtyPair>> ptys;
  for (const auto* names : {&openable, &links, &held}) {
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

  HolderProcess withFlock(HolderProcess::OpenWithFlock, ptys["ttyUSB5"]->SlavePath());
  ASSERT_TRUE(withFlock.Holding());
  HolderProcess withoutLock(HolderProcess::OpenOnly, ptys["ttyUSB6"]->SlavePath());
  ASSERT_TRUE(withoutLock.Holding());
  std::unique_ptr<TSerialDevice> inProcess = CreatePlatformSerialDevice();
  ASSERT_TRUE(inProcess->Open(dir / "ttyACM1"));
  const int exclusiveOnly = open((dir / "ttyAMA0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(exclusiveOnly, 0);
  ASSERT_EQ(ioctl(exclusiveOnly, TIOCEXCL), 0);
  HolderProcess alive(HolderProcess::Nothing);
  WriteLockFile(locks / LockFileName(dir / "ttyACM2"), alive.Pid(), false);
  WriteLockFile(locks / LockFileName(dir / "ttyACM3"), alive.Pid(), true);
  // A lock of a process that has ended is stale: the port is listed, the lock left as it is.
  WriteLockFile(locks / LockFileName(dir / "ttyUSB8"), PidOfAnEndedProcess(), false);
  const std::vector<std::string> lockFiles = EntriesOf(locks.Path());

  TStringList list;
  list.Add("kept");
  ListComPorts(&list, PortDiscoveryIn(SystemWith("", dir.Path(), locks)));

  const std::vector<TByteString> expected = {"kept",          dir / "ttyS1",    dir / "ttyUSB2",
                                             dir / "ttyUSB8", dir / "ttyUSB10", dir / "ttyACM0",
                                             dir / "rfcomm3", dir / "ttySAC0",  dir / "console",
                                             dir / "ttyS",    dir / "ttyUSBx"};
  EXPECT_EQ(list.Items, expected);

  EXPECT_EQ(EntriesOf(locks.Path()), lockFiles);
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

// Runs ListComPorts over System as a user who is not root (root opens whatever a node's mode
// says): root drops to nobody in a child process. Returns the listed and the denied names.
std::pair<std::vector<TByteString>, std::vector<TByteString>> ListAsAUser(
    const TLinuxSystem& System) {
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
    ListComPorts(&listed, PortDiscoveryIn(System), &denied);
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
  TempDirectory locks;
  TempDirectory sysfs;
  for (const TempDirectory* shared : {&dir, &locks, &sysfs}) {
    ASSERT_EQ(chmod(shared->Path().c_str(), 0755), 0);
  }
  PtyPair lockedS1, lockedUsb3, free, held, ghost, lockUnreadable;
  for (const PtyPair* locked : {&lockedS1, &lockedUsb3, &ghost}) {
    ASSERT_EQ(chmod(locked->SlavePath().c_str(), 0), 0);
  }
  for (const PtyPair* open : {&free, &held, &lockUnreadable}) {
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
  // A UART port with no chip behind it is no port, so it is not one the user may not use.
  fs::create_symlink(ghost.SlavePath(), dir / "ttyS2");
  SetUartType(sysfs.Path(), ghost.SlavePath(), "0");
  // A lock file the user may not read holds, however old and whatever it says.
  fs::create_symlink(lockUnreadable.SlavePath(), dir / "ttyUSB6");
  const std::string unreadable = locks / LockFileName(lockUnreadable.SlavePath());
  WriteLockFile(unreadable, PidOfAnEndedProcess(), false);
  ASSERT_EQ(chmod(unreadable.c_str(), 0600), 0);
  fs::last_write_time(unreadable, fs::file_time_type::clock::now() - std::chrono::hours(1));

  const auto [listed, denied] = ListAsAUser(SystemWith(sysfs.Path(), dir.Path(), locks));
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

TEST(ListComPortsProbe, ProcessesAreSeenInTheProcRoot) {
  TempDirectory dir;
  TempDirectory locks;
  TempDirectory proc;
  PtyPair held;
  PtyPair free;
  PtyPair outsideDev;
  fs::create_symlink(held.SlavePath(), dir / "ttyUSB0");
  fs::create_symlink(free.SlavePath(), dir / "ttyUSB1");
  fs::create_symlink(outsideDev.SlavePath(), dir / "ttyUSB2");
  // A process's descriptors are links to what it has open.
  const auto descriptor = [&](const std::string& Process, const std::string& Target) {
    fs::create_directories(proc / (Process + "/fd"));
    fs::create_symlink(Target, proc / (Process + "/fd/" +
                                       std::to_string(EntriesOf(proc / (Process + "/fd")).size())));
  };
  descriptor("4242", "/dev/null");
  descriptor("4242", held.SlavePath());
  descriptor("4243", "socket:[81723]");
  // Only numbered entries are processes.
  descriptor("self", free.SlavePath());
  // Only descriptors of files in /dev are looked at closer.
  descriptor("4244", dir / "ttyUSB2");
  fs::create_directories(proc / "4245");  // no fd directory: ended, or not ours to look at
  // The flocks of every process, those we may not look into too; a waiter holds nothing, nor
  // does a POSIX lock, which does not stop a flock.
  PtyPair flocked, waitedFor, posixLocked;
  fs::create_symlink(flocked.SlavePath(), dir / "ttyUSB3");
  fs::create_symlink(waitedFor.SlavePath(), dir / "ttyUSB4");
  fs::create_symlink(posixLocked.SlavePath(), dir / "ttyUSB5");
  const auto lockLine = [](const char* Kind, const PtyPair& Pty) {
    struct stat node {};
    stat(Pty.SlavePath().c_str(), &node);
    char line[128];
    std::snprintf(line, sizeof line, "%s ADVISORY  WRITE 4246 %02x:%02x:%lu 0 EOF\n", Kind,
                  major(node.st_dev), minor(node.st_dev), static_cast<unsigned long>(node.st_ino));
    return std::string(line);
  };
  std::ofstream(proc / "locks") << "1: " << lockLine("POSIX ", posixLocked)
                                << "2: " << lockLine("FLOCK ", flocked) << "2: -> "
                                << lockLine("FLOCK ", waitedFor);

  TLinuxSystem system = SystemWith("", dir.Path(), locks);
  system.ProcRoot = proc.Path();
  TStringList list;
  ListComPorts(&list, PortDiscoveryIn(system));
  EXPECT_EQ(list.Items, (std::vector<TByteString>{dir / "ttyUSB1", dir / "ttyUSB2", dir / "ttyUSB4",
                                                  dir / "ttyUSB5"}));
}

TEST(ListComPortsProbe, AUartWithNoChipBehindItIsNoPort) {
  struct Case {
    const char* Name;
    const char* Type;  // empty: none, as a USB adapter has
    bool Listed;
  };
  const Case cases[] = {
      {"ttyS0", "4", true},  // a 16550A
      {"ttyS1", "0", false},
      {"ttyS2", "", true},
      {"ttyS3", "0", false},
  };
  TempDirectory sysfs;
  TempDirectory dev;
  TempDirectory locks;
  std::vector<std::unique_ptr<PtyPair>> ptys;
  std::vector<TByteString> expected;
  for (const Case& c : cases) {
    ptys.push_back(std::make_unique<PtyPair>());
    fs::create_symlink(ptys.back()->SlavePath(), dev / c.Name);
    if (*c.Type != '\0') {
      SetUartType(sysfs.Path(), ptys.back()->SlavePath(), c.Type);
    }
    if (c.Listed) {
      expected.push_back(dev / c.Name);
    }
  }
  TStringList list;
  ListComPorts(&list, PortDiscoveryIn(SystemWith(sysfs.Path(), dev.Path(), locks)));
  EXPECT_EQ(list.Items, expected);
}

TEST(ListComPortsProbe, ListingOpensNoPort) {
  // An open of a tty raises DTR and RTS, which resets boards and keys transmitters.
  TempDirectory dev;
  TempDirectory locks;
  PtyPair device;
  PtyPair virtualPort;
  fs::create_symlink(device.SlavePath(), dev / "ttyUSB0");
  fs::create_symlink(virtualPort.SlavePath(), dev / "ttyV0");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const PtyPair* pty : {&device, &virtualPort}) {
    ASSERT_GE(inotify_add_watch(watch, pty->SlavePath().c_str(), IN_OPEN), 0);
  }

  TStringList list;
  ListComPorts(&list, PortDiscoveryIn(SystemWith("", dev.Path(), locks)));
  EXPECT_EQ(list.Items, (std::vector<TByteString>{dev / "ttyUSB0", dev / "ttyV0"}));
  char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1);
  EXPECT_EQ(errno, EAGAIN);

  // The watch does see an open.
  const int fd = open((dev / "ttyV0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

TEST(ListComPortsProbe, LinksToTerminalsAreListedAfterTheDevicesNeverThroughProc) {
  TempDirectory dev;
  TempDirectory locks;
  PtyPair device, virtual0, virtual2, virtual10, throughProc, throughProcDirectory, belowDev, held,
      locked;
  fs::create_symlink(device.SlavePath(), dev / "ttyUSB0");  // a device, by its family's name
  // Virtual ports, as socat's pty,link= makes them, and a name of its own for a device.
  fs::create_symlink(virtual10.SlavePath(), dev / "ttyV10");
  fs::create_symlink(virtual2.SlavePath(), dev / "ttyV2");
  fs::create_symlink(virtual0.SlavePath(), dev / "virtual0");
  fs::create_symlink("virtual0", dev / "ttyV0");
  fs::create_symlink("ttyUSB0", dev / "gps0");
  // Through /proc, whose links name whatever a process has open.
  fs::create_symlink("/proc/self/root" + throughProc.SlavePath(), dev / "ttyP0");
  fs::create_symlink("/proc/self/root", dev / "root");
  fs::create_symlink("root" + throughProcDirectory.SlavePath(), dev / "ttyP1");
  fs::create_symlink("/proc/self/fd/0", dev / "stdin");
  // Only links directly in the directory.
  fs::create_directory(dev / "serial");
  fs::create_symlink(belowDev.SlavePath(), dev / "serial/ttyV5");
  // No terminal, or none that is a port.
  fs::create_symlink("/dev/null", dev / "null");
  fs::create_symlink("/dev/ptmx", dev / "ptmx");
  fs::create_symlink("missing", dev / "ttyV6");
  fs::create_symlink("loop1", dev / "loop2");
  fs::create_symlink("loop2", dev / "loop1");
  std::ofstream(dev / "ttyV7").put('x');
  // The holder and lock checks look at what a link leads to.
  fs::create_symlink(held.SlavePath(), dev / "ttyV3");
  HolderProcess holder(HolderProcess::OpenOnly, held.SlavePath());
  ASSERT_TRUE(holder.Holding());
  fs::create_symlink(locked.SlavePath(), dev / "ttyV4");
  HolderProcess alive(HolderProcess::Nothing);
  WriteLockFile(locks / LockFileName(locked.SlavePath()), alive.Pid(), false);

  TStringList list;
  ListComPorts(&list, PortDiscoveryIn(SystemWith("", dev.Path(), locks)));
  const std::vector<TByteString> expected = {dev / "ttyUSB0", dev / "gps0",   dev / "ttyV0",
                                             dev / "ttyV2",   dev / "ttyV10", dev / "virtual0"};
  EXPECT_EQ(list.Items, expected);
}

}  // namespace
