#include "ComPort.h"
#include "platform/PortDiscovery.h"

void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery) {
  if (Strings == nullptr) {
    return;
  }
  for (const TByteString& Name : Discovery.Candidates()) {
    // A real exclusive open: a port held by anyone, this program included, is not offered.
    if (Discovery.CanOpen(Name)) {
      Strings->Add(Name);
    }
  }
}

void ListComPorts(TStrings* Strings) {
  ListComPorts(Strings, PlatformPortDiscovery());
}
