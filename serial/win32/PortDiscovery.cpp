// Serial port candidates on Windows: the COM port names, as many as the platform family has.
#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <map>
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

std::string Utf8OfWide(const wchar_t* Text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  return utf8;
}

// The port number of a device's "PortName" ("COM3"), or 0 where it names no COM port.
int PortNumberOfName(const wchar_t* Name) {
  if (_wcsnicmp(Name, L"COM", 3) != 0 || Name[3] == L'\0') {
    return 0;
  }
  int number = 0;
  for (const wchar_t* digit = Name + 3; *digit != L'\0'; ++digit) {
    if (*digit < L'0' || *digit > L'9' || number > 256) {
      return 0;
    }
    number = number * 10 + (*digit - L'0');
  }
  return number;
}

// What the Device Manager calls each present COM port ("USB Serial Port (COM3)"), by number.
std::map<int, std::string> FriendlyNames() {
  std::map<int, std::string> names;
  const HDEVINFO devices =
      SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) {
    return names;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    const HKEY key =
        SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
      continue;
    }
    wchar_t portName[16] = {};
    DWORD size = sizeof portName - sizeof(wchar_t);
    DWORD type = 0;
    const bool named =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(key);
    wchar_t friendly[256] = {};
    if (named && SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                   reinterpret_cast<BYTE*>(friendly),
                                                   sizeof friendly - sizeof(wchar_t), nullptr)) {
      if (const int number = PortNumberOfName(portName); number > 0) {
        names[number] = Utf8OfWide(friendly);
      }
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
  return names;
}

std::vector<TPortCandidate> ComPorts() {
  std::vector<TPortCandidate> ports;
  const int count = PortNumbersToTry();
  std::map<int, std::string> friendlyNames = FriendlyNames();
  for (int number = 1; number <= count; ++number) {
    // Only COM1..COM9 are reserved names; from 10 on the device namespace must be named.
    ports.push_back({(number <= 9 ? "COM" : "\\\\.\\COM") + std::to_string(number),
                     std::move(friendlyNames[number])});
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

// Whether the system names the port's device now, found without opening it: a USB adapter's
// name goes when it is pulled.
bool NamedNow(const TByteString& Name) {
  const std::string device = Name.starts_with("\\\\.\\") ? Name.substr(4) : Name;
  char target[MAX_PATH];
  return QueryDosDeviceA(device.c_str(), target, sizeof target) != 0 ||
         GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

TPortProbe PlatformProbe() {
  return TryOpen;
}

// Windows has no permission test: access denied on a COM port means another program holds it.
// A probe opens the port, which raises DTR and RTS: a listing keeps what it listed before.
TPortDiscovery PlatformPortDiscovery() {
  TPortDiscovery discovery{ComPorts, PlatformProbe};
  discovery.PresentWithoutOpening = NamedNow;
  return discovery;
}
