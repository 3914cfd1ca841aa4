// Finding the serial ports that can be opened: where the names to try come from and what tries
// them, so that tests bring their own candidates and never touch the machine's ports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ComPort.h"

struct TPortDiscovery {
  // The device names to try, in the order they are to be listed.
  std::function<std::vector<TByteString>()> Candidates;
  // Tries one candidate with a real exclusive open and close: 0 when it opened, else the
  // system's error code.
  std::function<int(const TByteString& Name)> TryOpen;
  // Whether an open's error means the user lacks the permission to use the device; unset: never.
  std::function<bool(int OpenError)> LacksPermission = {};
};

// Appends every candidate that opens now, in the candidates' order; Strings null: does nothing.
// Denied, when given, receives the candidates skipped for lack of permission, in the same order.
void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery,
                  std::vector<TByteString>* Denied = nullptr);

// The platform's serial port names, tried the way the platform's own discovery tries them.
TPortDiscovery PlatformPortDiscovery();
// The platform's probe on its own, for candidates that come from elsewhere.
int PlatformTryOpen(const TByteString& Name);
