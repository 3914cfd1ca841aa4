// Bursts of changes to the machine's serial ports into few refreshes of the port list: one
// adapter makes several nodes and links, udev changes their group just after. The first change
// is refreshed at once, later ones at most once per interval, and the last change is always
// followed by a refresh. While nothing changes there is nothing to wait for, so no timer runs.
#pragma once

#include <chrono>
#include <optional>

class TRefreshCoalescer {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr TClock::duration kInterval = std::chrono::milliseconds(250);

  // A change seen at Now: how long to wait before the refresh that covers it (zero: refresh
  // now), or nothing when a refresh is already due after it.
  std::optional<TClock::duration> Changed(TClock::time_point Now);
  // The refresh runs now, at once or when the wait ran out.
  void Refreshed(TClock::time_point Now);

 private:
  std::optional<TClock::time_point> FLastRefresh;
  bool FRefreshDue = false;
};
