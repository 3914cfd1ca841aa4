// Network ports against Debian's ser2net on loopback, with a pty behind it that the test plays as
// the counter.
#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"
#include "Ser2net.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

class Ser2netPort : public testing::Test {
 protected:
  PtyPair Pty;
  std::unique_ptr<Ser2net> Station;
  TestMainLoop Loop;
  TComPort Port;
  TByteString Received;
  int Errors = 0;
  int Closed = 0;

  void SetUp() override {
    if (!Ser2net::Available()) {
      GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    }
    // Raw before ser2net opens it, or what the test writes early is echoed back.
    Pty.MakeRaw();
    Station = std::make_unique<Ser2net>(Pty.SlavePath());
    Port.SetPort(Station->TelnetName());
    Port.SetReceiveMode(rmRAW);
    Port.SetReceiveCallBack([this](const TByteString& Data) { Received += Data; });
    Port.SetOnError([this](TObject*) { ++Errors; });
    Port.SetOnPortClose([this](TObject*) { ++Closed; });
  }

  bool ReceiveAtLeast(size_t Count) {
    return Loop.RunUntil([&] { return Received.size() >= Count; });
  }

  // ser2net opens the pty when the port connects and sets it up: at the connector's speed, then
  // (over RFC 2217) at the port's, after the purge of the open. From then on what the counter
  // says reaches the port.
  bool PtySetUp(uint32_t Baud, bool TwoStopBits = false) {
    return RunUntilSeen(Loop, [&] {
      const termios2 settings = PtySettings();
      return settings.c_ospeed == Baud && ((settings.c_cflag & CSTOPB) != 0) == TwoStopBits;
    });
  }

  termios2 PtySettings() const {
    termios2 settings{};
    ioctl(Pty.MasterFd(), TCGETS2, &settings);
    return settings;
  }

  // So that the next set-up shows.
  void SetPtySpeed(uint32_t Baud) {
    termios2 settings = PtySettings();
    settings.c_cflag = (settings.c_cflag & ~CBAUD) | BOTHER;
    settings.c_ispeed = settings.c_ospeed = Baud;
    ioctl(Pty.MasterFd(), TCSETS2, &settings);
  }

  // ser2net lets go of the pty a moment after the client leaves; until then it takes no other.
  bool PtyLetGo() {
    return RunUntilSeen(Loop, [&] {
      char byte;
      return read(Pty.MasterFd(), &byte, 1) < 0 && errno == EIO;
    });
  }
};

TEST_F(Ser2netPort, TheLineSettingsReachThePty) {
  // ser2net opens the pty at 115200 bits per second with one stop bit.
  struct Case {
    uint32_t Baud;
    TStopBit StopBits;
    bool TwoStopBits;
  };
  for (const Case& line : {Case{9600, sbONE, false}, Case{4800, snTWO, true}}) {
    SCOPED_TRACE(line.Baud);
    Port.SetBaud(line.Baud);
    Port.SetStopBits(line.StopBits);
    Port.Open();
    EXPECT_TRUE(PtySetUp(line.Baud, line.TwoStopBits));
    Port.Close();
    ASSERT_TRUE(PtyLetGo());
  }
}

TEST_F(Ser2netPort, ReadingsArriveInOrderAndA0xFFCrossesBothWays) {
  Port.Open();
  ASSERT_TRUE(PtySetUp(9600));
  std::string readings;
  for (int index = 0; index < 500; ++index) {
    readings += std::to_string(7030000 + index) + "\r";
  }
  readings += "\xff\xff\x00\xff"s;
  Pty.Write(readings);
  ASSERT_TRUE(ReceiveAtLeast(readings.size()));
  EXPECT_EQ(Received, readings);

  const TByteString sent = "\xff\x01\xff\xff"s;
  Port.SendString(sent);
  EXPECT_EQ(Pty.Read(sent.size()), sent);
  EXPECT_EQ(Pty.ReadAvailable(), "");
  EXPECT_EQ(Errors, 0);
}

TEST_F(Ser2netPort, CloseAndReopenByName) {
  Port.Open();
  ASSERT_TRUE(PtySetUp(9600));
  Port.Close();
  EXPECT_EQ(Closed, 1);
  ASSERT_TRUE(PtyLetGo());
  SetPtySpeed(1200);
  // localhost comes from /etc/hosts; ser2net listens on 127.0.0.1 alone, so an address of
  // ::1 that comes first is refused and the next one is tried.
  Port.SetPort("rfc2217://localhost:" + std::to_string(Station->TelnetPort()));
  Port.Open();
  ASSERT_TRUE(PtySetUp(9600));
  Pty.Write("again\r");
  ASSERT_TRUE(ReceiveAtLeast(6));
  EXPECT_EQ(Received, "again\r");
}

TEST_F(Ser2netPort, TheStationStoppedMidStreamGivesOneErrorAndTheReaderSleeps) {
  const std::set<int> threadsBefore = SettledThreadIds(Loop);
  Port.Open();
  const int reader = TheNewThread(threadsBefore, ThreadIds());
  ASSERT_NE(reader, 0);
  ASSERT_TRUE(PtySetUp(9600));
  Pty.Write(std::string(64 << 10, '7'));
  ASSERT_TRUE(ReceiveAtLeast(1));
  Station->Kill();
  ASSERT_TRUE(Loop.RunUntil([&] { return Errors > 0; }));
  Port.SendString("nobody listens");

  EXPECT_TRUE(SleepsOn(Loop, reader, 300ms)) << "the reader woke after the end";
  EXPECT_EQ(Errors, 1);
  Port.Close();
  EXPECT_EQ(Closed, 1);
  EXPECT_FALSE(Port.Active());
  EXPECT_TRUE(WaitForThreads(Loop, threadsBefore));
}

TEST_F(Ser2netPort, RawTcpPassesBytesAndNoSettings) {
  Port.SetPort(Station->RawName());
  Port.Open();
  ASSERT_TRUE(PtySetUp(115200));
  const TByteString bytes = "\xff\xfb\x2c\x00\r"s;
  Pty.Write(bytes);
  ASSERT_TRUE(ReceiveAtLeast(bytes.size()));
  EXPECT_EQ(Received, bytes);
  Port.SendString(bytes);
  EXPECT_EQ(Pty.Read(bytes.size()), bytes);
  // The connector's speed stays: raw TCP carries no settings.
  Port.SendString("?");
  EXPECT_EQ(Pty.Read(1), "?");
  EXPECT_EQ(PtySettings().c_ospeed, 115200u);
}

}  // namespace
