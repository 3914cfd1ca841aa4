// Serial port candidates on Linux: the device nodes of the known serial families.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

#include "platform/PortDiscovery_linux.h"
#include "platform/SerialDevice.h"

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

struct TCandidate {
  size_t Family;
  unsigned long long Number;
  std::string Name;
};

// A serial name is a family prefix followed by decimal digits and nothing else, which keeps
// "ttySAC0" out of "ttyS" and "ttyUSBx" out of everything.
std::optional<TCandidate> SerialCandidate(const std::string& Name) {
  for (size_t family = 0; family < kSerialFamilies.size(); ++family) {
    const std::string_view prefix = kSerialFamilies[family];
    if (!Name.starts_with(prefix)) {
      continue;
    }
    const char* digits = Name.data() + prefix.size();
    const char* end = Name.data() + Name.size();
    unsigned long long number = 0;
    const auto [stop, error] = std::from_chars(digits, end, number);
    if (error == std::errc() && stop == end) {
      return TCandidate{family, number, Name};
    }
  }
  return std::nullopt;
}

std::vector<TByteString> SerialCandidatesIn(const std::string& Directory) {
  std::vector<TCandidate> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(Directory, error), end; !error && entry != end;
       entry.increment(error)) {
    if (auto candidate = SerialCandidate(entry->path().filename().string())) {
      found.push_back(std::move(*candidate));
    }
  }
  // Directory order means nothing; port numbers compare as numbers (ttyUSB2 before ttyUSB10).
  std::sort(found.begin(), found.end(), [](const TCandidate& A, const TCandidate& B) {
    return std::tie(A.Family, A.Number, A.Name) < std::tie(B.Family, B.Number, B.Name);
  });
  std::vector<TByteString> names;
  for (const TCandidate& candidate : found) {
    names.push_back(Directory + "/" + candidate.Name);
  }
  return names;
}

}  // namespace

int PlatformTryOpen(const TByteString& Name) {
  // The device's own open, so that a port listed here is one Open will accept.
  const std::unique_ptr<TSerialDevice> device = CreatePlatformSerialDevice();
  if (!device->Open(Name)) {
    return device->OpenError();
  }
  device->Close();
  return 0;
}

TPortDiscovery PortDiscoveryIn(const std::string& DeviceDirectory) {
  return {[DeviceDirectory] { return SerialCandidatesIn(DeviceDirectory); }, PlatformTryOpen,
          // Serial nodes belong to a group (dialout on Debian) the user may not be in.
          [](int OpenError) { return OpenError == EACCES || OpenError == EPERM; }};
}

TPortDiscovery PlatformPortDiscovery() {
  return PortDiscoveryIn("/dev");
}
