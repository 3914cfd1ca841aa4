// The serial unit on Windows through real COM ports. A peer program plays the devices: COM1 is
// its control port (one command line out, one answer line back), COM2, COM3, COM4 and COM10 are
// devices it can echo, hold, feed, drain, unplug and plug again.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ComPeer.h"
#include "ComPort.h"
#include "CommThread.h"
#include "MainLoop.h"
#include "platform/SerialDevice.h"

using namespace std::chrono_literals;

namespace {

// Byte i of the stream the peer checks when it drains a port.
char PatternByte(size_t Index) {
  return static_cast<char>(Index % 251);
}

class ComPortOnWindows : public testing::Test {
 protected:
  TestMainLoop Loop;
  TPeer Peer;
  TComPort Port;
  std::string Received;
  std::vector<std::string> Messages;
  int Errors = 0;

  void SetUp() override {
    Port.SetReceiveCallBack([this](const TByteString& Data) {
      Received += Data;
      Messages.push_back(Data);
    });
    Port.SetOnError([this](TObject*) { ++Errors; });
  }

  std::string Ask(const std::string& Command) { return Peer.Ask(Command, Loop); }
};

struct LineSettings {
  uint32_t Baud;
  uint8_t DataBits;
  TParity Parity;
  TStopBit StopBits;
};

std::string CaseName(const testing::TestParamInfo<LineSettings>& Info) {
  static const char* const parities[] = {"None", "Odd", "Even", "Mark", "Space"};
  const LineSettings& s = Info.param;
  return std::to_string(s.Baud) + "_" + std::to_string(s.DataBits) + parities[s.Parity] +
         (s.StopBits == snTWO ? "2" : "1");
}

class LineSettingsOnWindows : public ComPortOnWindows,
                              public testing::WithParamInterface<LineSettings> {};

// What the reader asks for is what the driver reports back and what the device really has. A
// pseudo-terminal keeps the speed and the stop bits but forces 8 data bits and no parity, so
// those two are asked for and not compared here (the scripted device's tests show that the
// reader passes them on).
TEST_P(LineSettingsOnWindows, ReachTheDevice) {
  const LineSettings wanted = GetParam();
  TCommThread reader("COM2", CreatePlatformSerialDevice());
  ASSERT_TRUE(reader.IsOpen());
  reader.SetParams(wanted.Baud, wanted.DataBits, wanted.Parity, wanted.StopBits);

  TDeviceControlBlock state;
  ASSERT_TRUE(reader.PortHandle().GetState(state));
  EXPECT_EQ(state.BaudRate, wanted.Baud);
  EXPECT_EQ(state.StopBits, wanted.StopBits);
  EXPECT_EQ(state.Flags, 1u);  // binary mode, every other flag off

  unsigned baud = 0, dataBits = 0, parity = 0, stopBits = 0;
  const std::string settings = Ask("settings 2");
  ASSERT_EQ(
      std::sscanf(settings.c_str(), "settings %u %u %u %u", &baud, &dataBits, &parity, &stopBits),
      4)
      << settings;
  EXPECT_EQ(baud, wanted.Baud);
  EXPECT_EQ(stopBits, wanted.StopBits);
}

INSTANTIATE_TEST_SUITE_P(Combinations, LineSettingsOnWindows,
                         testing::Values(LineSettings{9600, 8, ptNONE, sbONE},
                                         LineSettings{19200, 7, ptEVEN, snTWO},
                                         LineSettings{115200, 8, ptODD, sbONE},
                                         LineSettings{1200, 8, ptMARK, snTWO},
                                         LineSettings{4800, 7, ptSPACE, sbONE}),
                         CaseName);

// The message is the system's own text for the open's error, whatever the system says.
TEST_F(ComPortOnWindows, MissingPortFailsWithTheSystemsReason) {
  for (const std::string name : {"COM77", "\\\\.\\COM200", ""}) {
    SCOPED_TRACE(name);
    const HANDLE probe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "the name names a device here";
    const std::string reason = SystemReason(static_cast<int>(GetLastError()));
    ASSERT_FALSE(reason.empty());

    Port.SetPort(name);
    bool opened = false;
    Port.SetOnPortOpen([&](TObject*) { opened = true; });
    try {
      Port.Open();
      ADD_FAILURE() << "Open did not raise";
    } catch (const EComError& error) {
      EXPECT_EQ(std::string(error.what()), "TCOMPORT : cannot open " + name + "\r" + reason);
    }
    EXPECT_FALSE(Port.Active());
    EXPECT_FALSE(opened);
  }
  // A good name afterwards opens.
  Port.SetPort("COM2");
  Port.Open();
  EXPECT_TRUE(Port.Active());
}

TEST_F(ComPortOnWindows, RawChunksCarryEveryByteValueUnchanged) {
  std::string everyByte;
  for (int value = 0; value < 256; ++value) {
    everyByte += static_cast<char>(value);
  }
  Port.SetPort("COM2");
  Port.SetReceiveMode(rmRAW);
  Port.Open();
  ASSERT_EQ(Ask("send 2 " + Hex(everyByte)), "ok");
  ASSERT_TRUE(Loop.RunUntil([&] { return Received.size() >= everyByte.size(); }, 10s));
  EXPECT_EQ(Received, everyByte);
}

TEST_F(ComPortOnWindows, TerminatedMessagesArriveWhole) {
  Port.SetPort("COM2");
  Port.SetReceiveMode(rmTERM);
  Port.SetTerminator("#13#10");
  Port.Open();
  ASSERT_EQ(Ask("send 2 " + Hex("70300")), "ok");
  Loop.RunFor(200ms);
  EXPECT_TRUE(Messages.empty());
  ASSERT_EQ(Ask("send 2 " + Hex("00\r\n")), "ok");
  ASSERT_TRUE(Loop.RunUntil([&] { return !Messages.empty(); }, 10s));
  EXPECT_EQ(Messages, std::vector<std::string>{"7030000\r\n"});
}

// The peer reads nothing while 1 MiB is sent: each SendString returns at once (a blocking one
// would hang here), and once the peer reads, every byte arrives, in order.
TEST_F(ComPortOnWindows, SendIntoAPeerThatDoesNotReadNeverBlocks) {
  constexpr size_t kTotal = 1 << 20;
  constexpr size_t kBlock = 4096;
  ASSERT_EQ(Ask("hold 3"), "ok");
  Port.SetPort("COM3");
  Port.Open();
  for (size_t offset = 0; offset < kTotal; offset += kBlock) {
    std::string block(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
      block[i] = PatternByte(offset + i);
    }
    Port.SendString(block);
  }
  EXPECT_EQ(Ask("drain 3 " + std::to_string(kTotal)), "drained " + std::to_string(kTotal) + " -1");
}

TEST_F(ComPortOnWindows, UnplugIsReportedOnceAndTheReaderGoesQuiet) {
  Port.SetPort("COM4");
  Port.SetReceiveMode(rmRAW);
  // Unplugged while the first byte is handled, so that the next WaitCommEvent meets the dead
  // device: wine's wait on a pty that is already pending never notices a hang-up.
  std::string hangup;
  int errorsAtUnplug = -1;
  Port.SetReceiveCallBack([&](const TByteString& Data) {
    Received += Data;
    if (hangup.empty()) {
      errorsAtUnplug = Errors;
      hangup = Ask("hangup 4");
    }
  });
  Port.Open();
  ASSERT_EQ(Ask("send 4 " + Hex("1")), "ok");
  ASSERT_TRUE(Loop.RunUntil([&] { return Errors > 0; }, 10s));
  EXPECT_EQ(hangup, "ok");
  EXPECT_EQ(Received, "1");
  EXPECT_EQ(errorsAtUnplug, 0);

  // A reader that kept waiting on the dead handle would spin, and wine's server with it.
  const auto ticks = [&] { return std::stol(Ask("cputime").substr(sizeof "cputime")); };
  const long before = ticks();
  Loop.RunFor(1s);
  const long spent = ticks() - before;
  EXPECT_EQ(Errors, 1);
  EXPECT_LT(spent, 25) << "clock ticks of CPU in 1 s after the unplug";

  Port.Close();
  EXPECT_FALSE(Port.Active());
  ASSERT_EQ(Ask("plug 4"), "ok");
}

TEST_F(ComPortOnWindows, CloseFromItsOwnReceiveEventReturnsAndTheDeviceIsFree) {
  bool closed = false;
  Port.SetPort("COM2");
  Port.SetReceiveMode(rmRAW);
  Port.SetReceiveCallBack([&](const TByteString&) {
    Port.Close();
    closed = true;
  });
  Port.Open();
  ASSERT_EQ(Ask("send 2 " + Hex("7")), "ok");
  ASSERT_TRUE(Loop.RunUntil([&] { return closed; }, 10s));
  EXPECT_FALSE(Port.Active());

  Port.SetReceiveCallBack([this](const TByteString& Data) { Received += Data; });
  Port.Open();
  ASSERT_TRUE(Port.Active());
  ASSERT_EQ(Ask("send 2 " + Hex("42")), "ok");
  ASSERT_TRUE(Loop.RunUntil([&] { return Received == "42"; }, 10s));
}

TEST_F(ComPortOnWindows, EchoedKeysComeBackOneWriteEach) {
  ASSERT_EQ(Ask("echo 2"), "ok");
  Port.SetPort("COM2");
  Port.SetReceiveMode(rmRAW);
  Port.Open();
  for (const char key : std::string("D0P090010\r")) {
    Port.SendString(std::string(1, key));
  }
  ASSERT_TRUE(Loop.RunUntil([&] { return Received.size() >= 10; }, 10s));
  EXPECT_EQ(Received, "D0P090010\r");
  ASSERT_EQ(Ask("hold 2"), "ok");
}

// Exactly the ports the peer maps, in port-number order: COM2 before COM10, and COM10 under
// the name that reaches it.
TEST(ListComPortsOnWindows, FindsTheMappedPortsInNumberOrder) {
  TStringList list;
  list.Add("kept");
  ListComPorts(&list);
  EXPECT_EQ(list.Items,
            (std::vector<TByteString>{"kept", "COM1", "COM2", "COM3", "COM4", "\\\\.\\COM10"}));
}

}  // namespace
