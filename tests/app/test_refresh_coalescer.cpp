// Bursts of port changes into refreshes, on a clock of the test's own.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "RefreshCoalescer.h"

namespace {

using namespace std::chrono_literals;
using TClock = TRefreshCoalescer::TClock;

// The refreshes a window makes for changes seen at Changes (milliseconds, ascending), its one
// timer running out when the coalescer asked.
std::vector<int> RefreshTimes(const std::vector<int>& Changes) {
  const TClock::time_point start;
  TClock::time_point now = start;
  std::optional<TClock::time_point> timer;
  std::vector<int> refreshes;
  TRefreshCoalescer coalescer([&] { refreshes.push_back(static_cast<int>((now - start) / 1ms)); },
                              [&](TClock::duration Wait) {
                                EXPECT_FALSE(timer) << "a second timer at " << (now - start) / 1ms;
                                timer = now + Wait;
                              });
  // Fires the pending timer if it is due at or before Until, moving the clock to its due time
  // first. A timer due in the same millisecond as a change therefore fires before that change is
  // seen.
  const auto runTimerUntil = [&](TClock::time_point Until) {
    if (timer && *timer <= Until) {
      now = *std::exchange(timer, std::nullopt);
      coalescer.Due(now);
    }
  };
  for (const int change : Changes) {
    runTimerUntil(start + std::chrono::milliseconds(change));
    now = start + std::chrono::milliseconds(change);
    coalescer.Changed(now);
  }
  // After the last change, runs the timer still pending, whatever its due time.
  runTimerUntil(TClock::time_point::max());
  return refreshes;
}

TEST(RefreshCoalescer, OneRefreshAtOnceThenAtMostOnePerIntervalAndOneAfterTheLastChange) {
  std::vector<int> burst;
  for (int change = 0; change < 20; ++change) {
    burst.push_back(change * 5);
  }
  // The rows imply a 250 ms interval. In {0, 100, 300}, 0 refreshes at once and 100 waits for the
  // timer at 250. The change at 300 falls inside the interval after that refresh, so it waits
  // until 500.
  const struct {
    const char* Name;
    std::vector<int> Changes;
    std::vector<int> Refreshes;
  } cases[] = {
      {"one change", {40}, {40}},
      {"a burst of 20 in 100 ms", burst, {0, 250}},
      {"changes far apart", {0, 1000, 2000}, {0, 1000, 2000}},
      {"a change just after the interval", {0, 250}, {0, 250}},
      {"one in the interval, one after its refresh", {0, 100, 300}, {0, 250, 500}},
      {"a trickle every 100 ms", {0, 100, 200, 300, 400, 500}, {0, 250, 500, 750}},
      {"none", {}, {}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(RefreshTimes(testCase.Changes), testCase.Refreshes) << testCase.Name;
  }
}

}  // namespace
