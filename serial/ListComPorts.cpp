#include "ComPort.h"
#include "platform/PortDiscovery.h"

void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery,
                  std::vector<TByteString>* Denied) {
  if (Strings == nullptr) {
    return;
  }
  for (const TByteString& Name : Discovery.Candidates()) {
    // A real exclusive open: a port held by anyone, this program included, is not offered.
    const int error = Discovery.TryOpen(Name);
    if (error == 0) {
      Strings->Add(Name);
    } else if (Denied != nullptr && Discovery.LacksPermission && Discovery.LacksPermission(error)) {
      Denied->push_back(Name);
    }
  }
}

void ListComPorts(TStrings* Strings) {
  ListComPorts(Strings, PlatformPortDiscovery());
}
