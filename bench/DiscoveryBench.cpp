// discovery-bench: ListComPorts over a scratch sysfs of 64 USB serial adapters, once with their
// nodes linked to live pty slaves (all open, all listed) and once linked to nothing (all
// absent), while a desktop's worth of processes keep descriptors open for the /proc look to go
// through. Only scratch trees and the machine's /proc are ever looked at, never its own sysfs,
// /dev or lock directories.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ComPort.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "linux/PortDiscovery.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCandidates = 64;
constexpr int kRepeats = 21;
constexpr double kTargetMilliseconds = 20;
// Processes started to make the count a desktop's (some 300 in all), each with the descriptors
// a small desktop program keeps: /dev/null and a pty or two, pipes and sockets.
constexpr int kProcessesWanted = 300;
constexpr int kDevDescriptors = 3;
constexpr int kPipes = 12;

// Idle processes holding descriptors until destroyed.
class TCrowd {
 public:
  explicit TCrowd(int Count) {
    int release[2];
    if (pipe(release) != 0) {
      Fail("pipe failed");
    }
    for (int i = 0; i < Count; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        // Only its own descriptors, not the benchmark's ptys.
        dup2(release[0], 3);
        close_range(4, ~0U, 0);
        release[0] = 3;
        for (int n = 0; n < kDevDescriptors; ++n) {
          open("/dev/null", O_RDONLY);
        }
        for (int n = 0; n < kPipes; ++n) {
          int ends[2];
          (void)!pipe(ends);
        }
        char ignored;
        while (read(release[0], &ignored, 1) > 0) {
        }
        _exit(0);
      }
      FChildren.push_back(child);
    }
    close(release[0]);
    FRelease = release[1];
  }
  ~TCrowd() {
    close(FRelease);
    for (const pid_t child : FChildren) {
      waitpid(child, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> FChildren;
  int FRelease = -1;
};

int Processes() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    count += name.find_first_not_of("0123456789") == std::string::npos ? 1 : 0;
  }
  return count;
}

size_t Descriptors() {
  size_t count = 0;
  for (const auto& process : fs::directory_iterator("/proc")) {
    std::error_code error;
    for (fs::directory_iterator fd(process.path() / "fd", error), end; !error && fd != end;
         fd.increment(error)) {
      ++count;
    }
  }
  return count;
}

// A sysfs with 64 FTDI adapters, ttyUSB0 to ttyUSB63, each on a USB device of its own.
void MakeSysfs(const std::string& Root) {
  for (int n = 0; n < kCandidates; ++n) {
    const std::string usb = Root + "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(n);
    const std::string port = usb + "/1-" + std::to_string(n) + ":1.0/ttyUSB" + std::to_string(n);
    const std::string tty = Root + "/class/tty/ttyUSB" + std::to_string(n);
    fs::create_directories(port);
    fs::create_directories(tty);
    fs::create_directory_symlink(port, tty + "/device");
    std::ofstream(usb + "/idVendor") << "0403\n";
    std::ofstream(usb + "/product") << "FT232R USB UART\n";
    std::ofstream(usb + "/manufacturer") << "FTDI\n";
    std::ofstream(usb + "/serial") << "A50285" << n << "\n";
  }
}

double Milliseconds(TClock::time_point Start) {
  return SecondsSince(Start) * 1e3;
}

// Median milliseconds of one ListComPorts, which must list Expected ports.
double TimeListing(const TLinuxSystem& System, size_t Expected) {
  const TPortDiscovery discovery = PortDiscoveryIn(System);
  std::vector<double> milliseconds;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    TStringList list;
    const auto start = TClock::now();
    ListComPorts(&list, discovery);
    milliseconds.push_back(Milliseconds(start));
    if (list.Items.size() != Expected) {
      Fail("ListComPorts listed " + std::to_string(list.Items.size()) + " ports, not " +
           std::to_string(Expected));
    }
  }
  return Median(milliseconds);
}

// What one discovery costs with the processes /proc shows at the moment.
struct TDiscoveryFigures {
  int Processes;
  size_t Descriptors;
  double AllOpen;
  double AllAbsent;
  double ProcLook;
};

TDiscoveryFigures Measure(TLinuxSystem System, const std::string& Present,
                          const std::string& Absent) {
  TDiscoveryFigures figures{Processes(), Descriptors(), 0, 0, 0};
  System.DeviceDirectory = Present;
  figures.AllOpen = TimeListing(System, kCandidates);
  System.DeviceDirectory = Absent;
  figures.AllAbsent = TimeListing(System, 0);
  std::vector<double> looks;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    const auto start = TClock::now();
    DevicesOpenIn(System.ProcRoot);
    looks.push_back(Milliseconds(start));
  }
  figures.ProcLook = Median(looks);
  return figures;
}

void PrintFigures(const TDiscoveryFigures& Figures, const std::string& Processes) {
  const std::string crowd = std::to_string(Figures.Processes) + " processes, " +
                            std::to_string(Figures.Descriptors) + " descriptors";
  const std::string target = "< " + Fixed(kTargetMilliseconds, 0) + " ms";
  PrintRow({.Figure = "ListComPorts, 64 USB adapters, all open, " + Processes + " (ms)",
            .Value = Fixed(Figures.AllOpen, 3),
            .Target = target,
            .Met = Verdict(Figures.AllOpen < kTargetMilliseconds),
            .Notes = crowd + "; the /proc look alone " + Fixed(Figures.ProcLook, 3) + " ms"});
  PrintRow({.Figure = "ListComPorts, 64 USB adapters, all absent, " + Processes + " (ms)",
            .Value = Fixed(Figures.AllAbsent, 3),
            .Target = target,
            .Met = Verdict(Figures.AllAbsent < kTargetMilliseconds),
            .Notes = Fixed(Figures.AllAbsent * 1e3 / kCandidates, 1) + " us per candidate"});
}

}  // namespace

int main() {
  TempDirectory sysfs;
  TempDirectory present;
  TempDirectory absent;
  TempDirectory locks;
  MakeSysfs(sysfs.Path());
  std::vector<std::unique_ptr<PtyPair>> links;
  for (int n = 0; n < kCandidates; ++n) {
    links.push_back(std::make_unique<PtyPair>());
    const std::string name = "/ttyUSB" + std::to_string(n);
    fs::create_symlink(links.back()->SlavePath(), present.Path() + name);
    fs::create_symlink(absent.Path() + "/gone" + std::to_string(n), absent.Path() + name);
  }
  TLinuxSystem system;
  system.SysRoot = sysfs.Path();
  system.LockDirectories = {locks.Path()};

  const TDiscoveryFigures machine = Measure(system, present.Path(), absent.Path());
  TDiscoveryFigures desktop{};
  {
    const TCrowd crowd(std::max(0, kProcessesWanted - machine.Processes));
    desktop = Measure(system, present.Path(), absent.Path());
  }
  PrintFigures(machine, "this machine's processes");
  PrintFigures(desktop, "a desktop's processes");
  return 0;
}
