// Serial port candidates on Linux: the ttys that sysfs shows with a device behind them and those
// of the known serial families, or where there is no sysfs, the device nodes of those families;
// then the links in the device directory to them or to pseudo-terminals. Each is tried without
// opening it.
#include <linux/major.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "linux/PortDiscovery.h"

namespace fs = std::filesystem;

namespace {

// Name prefixes of serial UART and adapter devices, in the order they are listed.
constexpr std::array<std::string_view, 20> kSerialFamilies = {
    "ttyS",      // 8250/16550 UARTs of PCs and many boards
    "ttyUSB",    // USB serial adapters
    "ttyACM",    // USB CDC-ACM devices
    "ttyAMA",    // ARM PrimeCell UARTs
    "ttyXRUSB",  // Exar USB UARTs
    "rfcomm",    // Bluetooth serial links
    "ttySAC",    // Samsung SoCs
    "ttyO",      // TI OMAP
    "ttymxc",    // NXP i.MX
    "ttyLP",     // NXP LPUART
    "ttyHS",     // Qualcomm high-speed UARTs
    "ttyMSM",    // Qualcomm
    "ttyTHS",    // NVIDIA Tegra high-speed UARTs
    "ttyPS",     // Xilinx Zynq
    "ttyUL",     // Xilinx UART Lite
    "ttyAML",    // Amlogic
    "ttySTM",    // STM32
    "ttyMFD",    // Intel Medfield
    "ttySC",     // SC16IS7xx and Renesas SCI
    "ttyMAX",    // MAX310x
};

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// The index of Name's family, or kSerialFamilies.size() when it has none. A family's name is
// its prefix followed by decimal digits and nothing else, which keeps "ttySAC0" out of "ttyS".
size_t FamilyOf(std::string_view Name) {
  for (size_t family = 0; family < kSerialFamilies.size(); ++family) {
    const std::string_view prefix = kSerialFamilies[family];
    const std::string_view number = Name.substr(std::min(prefix.size(), Name.size()));
    if (Name.starts_with(prefix) && !number.empty() &&
        std::all_of(number.begin(), number.end(), IsDigit)) {
      return family;
    }
  }
  return kSerialFamilies.size();
}

// Piece by piece, runs of digits by their value: ttyUSB2 before ttyUSB10, ttyGS2 before ttyGS10.
bool NumbersAsNumbersLess(std::string_view A, std::string_view B) {
  size_t a = 0;
  size_t b = 0;
  while (a < A.size() && b < B.size()) {
    if (!IsDigit(A[a]) || !IsDigit(B[b])) {
      if (A[a] != B[b]) {
        return static_cast<unsigned char>(A[a]) < static_cast<unsigned char>(B[b]);
      }
      ++a;
      ++b;
      continue;
    }
    const auto digits = [](std::string_view Text, size_t& At) {
      while (At < Text.size() && Text[At] == '0') {
        ++At;
      }
      const size_t start = At;
      while (At < Text.size() && IsDigit(Text[At])) {
        ++At;
      }
      return Text.substr(start, At - start);
    };
    const std::string_view numberA = digits(A, a);
    const std::string_view numberB = digits(B, b);
    if (numberA.size() != numberB.size()) {
      return numberA.size() < numberB.size();
    }
    if (numberA != numberB) {
      return numberA < numberB;
    }
  }
  return a == A.size() && b < B.size();
}

// Directory order means nothing: the known families first, in their order, then the rest.
bool ListedBefore(const std::string& A, const std::string& B) {
  const size_t familyA = FamilyOf(A);
  const size_t familyB = FamilyOf(B);
  if (familyA != familyB) {
    return familyA < familyB;
  }
  if (NumbersAsNumbersLess(A, B)) {
    return true;
  }
  if (NumbersAsNumbersLess(B, A)) {
    return false;
  }
  return A < B;  // ttyS01 and ttyS1
}

std::string FirstLine(const fs::path& File) {
  std::ifstream in(File);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') {
    line.pop_back();
  }
  return line;
}

// A USB adapter's product, maker and serial number; empty for any other kind of device. The
// tty's device is the USB interface (CDC-ACM) or a port below it (usb-serial), so the USB device
// is one or two levels above it.
std::string UsbDescription(const fs::path& DeviceLink) {
  for (const fs::path& usb : {DeviceLink / "..", DeviceLink / "../.."}) {
    std::error_code error;
    if (!fs::exists(usb / "idVendor", error)) {
      continue;
    }
    std::string description;
    for (const char* attribute : {"product", "manufacturer", "serial"}) {
      const std::string value = FirstLine(usb / attribute);
      if (!value.empty()) {
        description += (description.empty() ? "" : " — ") + value;
      }
    }
    return description;
  }
  return {};
}

// Where Link leads, followed one step at a time as the kernel does; nothing when a step enters
// ProcRoot (its links name whatever a process has open: /dev/stdin, /dev/fd/0) or the links do
// not end.
std::optional<fs::path> ResolvedOutsideProc(const fs::path& Link, const fs::path& ProcRoot) {
  const fs::path link = fs::absolute(Link);
  std::deque<fs::path> steps(link.begin(), link.end());
  fs::path resolved = "/";  // never a link: each step is followed before the next
  int linksFollowed = 0;
  while (!steps.empty()) {
    const fs::path step = steps.front();
    steps.pop_front();
    if (step == "/") {
      resolved = "/";
      continue;
    }
    if (step.empty() || step == ".") {
      continue;
    }
    if (step == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    const fs::path next = resolved / step;
    if (!ProcRoot.empty() &&
        std::mismatch(ProcRoot.begin(), ProcRoot.end(), next.begin(), next.end()).first ==
            ProcRoot.end()) {
      return std::nullopt;
    }
    std::error_code error;
    if (!fs::is_symlink(next, error)) {
      resolved = next;
      continue;
    }
    const fs::path target = fs::read_symlink(next, error);
    if (error || ++linksFollowed > 40) {
      return std::nullopt;
    }
    steps.insert(steps.begin(), target.begin(), target.end());
  }
  return resolved;
}

bool IsPtySlave(const std::string& Path, const struct stat& Status) {
  const unsigned major = ::major(Status.st_rdev);
  return major >= UNIX98_PTY_SLAVE_MAJOR &&
         major < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT && OnDevpts(Path);
}

// Virtual serial ports: links directly in the device directory (as socat's pty,link= and
// remote-serial bridges make them) that lead to a pseudo-terminal slave or to one of Devices,
// sorted as the devices are. A link named as a device is that device.
std::vector<std::string> LinksToTerminals(const TLinuxSystem& System,
                                          const std::vector<std::string>& Devices) {
  std::set<dev_t> devices;
  for (const std::string& name : Devices) {
    struct stat status;
    if (stat((System.DeviceDirectory + "/" + name).c_str(), &status) == 0 &&
        S_ISCHR(status.st_mode)) {
      devices.insert(status.st_rdev);
    }
  }
  std::vector<std::string> links;
  std::error_code error;
  for (fs::directory_iterator entry(System.DeviceDirectory, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code notALink;
    std::string name = entry->path().filename().string();
    if (!entry->is_symlink(notALink) ||
        std::find(Devices.begin(), Devices.end(), name) != Devices.end()) {
      continue;
    }
    const std::optional<fs::path> target = ResolvedOutsideProc(entry->path(), System.ProcRoot);
    struct stat status;
    if (target && stat(target->c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
        (IsPtySlave(*target, status) || devices.contains(status.st_rdev))) {
      links.push_back(std::move(name));
    }
  }
  std::sort(links.begin(), links.end(), ListedBefore);
  return links;
}

std::vector<TPortCandidate> CandidatesIn(const TLinuxSystem& System) {
  std::error_code error;
  const fs::path ttyClass = fs::path(System.SysRoot) / "class" / "tty";
  const bool inSysfs = !System.SysRoot.empty() && fs::is_directory(ttyClass, error);
  std::vector<std::string> names;
  for (fs::directory_iterator entry(inSysfs ? ttyClass : fs::path(System.DeviceDirectory), error),
       end;
       !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    // A known family's name tells a serial device (a Bluetooth link has no device in sysfs
    // until it connects, which it does when opened); in sysfs, so does a device behind a tty.
    // Virtual consoles and pseudo-terminals have none.
    std::error_code missing;
    if (FamilyOf(name) < kSerialFamilies.size() ||
        (inSysfs && fs::exists(entry->path() / "device", missing))) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end(), ListedBefore);

  std::vector<TPortCandidate> candidates;
  std::vector<std::string> devices;
  for (const std::string& name : names) {
    std::string description = inSysfs ? UsbDescription(ttyClass / name / "device") : "";
    // sysfs writes a "/" in a device's name as "!".
    std::string device = name;
    std::replace(device.begin(), device.end(), '!', '/');
    candidates.push_back({System.DeviceDirectory + "/" + device, std::move(description)});
    devices.push_back(std::move(device));
  }
  for (const std::string& link : LinksToTerminals(System, devices)) {
    candidates.push_back({System.DeviceDirectory + "/" + link, {}});
  }
  return candidates;
}

// Whether sysfs shows a device behind the character device Device: a UART port with no chip
// behind it (most of ttyS0 to ttyS31) has type 0 (PORT_UNKNOWN). Other ttys have no type.
bool DeviceBehind(const TLinuxSystem& System, dev_t Device) {
  if (System.SysRoot.empty()) {
    return true;
  }
  std::ifstream type(System.SysRoot + "/dev/char/" + std::to_string(::major(Device)) + ":" +
                     std::to_string(::minor(Device)) + "/type");
  int number = -1;
  return !(type >> number) || number != 0;
}

// Whether Name can be opened now (0), else the error its open would give, found without opening
// it: an open of a tty raises DTR and RTS at once, which resets boards that reset on DTR and
// keys transmitters. A port with no device behind it is not one, whoever may use it.
int ProbeWithoutOpening(const std::string& Name, const TLinuxSystem& System,
                        const THolders& Holders) {
  struct stat status;
  if (stat(Name.c_str(), &status) != 0) {
    return errno;
  }
  if (!S_ISCHR(status.st_mode)) {
    return ENOTTY;
  }
  if (!DeviceBehind(System, status.st_rdev)) {
    return ENODEV;
  }
  struct statvfs mount;
  if (statvfs(Name.c_str(), &mount) == 0 && (mount.f_flag & ST_NODEV)) {
    return EACCES;  // as the open would say
  }
  return HolderError(Name, System.LockDirectories, Holders);
}

}  // namespace

TPortDiscovery PortDiscoveryIn(const TLinuxSystem& System) {
  TPortDiscovery discovery{
      [System] { return CandidatesIn(System); },
      [System] {
        // One look at what every process holds serves all the probes of a listing.
        return TPortProbe([System, holders = HoldersIn(System.ProcRoot)](const TByteString& Name) {
          return ProbeWithoutOpening(Name, System, holders);
        });
      },
      // Serial nodes belong to a group (dialout on Debian) the user may not be in.
      [](int OpenError) { return OpenError == EACCES || OpenError == EPERM; }};
  // A lock file that goes lets a port be listed again. A holder that only had the port open
  // and closes it is not seen: a watch of every close in the device directory would wake for
  // each use of /dev/null.
  discovery.WatchedDirectories = System.LockDirectories;
  discovery.WatchedDirectories.insert(discovery.WatchedDirectories.begin(), System.DeviceDirectory);
  return discovery;
}

TPortDiscovery PlatformPortDiscovery() {
  return PortDiscoveryIn({});
}

TPortProbe PlatformProbe() {
  return PlatformPortDiscovery().StartProbing();
}
