// Discovery on Linux looks for device nodes in a directory; tests point it at one of their own.
#pragma once

#include <string>

#include "platform/PortDiscovery.h"

// The serial families' nodes in DeviceDirectory, family by family and by port number within a
// family, each tried with the Linux device's exclusive open.
TPortDiscovery PortDiscoveryIn(const std::string& DeviceDirectory);
