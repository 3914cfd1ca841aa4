// A device pulled while data pours in both ways: one error report, then a reader that sleeps.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"

namespace {

using namespace std::chrono_literals;

TEST(UnplugWhileStreaming, ReportsOnceThenTheReaderSleepsAndAFreshPortOpens) {
  TestMainLoop loop;
  PtyPair pty;
  TComPort port;
  // Atomic because the counter thread reads it to decide when to stop while the receive callback
  // adds to it.
  std::atomic<size_t> received{0};
  TByteString receivedAfterReopen;
  bool reopened = false;
  int errors = 0;
  int closed = 0;
  port.SetPort(pty.SlavePath());
  port.SetReceiveMode(rmRAW);
  port.SetReceiveCallBack([&](const TByteString& Data) {
    received += Data.size();
    // Only bytes handed over after the port is reopened on the fresh pty are kept, so leftovers
    // from the first connection cannot pass the final check.
    if (reopened) {
      receivedAfterReopen += Data;
    }
  });
  port.SetOnError([&](TObject*) { ++errors; });
  port.SetOnPortClose([&](TObject*) { ++closed; });

  const std::set<int> threadsBefore = SettledThreadIds(loop);
  port.Open();
  const int reader = TheNewThread(threadsBefore, ThreadIds());
  ASSERT_NE(reader, 0);

  // The peer never reads, so most of this is still queued for sending when the device goes.
  port.SendString(TByteString(1 << 20, 'x'));
  std::thread counter([&] {
    const std::string burst(4096, '7');
    // Writing stops once 256 KiB have been handed over, or after 64 MiB in any case, so the thread
    // ends even if receiving stalls; closing the master is the unplug.
    for (size_t written = 0; received.load() < (256u << 10) && written < (64u << 20);
         written += burst.size()) {
      pty.Write(burst);
    }
    pty.CloseMaster();
  });
  const bool reported = loop.RunUntil([&] { return errors > 0; }, 60s);
  counter.join();
  ASSERT_TRUE(reported);
  // Sending after the unplug must not raise a second error; the count is checked below.
  port.SendString("nobody listens");

  ASSERT_TRUE(RunUntilSeen(loop, [&] { return BlockedInWait(reader); }));
  // Zero voluntary switches over the next 300 ms means the reader never woke.
  const long switchesBefore = VoluntaryContextSwitches(reader);
  loop.RunFor(300ms);
  EXPECT_EQ(VoluntaryContextSwitches(reader), switchesBefore) << "the reader woke after unplug";
  EXPECT_TRUE(BlockedInWait(reader));
  EXPECT_EQ(errors, 1);

  port.Close();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(port.Active());
  EXPECT_TRUE(WaitForThreads(loop, threadsBefore));

  PtyPair fresh;
  port.SetPort(fresh.SlavePath());
  // Set before Open so the first bytes of the fresh pty are recorded.
  reopened = true;
  port.Open();
  fresh.Write("fresh");
  EXPECT_TRUE(loop.RunUntil([&] { return receivedAfterReopen.size() >= 5; }));
  EXPECT_EQ(receivedAfterReopen, "fresh");
  port.SendString("sent");
  EXPECT_EQ(fresh.Read(4), "sent");
  EXPECT_EQ(errors, 1);
}

}  // namespace
