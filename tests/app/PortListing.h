// A port discovery for tests: lists exactly the given ports, each as openable, so that the open
// itself decides.
#pragma once

#include <vector>

#include "platform/PortDiscovery.h"

inline TPortDiscovery Listing(std::vector<TByteString> Ports) {
  std::vector<TPortCandidate> candidates;
  for (TByteString& port : Ports) {
    candidates.push_back({std::move(port), {}});
  }
  return {[candidates] { return candidates; },
          [] { return TPortProbe([](const TByteString&) { return 0; }); }};
}
