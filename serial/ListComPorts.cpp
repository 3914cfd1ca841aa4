#include "ComPort.h"
#include "platform/PortDiscovery.h"

void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery) {
  if (Strings == nullptr) {
    return;
  }
  const std::vector<TPortCandidate> candidates = Discovery.Candidates();
  const TPortProbe canOpen = Discovery.StartProbing();
  for (const TPortCandidate& candidate : candidates) {
    // A real exclusive open: a port held by anyone, this program included, is not offered.
    if (canOpen(candidate.Name)) {
      Strings->AddDescribed(candidate.Name, candidate.Description);
    }
  }
}

void ListComPorts(TStrings* Strings) {
  ListComPorts(Strings, PlatformPortDiscovery());
}
