// A handler that throws while the reader hands over an event: the exception reaches the main
// loop once, the port goes on receiving, and Close ends the reader with nothing left behind.
// One that throws from OnPortClose while the component is destroyed cannot end the program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "linux/SerialDevice.h"

namespace fs = std::filesystem;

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

// Destroys an open port whose OnPortClose throws, then ends the process: 0 when the handler ran
// once and everything the port held is let go, else 1 with what is left on stderr.
[[noreturn]] void DestroyOpenPortWhoseOnPortCloseThrows() {
  TestMainLoop loop;
  TempDirectory locks;
  TLinuxSystem system;
  system.LockDirectories = {locks.Path()};
  PtyPair pty;
  const std::set<int> threads = SettledThreadIds(loop);
  const size_t descriptors = OpenFileDescriptorCount();
  int closed = 0;
  {
    TComPort port([&] { return CreateLinuxSerialDevice(system); });
    port.SetPort(pty.SlavePath());
    port.SetOnPortClose([&](TObject*) {
      ++closed;
      throw std::runtime_error("handler failed");
    });
    port.Open();
  }
  std::string left;
  if (closed != 1) {
    left += "OnPortClose ran " + std::to_string(closed) + " times\n";
  }
  if (!WaitForThreads(loop, threads)) {
    left += "the reader still runs\n";
  }
  if (!RunUntilSeen(loop, [&] { return OpenFileDescriptorCount() == descriptors; })) {
    left += "the device is still open\n";
  }
  if (!fs::is_empty(locks.Path())) {
    left += "the lock file is left\n";
  }
  if (!CreateLinuxSerialDevice(system)->Open(pty.SlavePath())) {
    left += "the port cannot be opened again\n";
  }
  std::fputs(left.c_str(), stderr);
  std::_Exit(left.empty() ? 0 : 1);
}

// In a child process of its own, since an exception let out of the destructor ends the program.
TEST(ThrowingHandlerDeathTest, OnPortCloseInTheDestructorLeavesThePortClosedAndTheProgramRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DestroyOpenPortWhoseOnPortCloseThrows(), testing::ExitedWithCode(0), "");
}

}  // namespace
