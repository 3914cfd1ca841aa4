// Ports named on the command line (--port), for a port the listing cannot find, such as a
// counter at a remote station: listed first, in the order given and as typed, and never probed
// (a network port has no lock file or holder to look for; Open says what is wrong with it).
#pragma once

#include <vector>

#include "platform/PortDiscovery.h"

TPortDiscovery WithNamedPorts(TPortDiscovery Discovery, std::vector<TByteString> Names);
