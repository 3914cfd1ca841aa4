// Finding the serial ports that can be opened: where the names to try come from and what tries
// them, so that tests bring their own candidates and never touch the machine's ports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ComTypes.h"

struct TPortCandidate {
  TByteString Name;
  // What the system tells of the device, as UTF-8 text (a USB adapter's product, maker and
  // serial number); empty where it tells nothing.
  std::string Description;

  bool operator==(const TPortCandidate&) const = default;
};

// Whether one candidate can be opened exclusively now: 0 when it can, else the system's error
// code. Windows tries a real open and close; Linux decides without opening, as an open of a tty
// there raises DTR and RTS.
using TPortProbe = std::function<int(const TByteString& Name)>;

struct TPortDiscovery {
  // The ports to try, in the order they are to be listed.
  std::function<std::vector<TPortCandidate>()> Candidates;
  // The probe for one listing: what its probes share is gathered once, when it is made.
  std::function<TPortProbe()> StartProbing;
  // Whether an open's error means the user lacks the permission to use the device; unset: never.
  std::function<bool(int OpenError)> LacksPermission = {};
  // Set where a probe opens the port (Windows, where an open raises DTR and RTS, which resets
  // many boards): whether a port is still there, found without opening it. A listing that is
  // told the ports listed before keeps those still there and probes only the others.
  std::function<bool(const TByteString& Name)> PresentWithoutOpening = {};
  // Where an entry that comes, goes or changes may mean a port came, went or was let go, for a
  // window to watch; empty where the system tells its windows itself (Windows).
  std::vector<std::string> WatchedDirectories = {};
};

// Appends every candidate that opens now, in the candidates' order, with its description;
// Strings null: does nothing. Denied, when given, receives the candidates skipped for lack of
// permission, in the same order. ListedBefore: what the last listing appended, which a
// discovery whose probe opens ports does not probe again (see PresentWithoutOpening).
void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery,
                  std::vector<TByteString>* Denied = nullptr,
                  const std::vector<TByteString>& ListedBefore = {});

// The platform's serial ports, tried the way the platform's own discovery tries them.
TPortDiscovery PlatformPortDiscovery();
// The platform's probe on its own, for candidates that come from elsewhere.
TPortProbe PlatformProbe();
