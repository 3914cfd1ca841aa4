// Finding the serial ports that can be opened: where the names to try come from and what tries
// them, so that tests bring their own candidates and never touch the machine's ports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ComPort.h"

struct TPortCandidate {
  TByteString Name;
  // What the system tells of the device, as UTF-8 text (a USB adapter's product, maker and
  // serial number); empty where it tells nothing.
  std::string Description;
};

// Tries one candidate with a real exclusive open and close; true when it opened.
using TPortProbe = std::function<bool(const TByteString& Name)>;

struct TPortDiscovery {
  // The ports to try, in the order they are to be listed.
  std::function<std::vector<TPortCandidate>()> Candidates;
  // The probe for one listing: what its probes share is gathered once, when it is made.
  std::function<TPortProbe()> StartProbing;
};

// Appends every candidate that opens now, in the candidates' order, with its description;
// Strings null: does nothing.
void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery);

// The platform's serial ports, tried the way the platform's own discovery tries them.
TPortDiscovery PlatformPortDiscovery();
// The platform's probe on its own, for candidates that come from elsewhere.
TPortProbe PlatformProbe();
