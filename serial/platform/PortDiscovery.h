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
  // Tries one candidate with a real exclusive open and close; true when it opened.
  std::function<bool(const TByteString& Name)> CanOpen;
};

// Appends every candidate that opens now, in the candidates' order; Strings null: does nothing.
void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery);

// The platform's serial port names, tried the way the platform's own discovery tries them.
TPortDiscovery PlatformPortDiscovery();
// The platform's probe on its own, for candidates that come from elsewhere.
bool PlatformCanOpen(const TByteString& Name);
