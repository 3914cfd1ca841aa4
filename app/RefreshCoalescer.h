// Bursts of changes to the machine's serial ports into few refreshes of the port list: one
// adapter makes several nodes and links, udev changes their group just after. The first change
// is refreshed at once, later ones at most once per interval, and the last change is always
// followed by a refresh. While nothing changes there is nothing to wait for, so no timer runs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

class TRefreshCoalescer {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr TClock::duration kInterval = std::chrono::milliseconds(250);

  // Refresh refreshes the list; StartTimer has the window call Due once Wait has passed (a
  // single shot: the coalescer never asks for a second before the first has run out).
  TRefreshCoalescer(std::function<void()> Refresh,
                    std::function<void(TClock::duration Wait)> StartTimer);

  // A change seen at Now.
  void Changed(TClock::time_point Now);
  // The timer ran out, or the user asked for a refresh: it runs now.
  void Due(TClock::time_point Now);

 private:
  std::function<void()> FRefresh;
  std::function<void(TClock::duration)> FStartTimer;
  std::optional<TClock::time_point> FLastRefresh;
  bool FTimerRunning = false;
};
