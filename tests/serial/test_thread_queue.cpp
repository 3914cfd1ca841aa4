// The queue of calls for the main thread: a run takes what was queued before it, so a thread
// that keeps queueing (a flooded port) cannot keep the main thread's loop from its own work.
#include <gtest/gtest.h>

#include <thread>

#include "platform/Thread.h"

namespace {

class TQueueingThread : public TThread {
 public:
  using TThread::Queue;

 protected:
  void Execute() override {}
};

class ThreadQueue : public ::testing::Test {
 protected:
  ThreadQueue() {
    SetMainThreadWakeUp([this] { ++WakeUps; });
  }
  ~ThreadQueue() override {
    SetMainThreadWakeUp(nullptr);
    Thread.WaitFor();
  }

  // Queues a call that queues itself again each time it runs, Times times in all.
  void QueueRepeating(int Times) {
    Thread.Queue([this, Times] {
      ++Runs;
      if (Times > 1) {
        QueueRepeating(Times - 1);
      }
    });
  }

  TQueueingThread Thread;
  int WakeUps = 0;
  int Runs = 0;
};

TEST_F(ThreadQueue, CallsQueuedWhileARunGoesOnWaitForTheNextRunAndWakeTheLoop) {
  // Two chains: each new call is queued behind the other chain's, when the queue is not empty,
  // so Queue itself wakes nobody for it.
  QueueRepeating(1000);
  QueueRepeating(1000);
  const int wakeUpsBefore = WakeUps;

  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(Runs, 2);
  EXPECT_GT(WakeUps, wakeUpsBefore) << "the calls queued during the run have no wake-up";

  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(Runs, 4);
}

TEST_F(ThreadQueue, ARunTakesEveryCallQueuedBeforeItInOrder) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    Thread.Queue([&order, i] { order.push_back(i); });
  }
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(WakeUps, 1);
  EXPECT_FALSE(CheckSynchronize());
}

// A main thread with no loop of its own sleeps in WaitForQueuedCalls: a call queued before the
// wait began or while it sleeps ends it, and so does EndWaitForQueuedCalls from any thread.
TEST(MainThreadWait, EndsForAQueuedCallOrWhenAskedTo) {
  class TQueueOnce : public TThread {
   public:
    int Runs = 0;

   protected:
    void Execute() override {
      Queue([this] { ++Runs; });
    }
  };
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    TQueueOnce thread;
    thread.Resume();
    WaitForQueuedCalls();
    // The wait ended for the call, which is there to run.
    ASSERT_TRUE(CheckSynchronize());
    ASSERT_EQ(thread.Runs, 1);
    thread.WaitFor();
    std::thread asker(EndWaitForQueuedCalls);
    WaitForQueuedCalls();
    asker.join();
  }
}

}  // namespace
