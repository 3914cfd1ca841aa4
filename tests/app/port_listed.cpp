// port-listed PATH: exits 0 when the panel's discovery would list PATH now, 1 when it would not
// (absent, or held exclusively by someone), so scripts can tell whether a port was let go.
#include <cstdio>
#include <vector>

#include "ComPort.h"
#include "platform/PortDiscovery.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: port-listed PATH\n", stderr);
    return 2;
  }
  const std::vector<TPortCandidate> candidates = {{argv[1], {}}};
  TStringList listed;
  ListComPorts(&listed, {[&] { return candidates; }, PlatformProbe});
  return listed.Items.empty() ? 1 : 0;
}
