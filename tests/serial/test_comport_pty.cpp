// The component on real pseudo-terminals: the test holds the master and plays the device.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "CommThread.h"
#include "MainLoop.h"
#include "OpenErrorOf.h"
#include "PtyPair.h"
#include "TempDirectory.h"
#include "linux/SerialDevice.h"

namespace {

class PtyPort : public testing::Test {
 protected:
  PtyPair Pty;
  TestMainLoop Loop;
  TComPort Port;
  TByteString Received;
  std::vector<TByteString> Messages;
  int Opened = 0;
  int Closed = 0;
  int Errors = 0;

  void SetUp() override {
    Port.SetPort(Pty.SlavePath());
    Port.SetReceiveMode(rmRAW);
    Port.SetReceiveCallBack([this](const TByteString& Data) {
      Received += Data;
      Messages.push_back(Data);
    });
    Port.SetOnPortOpen([this](TObject* Sender) {
      EXPECT_EQ(Sender, &Port);
      ++Opened;
    });
    Port.SetOnPortClose([this](TObject*) { ++Closed; });
    Port.SetOnError([this](TObject*) { ++Errors; });
  }

  bool ReceiveAtLeast(size_t Count) {
    return Loop.RunUntil([&] { return Received.size() >= Count; });
  }
};

TEST_F(PtyPort, OpenCloseAndReopen) {
  Port.Open();
  Port.Open();  // already open: no second reader, no second event
  EXPECT_TRUE(Port.Active());
  EXPECT_EQ(Opened, 1);
  Port.Close();
  Port.Close();
  EXPECT_FALSE(Port.Active());
  EXPECT_EQ(Closed, 1);
  Port.Open();
  Pty.Write("again");
  EXPECT_TRUE(ReceiveAtLeast(5));
  EXPECT_EQ(Received, "again");
  EXPECT_EQ(Opened, 2);
}

TEST_F(PtyPort, OpenFailuresNameThePortAndTheReason) {
  TComPort holder;
  holder.SetPort(Pty.SlavePath());
  holder.Open();
  TempDirectory dir;
  std::ofstream(dir / "ttyUSB0").put('x');
  struct Case {
    std::string Port;
    std::string Reason;
  };
  const std::vector<Case> cases = {
      {"/nonexistent/ttyUSB9", "No such file or directory"},
      {"", "No such file or directory"},
      {dir / "ttyUSB0", "Inappropriate ioctl for device"},  // not a terminal
      {Pty.SlavePath(), "Device or resource busy"},         // held by another component
  };
  for (const Case& c : cases) {
    Port.SetPort(c.Port);
    EXPECT_EQ(OpenErrorOf(Port), "TCOMPORT : cannot open " + c.Port + "\r" + c.Reason);
    EXPECT_FALSE(Port.Active());
  }
  EXPECT_EQ(Opened, 0);
  holder.Close();
  Port.SetPort(Pty.SlavePath());
  Port.Open();
  EXPECT_EQ(Opened, 1);
}

TEST_F(PtyPort, PortLockedByAnotherProgramIsNotOpened) {
  // Its flock keeps us out even where we cannot see the program (another user's): this port
  // looks at a /proc without processes.
  TempDirectory noProcesses;
  TLinuxSystem system;
  system.ProcRoot = noProcesses.Path();
  TComPort port([&] { return CreateLinuxSerialDevice(system); });
  port.SetPort(Pty.SlavePath());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    dup2(ready[1], 3);
    // flock(1) holds the lock on the port and tells us through fd 3 once it has it; without
    // forking, so that the lock is gone once this one process has ended.
    execlp("flock", "flock", "--no-fork", "--exclusive", Pty.SlavePath().c_str(), "sh", "-c",
           "echo locked >&3; exec sleep 30", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char buffer[8];
  ASSERT_GT(read(ready[0], buffer, sizeof buffer), 0) << "flock did not start";
  close(ready[0]);
  EXPECT_EQ(OpenErrorOf(port),
            "TCOMPORT : cannot open " + Pty.SlavePath() + "\rDevice or resource busy");
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  port.Open();
  EXPECT_TRUE(port.Active());
}

TEST_F(PtyPort, RawChunksCarryEveryByteValueInOrder) {
  std::string all;
  for (int round = 0; round < 4; ++round) {
    for (int byte = 0; byte < 256; ++byte) {
      all += static_cast<char>(byte);
    }
  }
  Port.Open();
  Pty.Write(all);
  ASSERT_TRUE(ReceiveAtLeast(all.size()));
  EXPECT_EQ(Received, all);
}

// Each chunk handed over makes the peer send the next piece, so pieces arrive while a chunk is
// being handled and are taken before the reader's wait is armed again.
TEST_F(PtyPort, BytesThatComeWhileAChunkIsHandledFollowItInOrder) {
  constexpr size_t kPieces = 200;
  std::vector<std::string> pieces;
  std::string all;
  for (size_t piece = 0; piece < kPieces; ++piece) {
    pieces.emplace_back();
    for (size_t i = 0; i < 1 + piece * 37 % 3000; ++i) {
      pieces.back() += static_cast<char>((piece + i * 13) % 256);
    }
    all += pieces.back();
  }
  size_t sent = 1;
  Port.SetReceiveCallBack([&](const TByteString& Data) {
    Received += Data;
    if (sent < kPieces) {
      Pty.Write(pieces[sent++]);
    }
  });
  Port.Open();
  Pty.Write(pieces[0]);
  ASSERT_TRUE(ReceiveAtLeast(all.size()));
  EXPECT_TRUE(Received == all);
  EXPECT_EQ(sent, kPieces);
}

// A reader whose receiver leaves the bytes unread is told of them once, not again with each
// look at the device after the event.
TEST_F(PtyPort, BytesLeftUnreadAreReportedOnce) {
  auto reader = std::make_shared<TCommThread>(Pty.SlavePath(), CreatePlatformSerialDevice());
  ASSERT_TRUE(reader->IsOpen());
  std::vector<int32_t> counts;
  reader->OnReceive = [&](int32_t Count) { counts.push_back(Count); };
  reader->Resume();
  Pty.Write("abc");
  ASSERT_TRUE(Loop.RunUntil([&] { return !counts.empty(); }));
  Loop.RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(counts, std::vector<int32_t>{3});
  Pty.Write("d");
  ASSERT_TRUE(Loop.RunUntil([&] { return counts.size() == 2; }));
  EXPECT_EQ(counts.back(), 4);
  reader->Stop();
  reader->WaitFor();
}

TEST_F(PtyPort, TerminatedMessagesArriveWhole) {
  Port.SetReceiveMode(rmTERM);
  Port.Open();
  Pty.Write("12.3");
  Loop.RunFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(Messages.empty());
  Pty.Write("45\r\n");
  ASSERT_TRUE(Loop.RunUntil([&] { return Messages.size() == 1; }));
  EXPECT_EQ(Messages[0], "12.345\r\n");
}

TEST_F(PtyPort, LineSettingsReachTheDevice) {
  struct Case {
    uint32_t Baud;
    uint8_t DataBits;
    TParity Parity;
    TStopBit StopBits;
    tcflag_t ExpectedFlags;
  };
  const std::vector<Case> cases = {
      {9600, 8, ptNONE, sbONE, CS8},
      {115200, 7, ptODD, snTWO, CS7 | PARENB | PARODD | CSTOPB},
      {250000, 8, ptMARK, sbONE, CS8 | PARENB | PARODD | CMSPAR},  // no Bnnn constant
      {300, 5, ptSPACE, sbONE5, CS5 | PARENB | CMSPAR | CSTOPB},
      {1200, 6, ptEVEN, sbONE, CS6 | PARENB},
  };
  // A pty forces CS8 and clears PARENB whatever is asked; the fake device shows those reach
  // the device. These bits a pty keeps.
  const tcflag_t checked = PARODD | CMSPAR | CSTOPB;
  for (const Case& c : cases) {
    Port.SetBaud(c.Baud);
    Port.SetDataBits(c.DataBits);
    Port.SetParity(c.Parity);
    Port.SetStopBits(c.StopBits);
    Port.Open();
    // Termios requests on the master act on the slave.
    termios2 settings{};
    ASSERT_EQ(ioctl(Pty.MasterFd(), TCGETS2, &settings), 0);
    EXPECT_EQ(settings.c_ospeed, c.Baud);
    EXPECT_EQ(settings.c_cflag & checked, c.ExpectedFlags & checked) << c.Baud;
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    Port.Close();
  }
}

TEST_F(PtyPort, SendStringWritesWhileOpenOnly) {
  Port.SendString("closed");
  Port.Open();
  Port.SendString("?");
  Port.SendString("\r");
  Port.SendString(std::string("\0\xff", 2));
  EXPECT_EQ(Pty.Read(4), std::string("?\r\0\xff", 4));
  Port.Close();
  Port.SendString("closed");
  EXPECT_EQ(Pty.ReadAvailable(), "");
}

TEST_F(PtyPort, SendsQueueBehindAPeerThatDoesNotReadAndArriveInOrder) {
  Port.Open();
  std::string sent;
  for (int piece = 0; sent.size() < (1u << 20); ++piece) {
    const std::string text = std::to_string(piece) + ";";
    Port.SendString(text);
    sent += text;
  }
  std::string arrived;
  std::atomic<bool> done{false};
  std::thread peer([&] {
    arrived = Pty.Read(sent.size(), std::chrono::seconds(30));
    done.store(true);
    TestMainLoop::Wake();
  });
  // The queue drains on the main thread each time the reader reports the device writable.
  Loop.RunUntil([&] { return done.load(); }, std::chrono::seconds(30));
  peer.join();
  EXPECT_EQ(arrived.size(), sent.size());
  EXPECT_TRUE(arrived == sent);
}

TEST_F(PtyPort, DestroyingAnOpenComponentRaisesOnPortClose) {
  auto port = std::make_unique<TComPort>();
  port->SetPort(Pty.SlavePath());
  int closed = 0;
  port->SetOnPortClose([&](TObject*) { ++closed; });
  port->Open();
  port.reset();
  EXPECT_EQ(closed, 1);
}

TEST_F(PtyPort, CloseWhileDataPoursInNeverDeadlocks) {
  std::atomic<bool> pouring{true};
  std::thread counter([&] {
    const std::string burst(512, '7');
    while (pouring.load()) {
      // The master may be full or have no slave for a moment; both are fine here.
      [[maybe_unused]] ssize_t n = write(Pty.MasterFd(), burst.data(), burst.size());
      std::this_thread::yield();
    }
  });
  for (int cycle = 0; cycle < 200; ++cycle) {
    Port.Open();
    Loop.RunUntil([&] { return !Received.empty(); }, std::chrono::milliseconds(20));
    Port.Close();
  }
  pouring.store(false);
  counter.join();
  EXPECT_EQ(Opened, 200);
  EXPECT_EQ(Closed, 200);
  EXPECT_NE(Received.find('7'), TByteString::npos);
}

TEST_F(PtyPort, UnplugIsReportedOnceAndCloseStillWorks) {
  Port.Open();
  Pty.Write("705");
  ASSERT_TRUE(ReceiveAtLeast(3));
  Pty.CloseMaster();
  ASSERT_TRUE(Loop.RunUntil([&] { return Errors > 0; }));
  Loop.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Errors, 1);
  Port.SendString("nobody listens");
  Port.Close();
  EXPECT_EQ(Closed, 1);

  PtyPair fresh;
  Port.SetPort(fresh.SlavePath());
  Port.Open();
  fresh.Write("706");
  EXPECT_TRUE(ReceiveAtLeast(6));
  EXPECT_EQ(Received, "705706");
}

}  // namespace
