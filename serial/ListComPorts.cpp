/*
 * Fills Strings with the ports a discovery offers, each with its description. A port in
 * ListedBefore skips the probe and is kept while PresentWithoutOpening finds it. Any other port is
 * added only when the probe returns 0. Ports refused for lack of permission go to Denied, when
 * given.
 */
#include <algorithm>

#include "ComPort.h"
#include "platform/PortDiscovery.h"

void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery,
                  std::vector<TByteString>* Denied, const std::vector<TByteString>& ListedBefore) {
  if (Strings == nullptr) {
    return;
  }
  const std::vector<TPortCandidate> candidates = Discovery.Candidates();
  // One probe is started for the whole listing and serves every candidate.
  const TPortProbe probe = Discovery.StartProbing();
  for (const TPortCandidate& candidate : candidates) {
    if (Discovery.PresentWithoutOpening &&
        std::find(ListedBefore.begin(), ListedBefore.end(), candidate.Name) != ListedBefore.end()) {
      if (Discovery.PresentWithoutOpening(candidate.Name)) {
        Strings->AddDescribed(candidate.Name, candidate.Description);
      }
      continue;
    }
    // A port held by anyone, this program included, is not offered.
    const int error = probe(candidate.Name);
    if (error == 0) {
      Strings->AddDescribed(candidate.Name, candidate.Description);
    } else if (Denied != nullptr && Discovery.LacksPermission && Discovery.LacksPermission(error)) {
      Denied->push_back(candidate.Name);
    }
  }
}

void ListComPorts(TStrings* Strings) {
  ListComPorts(Strings, PlatformPortDiscovery());
}
