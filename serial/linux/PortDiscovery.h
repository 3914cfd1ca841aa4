// Discovery on Linux reads sysfs and tries device nodes; tests point it at trees of their own.
#pragma once

#include "platform/PortDiscovery.h"
#include "linux/PortHolders.h"

// Every tty in System's sysfs that has a device behind it or a known serial family's name, as
// its node in the device directory; where sysfs has no tty class, the nodes of the known
// families found there by name. The known families come first, in a fixed order, then the
// rest; port numbers compare as numbers. After them, by name, the links directly in the device
// directory to one of them or to a pseudo-terminal slave, not through /proc. Each is tried
// without opening it: the Linux device's checks, and whether a device is behind the node.
TPortDiscovery PortDiscoveryIn(const TLinuxSystem& System);
