#include "RefreshCoalescer.h"

std::optional<TRefreshCoalescer::TClock::duration> TRefreshCoalescer::Changed(
    TClock::time_point Now) {
  if (FRefreshDue) {
    return std::nullopt;
  }
  FRefreshDue = true;
  if (!FLastRefresh || Now - *FLastRefresh >= kInterval) {
    return TClock::duration::zero();
  }
  return *FLastRefresh + kInterval - Now;
}

void TRefreshCoalescer::Refreshed(TClock::time_point Now) {
  FLastRefresh = Now;
  FRefreshDue = false;
}
