// Serial port candidates on Windows: the COM port names, as many as the platform family has.
#include <windows.h>

#include <string>

#include "platform/PortDiscovery.h"

namespace {

// 9 on the 95/98/Me family; 256 on NT. Win32s and CE know no more than COM1..COM9 by name.
int PortNumbersToTry() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    return 256;
  }
  return 9;
}

std::vector<TPortCandidate> ComPorts() {
  std::vector<TPortCandidate> ports;
  const int count = PortNumbersToTry();
  for (int number = 1; number <= count; ++number) {
    // Only COM1..COM9 are reserved names; from 10 on the device namespace must be named.
    ports.push_back({(number <= 9 ? "COM" : "\\\\.\\COM") + std::to_string(number), {}});
  }
  return ports;
}

// The exclusive open the system's own discovery makes, without flags.
int TryOpen(const TByteString& Name) {
  const HANDLE handle = CreateFileA(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return static_cast<int>(GetLastError());
  }
  CloseHandle(handle);
  return 0;
}

}  // namespace

TPortProbe PlatformProbe() {
  return TryOpen;
}

// Windows tells nothing of the devices behind the names, and has no permission test: access
// denied on a COM port means another program holds it.
TPortDiscovery PlatformPortDiscovery() {
  return {ComPorts, PlatformProbe};
}
