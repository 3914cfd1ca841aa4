#include <memory>

#include "ComPort.h"
#include "platform/PortDiscovery.h"
#include "platform/SerialDevice.h"

void ListComPorts(TStrings* Strings, const TPortDiscovery& Discovery,
                  std::vector<TByteString>* Denied) {
  if (Strings == nullptr) {
    return;
  }
  for (const TByteString& Name : Discovery.Candidates()) {
    // A real exclusive open: a port held by anyone, this program included, is not offered.
    std::unique_ptr<TSerialDevice> device = Discovery.OpenDevice();
    if (device->Open(Name)) {
      device->Close();
      Strings->Add(Name);
    } else if (Denied != nullptr && Discovery.LacksPermission &&
               Discovery.LacksPermission(device->OpenError())) {
      Denied->push_back(Name);
    }
  }
}

void ListComPorts(TStrings* Strings) {
  ListComPorts(Strings, PlatformPortDiscovery());
}
