// Network ports against a station scripted by the test on loopback, for what ser2net on a pty
// never sends (modem-line and line-state notifications) and for hostile servers.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "OpenErrorOf.h"
#include "ProcSelf.h"
#include "Ser2net.h"
#include "network/Rfc2217.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Three bytes of a Telnet command: IAC, the verb and the option. For example, Verb(kDo, kComPort)
// is the station's agreement to the COM-port option.
std::string Verb(uint8_t Verb, uint8_t Option) {
  return {static_cast<char>(Telnet::kIac), static_cast<char>(Verb), static_cast<char>(Option)};
}

// A COM-port subnegotiation as it goes over the wire.
std::string ComPort(uint8_t Command, const std::string& Value) {
  std::string escaped;
  // The value goes through the session's own escaping, so a 0xFF inside it is doubled exactly as
  // the port doubles it. The frame is then IAC SB, the COM-port option, the command, the escaped
  // value and IAC SE.
  TTelnetSession::Escape(Value.data(), Value.size(), escaped);
  return "\xff\xfa\x2c"s + static_cast<char>(Command) + escaped + "\xff\xf0";
}

// The exact bytes the port sends right after connecting, in this order. Tests compare the bytes
// the station gets against this string byte for byte.
const std::string kOpening =
    Verb(Telnet::kWill, Telnet::kBinary) + Verb(Telnet::kDo, Telnet::kBinary) +
    Verb(Telnet::kWill, Telnet::kSuppressGoAhead) + Verb(Telnet::kDo, Telnet::kSuppressGoAhead) +
    Verb(Telnet::kWill, Telnet::kComPort);
// The station's DO for the COM-port option; the tests expect the settings only after the port has
// seen it.
const std::string kAgreed = Verb(Telnet::kDo, Telnet::kComPort);

// One accepted connection on 127.0.0.1, played by the test.
class ScriptedStation {
 public:
  // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back. A
  // backlog of 1 is enough because each test takes one connection.
  ScriptedStation() {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(FListener, 1);
    getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
  }
  ~ScriptedStation() {
    // The connection is closed before the listener; CloseConnection's -1 mark keeps a test's
    // earlier close from being repeated here.
    CloseConnection();
    close(FListener);
  }

  std::string Name(const std::string& Scheme) const {
    return Scheme + "://127.0.0.1:" + std::to_string(FPort);
  }
  // The port's Open has connected already: the connection waits in the listener's queue.
  void Accept() { FConnection = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC); }
  void Send(const std::string& Bytes) {
    // send may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL makes a closed peer an error return rather than SIGPIPE.
    for (size_t sent = 0; sent < Bytes.size();) {
      const ssize_t n = send(FConnection, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      sent += static_cast<size_t>(n);
    }
  }
  // What the port sent, taken without waiting.
  const std::string& Received() {
    char buffer[4096];
    ssize_t n;
    // Drains whatever is ready and appends it. Bytes therefore accumulate across calls until
    // TakeReceived, which lets a wait poll the growing size.
    while ((n = recv(FConnection, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      FReceived.append(buffer, static_cast<size_t>(n));
    }
    return FReceived;
  }
  std::string TakeReceived() {
    Received();
    // Emptying the buffer makes the next comparison see only what was sent afterwards.
    return std::exchange(FReceived, {});
  }
  void CloseConnection() {
    if (FConnection >= 0) {
      close(FConnection);
      FConnection = -1;
    }
  }

 private:
  int FListener = -1;
  int FConnection = -1;
  uint16_t FPort = 0;
  std::string FReceived;
};

// Received collects the port's data in raw mode. Errors are counted and also logged in Events, so
// their order against modem-line events shows.
class StationPort : public testing::Test {
 protected:
  ScriptedStation Station;
  TestMainLoop Loop;
  TComPort Port;
  TByteString Received;
  std::vector<std::string> Events;
  int Errors = 0;

  void SetUp() override {
    // SetUp never opens; each test opens the port itself, some after switching to the tcp scheme.
    Port.SetPort(Station.Name("rfc2217"));
    Port.SetReceiveMode(rmRAW);
    Port.SetReceiveCallBack([this](const TByteString& Data) { Received += Data; });
    Port.SetOnError([this](TObject*) {
      ++Errors;
      Events.push_back("error");
    });
  }

  void WatchModemLines() {
    // Builds a handler that logs, for example, "CTS on" or "CTS off". Line points at a string
    // literal, so capturing the pointer is enough.
    const auto record = [this](const char* Line) {
      return [this, Line](bool On) { Events.push_back(Line + std::string(On ? " on" : " off")); };
    };
    Port.SetOnCTSChanged(record("CTS"));
    Port.SetOnDSRChanged(record("DSR"));
    Port.SetOnRingChanged(record("ring"));
    Port.SetOnRLSDChanged(record("RLSD"));
  }

  // Opens, and agrees to the COM-port option once the opening has come.
  void OpenAndAgree() {
    Port.Open();
    Station.Accept();
    // The opening may arrive in pieces, so the count is awaited before the comparison.
    ASSERT_TRUE(StationReceives(kOpening.size()));
    EXPECT_EQ(Station.TakeReceived(), kOpening);
    Station.Send(kAgreed);
  }

  bool StationReceives(size_t Count) {
    // RunUntilSeen turns the main loop while polling the station, so the port's writes get a
    // chance to run between checks.
    return RunUntilSeen(Loop, [&] { return Station.Received().size() >= Count; });
  }
  bool PortReceives(const TByteString& Data) {
    // Waits until Data appears anywhere in Received, so callers compare Received afterwards to
    // show that nothing else came.
    return Loop.RunUntil([&] { return Received.find(Data) != TByteString::npos; });
  }
};

TEST_F(StationPort, TheSettingsGoOnceTheStationAgreesAndA0xFFCrossesBothWays) {
  Port.Open();
  Station.Accept();
  ASSERT_TRUE(StationReceives(kOpening.size()));
  // Nothing waits for an answer: until the station agrees, only the requests are sent.
  Loop.RunFor(50ms);
  // After the 50 ms wait, only the opening has arrived.
  EXPECT_EQ(Station.TakeReceived(), kOpening);

  Station.Send(kAgreed);
  using namespace ComPortCommand;
  // The exact sequence after agreement, in order. The baud rate goes as four big-endian bytes:
  // 0x2580 is 9600. With no modem-line handlers, the modem-state mask is zero.
  const std::string settings =
      ComPort(kPurgeData, "\x03") + ComPort(kSetBaudRate, "\x00\x00\x25\x80"s) +
      ComPort(kSetDataSize, "\x08") + ComPort(kSetParity, "\x01") + ComPort(kSetStopSize, "\x01") +
      ComPort(kSetControl, "\x01") + ComPort(kSetControl, "\x09") + ComPort(kSetControl, "\x0c") +
      ComPort(kSetLineStateMask, "\x1e") + ComPort(kSetModemStateMask, "\x00"s);
  ASSERT_TRUE(StationReceives(settings.size()));
  EXPECT_EQ(Station.TakeReceived(), settings);

  // A 0xFF in the data goes out doubled, and a doubled pair from the station reaches the callback
  // as one byte.
  Port.SendString("\xff"s + "A");
  ASSERT_TRUE(StationReceives(3));
  EXPECT_EQ(Station.TakeReceived(), "\xff\xff"s + "A");
  Station.Send("\xff\xff"s + "B");
  ASSERT_TRUE(PortReceives("\xff"s + "B"));
  EXPECT_EQ(Received, "\xff"s + "B");
  EXPECT_EQ(Errors, 0);
}

// A plain Telnet server refuses the option: the bytes still go both ways, without settings.
TEST_F(StationPort, AStationThatRefusesTheOptionStillCarriesTheBytes) {
  Port.Open();
  Station.Accept();
  ASSERT_TRUE(StationReceives(kOpening.size()));
  Station.TakeReceived();
  // The refusals and the data come in one send, so the data must get through right behind them.
  Station.Send(Verb(Telnet::kDont, Telnet::kComPort) + Verb(Telnet::kDont, Telnet::kBinary) +
               Verb(Telnet::kWont, Telnet::kBinary) + "7030012\r");
  ASSERT_TRUE(PortReceives("7030012\r"));
  Port.SendString("\xff"s + "?");
  ASSERT_TRUE(StationReceives(3));
  // The wait lets any late answer to the refusals show. Only the escaped data comes, and a 0xFF is
  // still doubled although binary was refused.
  Loop.RunFor(20ms);
  EXPECT_EQ(Station.TakeReceived(), "\xff\xff"s + "?");
  EXPECT_EQ(Received, "7030012\r");
  EXPECT_EQ(Errors, 0);
}

TEST_F(StationPort, NotificationsBecomeTheEventsOfALocalPort) {
  // The handlers are set before Open, so the modem-state mask asked for is 0xff, not the zero of
  // the first test.
  WatchModemLines();
  OpenAndAgree();
  // With handlers for the lines, the station is asked for every modem-line change.
  const std::string masks = ComPort(ComPortCommand::kSetLineStateMask, "\x1e") +
                            ComPort(ComPortCommand::kSetModemStateMask, "\xff");
  ASSERT_TRUE(
      RunUntilSeen(Loop, [&] { return Station.Received().find(masks) != std::string::npos; }));
  // Notifications from the server carry the command number raised by kServerOffset.
  constexpr uint8_t kModemState = ComPortCommand::kServerOffset + ComPortCommand::kNotifyModemState;
  constexpr uint8_t kLineState = ComPortCommand::kServerOffset + ComPortCommand::kNotifyLineState;
  struct Case {
    uint8_t Command;
    uint8_t Value;
    std::vector<std::string> Expected;
  };
  // The modem values build on each other. 0xE0 keeps the upper bits that 0xE4 set and sets none of
  // the low ones, so no event follows.
  const Case cases[] = {
      {kModemState, 0x11, {"CTS on"}},
      {kModemState, 0x01, {"CTS off"}},
      {kModemState, 0x22, {"DSR on"}},
      {kModemState, 0xA8, {"RLSD on"}},
      {kModemState, 0xE4, {"ring on"}},
      // Only what changed is reported.
      {kModemState, 0xE0, {}},
      {kLineState, 0x08, {"error"}},  // framing
      {kLineState, 0x02, {"error"}},  // overrun
      // As on a local port: a break is no error, and parity goes unchecked.
      {kLineState, 0x10, {}},
      {kLineState, 0x04, {}},
  };
  for (const Case& notification : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int(notification.Command) << " value "
                                    << int(notification.Value));
    Events.clear();
    Received.clear();
    // Every notification is followed by "x" in the same stream, so once "x" arrives the
    // notification before it has been handled.
    Station.Send(ComPort(notification.Command, std::string(1, char(notification.Value))) + "x");
    ASSERT_TRUE(PortReceives("x"));
    if (!notification.Expected.empty()) {
      ASSERT_TRUE(Loop.RunUntil([&] { return Events.size() >= notification.Expected.size(); }));
    }
    // Nothing more comes: a line change travels apart from the data, and is due at once.
    Loop.RunFor(20ms);
    EXPECT_EQ(Events, notification.Expected);
  }
}

TEST_F(StationPort, HostileSequencesAreRefusedOrDroppedAndTheDataGetsThrough) {
  OpenAndAgree();
  // Waits for the settings to begin, gives them 20 ms to finish, then discards them, so each case
  // sees only its own answers.
  ASSERT_TRUE(StationReceives(1));
  Loop.RunFor(20ms);
  Station.TakeReceived();
  std::string unknownRequests, optionLoop;
  // In each of the 200 rounds, option 99 gets DO and WILL, which are refused with WONT and DONT.
  // DONT and WONT for an option already off get no answer.
  for (int i = 0; i < 200; ++i) {
    unknownRequests += Verb(Telnet::kDo, 99) + Verb(Telnet::kWill, 99) + Verb(Telnet::kDont, 99) +
                       Verb(Telnet::kWont, 99);
    optionLoop += Verb(Telnet::kWill, Telnet::kBinary) + Verb(Telnet::kWont, Telnet::kBinary);
  }
  std::string answersToUnknown;
  for (int i = 0; i < 200; ++i) {
    answersToUnknown += Verb(Telnet::kWont, 99) + Verb(Telnet::kDont, 99);
  }
  // The first offer answers the port's own request.
  std::string answersToLoop = Verb(Telnet::kDont, Telnet::kBinary);
  for (int i = 1; i < 200; ++i) {
    answersToLoop += Verb(Telnet::kDo, Telnet::kBinary) + Verb(Telnet::kDont, Telnet::kBinary);
  }
  struct Case {
    const char* What;
    std::string Sent;
    TByteString Data;
    std::string Answer;
  };
  // The cases show that a 1 MiB subnegotiation is dropped, and one cut short by IAC DO 99 is
  // dropped while the command is still answered. They also show that a subnegotiation of another
  // option and lone command bytes are swallowed.
  const Case cases[] = {
      {"an endless subnegotiation, ended at last",
       "\xff\xfa\x2c\x6b"s + std::string(1 << 20, '\x10') + "\xff\xf0" + "ok1", "ok1", ""},
      {"a subnegotiation cut short by a command", "\xff\xfa\x2c\x6a\x08\xff\xfd\x63ok2"s, "ok2",
       Verb(Telnet::kWont, 99)},
      {"a subnegotiation of another option", "\xff\xfa\x18\x01\xff\xf0ok3"s, "ok3", ""},
      {"a lone command byte", "\xff\xf1ok4\xff\xf9"s, "ok4", ""},
      {"unknown options, again and again", unknownRequests + "ok5", "ok5", answersToUnknown},
      // Each request that changes the option's state is answered once; nothing goes on by itself.
      {"an option turned on and off", optionLoop + "ok6", "ok6", answersToLoop},
  };
  for (const Case& hostile : cases) {
    SCOPED_TRACE(hostile.What);
    Received.clear();
    Station.Send(hostile.Sent);
    ASSERT_TRUE(PortReceives(hostile.Data));
    EXPECT_EQ(Received, hostile.Data);
    // "back" goes after each case, so every answer the port gives to the hostile bytes lies before
    // it in the station's stream.
    Port.SendString("back");
    ASSERT_TRUE(
        RunUntilSeen(Loop, [&] { return Station.Received().find("back") != std::string::npos; }));
    EXPECT_EQ(Station.TakeReceived(), hostile.Answer + "back");
  }
  EXPECT_EQ(Errors, 0);
}

TEST_F(StationPort, TheStationGoneGivesOneErrorAndTheReaderSleeps) {
  const std::set<int> threadsBefore = SettledThreadIds(Loop);
  int closed = 0;
  Port.SetOnPortClose([&](TObject*) { ++closed; });
  OpenAndAgree();
  // The reader is the thread that appeared between the settled set and now.
  const int reader = TheNewThread(threadsBefore, ThreadIds());
  ASSERT_NE(reader, 0);
  // 64 KiB are sent before the close; all of them must reach the callback before the single error.
  Station.Send(std::string(64 << 10, '7'));
  Station.CloseConnection();
  ASSERT_TRUE(Loop.RunUntil([&] { return Errors > 0; }));
  // Writing after the end must not raise a second error or wake the reader.
  Port.SendString("nobody listens");
  EXPECT_TRUE(SleepsOn(Loop, reader, 300ms)) << "the reader woke after the end";
  EXPECT_EQ(Errors, 1);
  EXPECT_EQ(Received, std::string(64 << 10, '7'));
  Port.Close();
  EXPECT_EQ(closed, 1);
  // Close fires OnPortClose once and ends the reader, so the thread set returns to what it was.
  EXPECT_TRUE(WaitForThreads(Loop, threadsBefore));
}

TEST_F(StationPort, RawTcpSendsNoTelnetAndLeaves0xFFAlone) {
  Port.SetPort(Station.Name("tcp"));
  Port.Open();
  Station.Accept();
  // Bytes shaped like Telnet commands go out unchanged, and no opening precedes them.
  Port.SendString("\xff\xfd\x2c"s);
  ASSERT_TRUE(StationReceives(3));
  Loop.RunFor(20ms);
  EXPECT_EQ(Station.TakeReceived(), "\xff\xfd\x2c"s);
  Station.Send("\xff\xfb\x01"s);
  ASSERT_TRUE(PortReceives("\xff\xfb\x01"s));
  Loop.RunFor(20ms);
  EXPECT_EQ(Received, "\xff\xfb\x01"s);
  // Nothing came back: the station's WILL got no answer.
  EXPECT_EQ(Station.TakeReceived(), "");
}

TEST(NetworkPortOpen, FailuresNameThePortAndTheReason) {
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  struct Case {
    std::string Name;
    std::string Reason;
  };
  const Case cases[] = {
      {refused, "Connection refused"},
      {"tcp://127.0.0.1", "Invalid argument"},
      {"tcp://127.0.0.1:", "Invalid argument"},
      {"tcp://:2217", "Invalid argument"},
      {"tcp://127.0.0.1:0", "Invalid argument"},
      {"tcp://127.0.0.1:65536", "Invalid argument"},
      {"tcp://127.0.0.1:22x", "Invalid argument"},
      {"rfc2217://::1:2217", "Invalid argument"},
      {"rfc2217://[::1:2217", "Invalid argument"},
      {"rfc2217://[::1]2217", "Invalid argument"},
  };
  TestMainLoop loop;
  // One port object serves every case; after each failure it must stay inactive.
  TComPort port;
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.Name);
    port.SetPort(failure.Name);
    // The message is "TCOMPORT : cannot open", the name, a carriage return and the system's error
    // text. Names that do not parse fail as Invalid argument at Open, as does port 0.
    EXPECT_EQ(OpenErrorOf(port), "TCOMPORT : cannot open " + failure.Name + "\r" + failure.Reason);
    EXPECT_FALSE(port.Active());
  }
}

TEST(NetworkPortOpen, AStationThatDoesNotAnswerFailsWithinTheTimeLimit) {
  // A listener whose queue is full drops new connections unanswered, as a host that is off.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a backlog of 0, two pending connections fill the queue, so the port's connect gets no
  // answer and Open's time limit ends it. The queued sockets are nonblocking so connect returns at
  // once.
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::vector<int> queued;
  for (int i = 0; i < 2; ++i) {
    queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  TComPort port;
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  port.SetPort(name);
  EXPECT_EQ(OpenErrorOf(port), "TCOMPORT : cannot open " + name + "\rConnection timed out");
  // The queued connections are closed only after Open has given up, so the queue stays full the
  // whole time.
  for (const int fd : queued) {
    close(fd);
  }
  close(listener);
}

}  // namespace
