// Network ports on Windows (Winsock) against ser2net on loopback, with a Linux peer behind it
// that tells when the line settings have arrived and echoes every byte (network_port.sh).
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"

using namespace std::string_literals;

namespace {

std::string PortName(const char* Scheme, const char* Variable) {
  const char* port = std::getenv(Variable);
  return port == nullptr ? "" : std::string(Scheme) + "://127.0.0.1:" + port;
}

class NetworkPortOnWindows : public testing::Test {
 protected:
  TestMainLoop Loop;
  TComPort Port;
  TByteString Received;
  int Errors = 0;

  void SetUp() override {
    if (std::getenv("PANEL_SER2NET_TELNET") == nullptr) {
      GTEST_SKIP() << "run by network_port.sh, which starts ser2net";
    }
    Port.SetReceiveMode(rmRAW);
    Port.SetReceiveCallBack([this](const TByteString& Data) { Received += Data; });
    Port.SetOnError([this](TObject*) { ++Errors; });
  }

  bool ReceiveAtLeast(size_t Count) {
    return Loop.RunUntil([&] { return Received.size() >= Count; }, std::chrono::seconds(10));
  }
};

TEST_F(NetworkPortOnWindows, SettingsArriveAndBytesCrossBothWaysOverRfc2217) {
  Port.SetPort(PortName("rfc2217", "PANEL_SER2NET_TELNET"));
  Port.Open();
  // The peer says so once ser2net has set the pty to the port's 9600 bits per second.
  ASSERT_TRUE(ReceiveAtLeast(5));
  EXPECT_EQ(Received, "9600\r");
  const TByteString bytes = "\xff\x01\xff\xff"s + "7030012\r";
  Port.SendString(bytes);
  ASSERT_TRUE(ReceiveAtLeast(5 + bytes.size()));
  EXPECT_EQ(Received.substr(5), bytes);
  Port.Close();
  EXPECT_FALSE(Port.Active());
  EXPECT_EQ(Errors, 0);
}

TEST_F(NetworkPortOnWindows, OpenFailuresNameThePortAndTheReason) {
  Port.SetPort("tcp://127.0.0.1");
  try {
    Port.Open();
    FAIL() << "opened";
  } catch (const EComError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("TCOMPORT : cannot open tcp://127.0.0.1\r", 0), 0u)
        << error.what();
  }
  EXPECT_FALSE(Port.Active());
}

}  // namespace
