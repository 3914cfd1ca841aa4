// discovery-bench: ListComPorts over a directory of 64 candidates, once as links to live pty
// slaves (all open, all listed) and once as links to nothing (all absent). Only that directory
// is ever looked at, never the machine's own /dev.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ComPort.h"
#include "platform/PortDiscovery_linux.h"

namespace {

constexpr int kCandidates = 64;
constexpr int kRepeats = 21;

// Median milliseconds of one ListComPorts over Directory, which must list Expected ports.
double TimeListing(const std::string& Directory, size_t Expected) {
  const TPortDiscovery discovery = PortDiscoveryIn(Directory);
  std::vector<double> milliseconds;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    TStringList list;
    const auto start = TClock::now();
    ListComPorts(&list, discovery);
    milliseconds.push_back(SecondsSince(start) * 1e3);
    if (list.Items.size() != Expected) {
      Fail("ListComPorts listed " + std::to_string(list.Items.size()) + " ports, not " +
           std::to_string(Expected));
    }
  }
  return Median(milliseconds);
}

}  // namespace

int main() {
  std::vector<std::unique_ptr<TPtyLink>> links;
  TScratchDirectory present;
  TScratchDirectory absent;
  for (int n = 0; n < kCandidates; ++n) {
    links.push_back(std::make_unique<TPtyLink>());
    const std::string name = "/ttyUSB" + std::to_string(n);
    std::filesystem::create_symlink(links.back()->SlavePath(), present.Path() + name);
    std::filesystem::create_symlink(absent.Path() + "/gone" + std::to_string(n),
                                    absent.Path() + name);
  }
  const double live = TimeListing(present.Path(), kCandidates);
  const double gone = TimeListing(absent.Path(), 0);
  PrintRow({.Figure = "ListComPorts, 64 pty links (ms)",
            .Value = Fixed(live, 3),
            .Notes = Fixed(live * 1e3 / kCandidates, 1) + " us per port"});
  PrintRow({.Figure = "ListComPorts, 64 absent candidates (ms)",
            .Value = Fixed(gone, 3),
            .Notes = Fixed(gone * 1e3 / kCandidates, 1) + " us per candidate"});
  return 0;
}
