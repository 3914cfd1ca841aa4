/*
 * Turns each change into a refresh now or one timer for the rest of the interval; Due clears the
 * flag so a later change can start another.
 */
#include "RefreshCoalescer.h"

#include <utility>

TRefreshCoalescer::TRefreshCoalescer(std::function<void()> Refresh,
                                     std::function<void(TClock::duration Wait)> StartTimer)
    : FRefresh(std::move(Refresh)), FStartTimer(std::move(StartTimer)) {}

void TRefreshCoalescer::Changed(TClock::time_point Now) {
  if (FTimerRunning) {
    return;  // its refresh comes after this change
  }
  if (!FLastRefresh || Now - *FLastRefresh >= kInterval) {
    Due(Now);
    return;
  }
  FTimerRunning = true;
  // Last refresh at 0 ms, change at 100 ms: the timer waits 150 ms.
  FStartTimer(*FLastRefresh + kInterval - Now);
}

void TRefreshCoalescer::Due(TClock::time_point Now) {
  FLastRefresh = Now;
  FTimerRunning = false;
  FRefresh();
}
