// Closing or destroying the port from inside one of its own events, as an application may do on
// an error.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "linux/SerialDevice.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Ends the process with a message if the scope is still running after Limit: a deadlocked main
// thread cannot fail a test any other way.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds Limit, const char* What)
      : FThread([this, Limit, What] {
          std::unique_lock lock(FMutex);
          if (!FDone.wait_for(lock, Limit, [this] { return FFinished; })) {
            std::fprintf(stderr, "%s did not return\n", What);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(FMutex);
      FFinished = true;
    }
    FDone.notify_all();
    FThread.join();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FFinished = false;
  std::thread FThread;
};

// The handler that acts on the port: ReceiveCallBack on a byte, or OnError after an unplug.
struct HandlerCase {
  const char* Handler;
  bool Unplug;
};
constexpr HandlerCase kHandlerCases[] = {{"ReceiveCallBack", false}, {"OnError", true}};

TEST(CloseFromAHandler, ReturnsClosesThePortAndAllowsAReopen) {
  for (const HandlerCase c : kHandlerCases) {
    SCOPED_TRACE(c.Handler);
    TestMainLoop loop;
    PtyPair pty;
    TComPort port;
    port.SetPort(pty.SlavePath());
    port.SetReceiveMode(rmRAW);
    int closed = 0;
    int errors = 0;
    TByteString received;
    port.SetOnPortClose([&](TObject*) { ++closed; });
    port.SetReceiveCallBack([&](const TByteString& Data) {
      received += Data;
      if (!c.Unplug) {
        port.Close();
      }
    });
    port.SetOnError([&](TObject*) {
      ++errors;
      port.Close();
    });
    const std::set<int> threads = SettledThreadIds(loop);
    const size_t descriptors = OpenFileDescriptorCount();
    port.Open();
    {
      Watchdog watchdog(30s, "Close from a handler");
      if (c.Unplug) {
        pty.CloseMaster();
      } else {
        pty.Write("x");
      }
      EXPECT_TRUE(loop.RunUntil([&] { return closed > 0; }));
    }
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(errors, c.Unplug ? 1 : 0);
    // The reader abandoned in its event is released once the event has returned, with no
    // further Open or Close.
    // (An unplug closed the pty's master.)
    EXPECT_TRUE(WaitForThreads(loop, threads));
    EXPECT_TRUE(RunUntilSeen(
        loop, [&] { return OpenFileDescriptorCount() == descriptors - (c.Unplug ? 1 : 0); }));

    if (!c.Unplug) {
      port.SetReceiveCallBack([&](const TByteString& Data) { received += Data; });
      port.Open();
      pty.Write("yz");
      EXPECT_TRUE(loop.RunUntil([&] { return received.size() >= 3; }));
      EXPECT_EQ(received, "xyz");
      port.Close();
    }
    EXPECT_TRUE(WaitForThreads(loop, threads));
  }
}

TEST(DestroyFromAHandler, NeitherHangsNorCrashesAndReleasesEverything) {
  for (const HandlerCase c : kHandlerCases) {
    SCOPED_TRACE(c.Handler);
    TestMainLoop loop;
    TempDirectory locks;
    TLinuxSystem system;
    system.LockDirectories = {locks.Path()};
    const size_t descriptors = OpenFileDescriptorCount();
    std::optional<PtyPair> pty(std::in_place);
    const std::string path = pty->SlavePath();
    auto port = std::make_unique<TComPort>([&] { return CreateLinuxSerialDevice(system); });
    port->SetPort(path);
    port->SetReceiveMode(rmRAW);
    int closed = 0;
    bool destroyed = false;
    bool freeAtOnce = false;
    TByteString received;
    // Each handler goes on using what it holds after the component has gone.
    const auto destroy = [&] {
      port.reset();
      destroyed = true;
      // The device is closed at once, its lock file gone, though the reader has not ended yet.
      freeAtOnce =
          fs::is_empty(locks.Path()) && (c.Unplug || CreateLinuxSerialDevice(system)->Open(path));
    };
    port->SetOnPortClose([&](TObject*) { ++closed; });
    port->SetReceiveCallBack([&, c](const TByteString& Data) {
      if (!c.Unplug) {
        destroy();
      }
      received += Data;
    });
    port->SetOnError([&, c](TObject*) {
      if (c.Unplug) {
        destroy();
      }
    });
    const std::set<int> threads = SettledThreadIds(loop);
    port->Open();
    EXPECT_FALSE(fs::is_empty(locks.Path()));
    {
      Watchdog watchdog(30s, "Destroying the component from a handler");
      if (c.Unplug) {
        pty->CloseMaster();
      } else {
        pty->Write("x");
      }
      EXPECT_TRUE(loop.RunUntil([&] { return destroyed; }));
    }
    EXPECT_TRUE(freeAtOnce);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(received, c.Unplug ? "" : "x");
    pty.reset();
    EXPECT_TRUE(WaitForThreads(loop, threads));
    EXPECT_TRUE(RunUntilSeen(loop, [&] { return OpenFileDescriptorCount() == descriptors; }));
  }
}

}  // namespace
