// Serial port candidates on Linux: the ttys that sysfs shows with a device behind them and those
// of the known serial families, or where there is no sysfs, the device nodes of those families.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/PortDiscovery_linux.h"
#include "platform/SerialDevice_linux.h"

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
  for (std::string& name : names) {
    std::string description = inSysfs ? UsbDescription(ttyClass / name / "device") : "";
    // sysfs writes a "/" in a device's name as "!".
    std::replace(name.begin(), name.end(), '!', '/');
    candidates.push_back({System.DeviceDirectory + "/" + name, std::move(description)});
  }
  return candidates;
}

}  // namespace

TPortDiscovery PortDiscoveryIn(const TLinuxSystem& System) {
  return {[System] { return CandidatesIn(System); },
          [System] {
            // One look at every process's open files serves all the probes of a listing.
            return TPortProbe(
                [System, openDevices = DevicesOpenIn(System.ProcRoot)](const TByteString& Name) {
                  return ProbeOpen(Name, System, openDevices);
                });
          },
          // Serial nodes belong to a group (dialout on Debian) the user may not be in.
          [](int OpenError) { return OpenError == EACCES || OpenError == EPERM; }};
}

TPortDiscovery PlatformPortDiscovery() {
  return PortDiscoveryIn({});
}

TPortProbe PlatformProbe() {
  return PlatformPortDiscovery().StartProbing();
}
