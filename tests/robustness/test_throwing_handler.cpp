// A handler that throws while the reader hands over an event: the exception reaches the main
// loop once, the port goes on receiving, and Close ends the reader with nothing left behind.
#include <stdexcept>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"

namespace {

TEST(ThrowingHandler, IsReportedOnceAndThePortGoesOnUntilClosed) {
  TestMainLoop loop;
  PtyPair pty;
  TComPort port;
  port.SetPort(pty.SlavePath());
  port.SetReceiveMode(rmRAW);
  TByteString received;
  port.SetReceiveCallBack([&](const TByteString& Data) {
    const bool first = received.empty();
    received += Data;
    if (first) {
      throw std::runtime_error("handler failed");
    }
  });
  const std::set<int> threads = SettledThreadIds(loop);
  const size_t descriptors = OpenFileDescriptorCount();
  port.Open();
  pty.Write("x");
  int thrown = 0;
  try {
    loop.RunUntil([&] { return !received.empty(); });
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "handler failed");
    ++thrown;
  }
  EXPECT_EQ(thrown, 1);
  pty.Write("yz");
  EXPECT_TRUE(loop.RunUntil([&] { return received.size() >= 3; }));
  EXPECT_EQ(received, "xyz");
  port.SendString("ok");
  EXPECT_EQ(pty.Read(2), "ok");

  port.Close();
  EXPECT_FALSE(port.Active());
  EXPECT_TRUE(WaitForThreads(loop, threads));
  EXPECT_EQ(OpenFileDescriptorCount(), descriptors);
}

}  // namespace
