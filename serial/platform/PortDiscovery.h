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
  // Makes the unopened device each candidate is tried with.
  TSerialDeviceFactory OpenDevice;
  // Whether a device's OpenError means the user lacks the permission to use it; unset: never.
  std::function<bool(int OpenError)> LacksPermission = {};
};

// Appends every candidate that opens now, in the candidates' order; Strings null: does nothing.
// Denied, when given, receives the candidates skipped for lack of permission, in the same order.
void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery,
                  std::vector<TByteString>* Denied = nullptr);

// The platform's serial device names and devices. On POSIX systems the names are the serial
// families' nodes in DeviceDirectory, family by family and by port number within a family.
TPortDiscovery PlatformPortDiscovery(const std::string& DeviceDirectory = "/dev");
