// What the reader asks of an adapter's modem lines and error counters, on a pty that the modem
// shim (support/PtyModemShim) makes look like an adapter that has both: nothing at all while the
// port is idle and no modem handler is assigned; the lines every so often while one is; the
// counters with each event, so that every line error still raises OnError.
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyModemShim.h"
#include "PtyPair.h"

namespace {

using namespace std::chrono_literals;

class AdapterPort : public testing::Test {
 protected:
  TestMainLoop Loop;
  PtyPair Pty;
  TComPort Port;
  TByteString Received;
  int Errors = 0;
  int Reader = 0;

  void SetUp() override {
    Port.SetPort(Pty.SlavePath());
    Port.SetReceiveMode(rmRAW);
    Port.SetReceiveCallBack([this](const TByteString& Data) { Received += Data; });
    Port.SetOnError([this](TObject*) { ++Errors; });
  }

  void TearDown() override { Port.Close(); }

  void Open() {
    const std::set<int> before = SettledThreadIds(Loop);
    Port.Open();
    Reader = TheNewThread(before, ThreadIds());
    ASSERT_NE(Reader, 0);
    ASSERT_TRUE(RunUntilSeen(Loop, [&] { return BlockedInWait(Reader); }));
  }

  // The samples taken and the reader's wake-ups while the port sits idle for a while.
  std::pair<long, long> IdleFor(std::chrono::milliseconds Duration) {
    const long samplesBefore = PtyModemShimReads();
    const long switchesBefore = VoluntaryContextSwitches(Reader);
    Loop.RunFor(Duration);
    return {PtyModemShimReads() - samplesBefore, VoluntaryContextSwitches(Reader) - switchesBefore};
  }
};

TEST_F(AdapterPort, IdleWithoutModemHandlerSamplesNothingAndNeverWakes) {
  Open();
  const auto [sampled, wakeUps] = IdleFor(500ms);
  EXPECT_EQ(sampled, 0);
  EXPECT_EQ(wakeUps, 0);
  // Receiving reads the counters once per event, the lines never.
  Pty.Write("abc");
  ASSERT_TRUE(Loop.RunUntil([&] { return Received == "abc"; }));
  EXPECT_EQ(IdleFor(300ms).first, 0);
}

TEST_F(AdapterPort, ModemLinesAreSampledWhileAHandlerIsAssigned) {
  std::vector<bool> cts;
  Port.SetOnCTSChanged([&](bool On) { cts.push_back(On); });
  Open();
  PtyModemShimSetLines(TIOCM_CTS);
  ASSERT_TRUE(Loop.RunUntil([&] { return !cts.empty(); }));
  EXPECT_EQ(cts, std::vector<bool>{true});
  EXPECT_GT(IdleFor(300ms).first, 0);

  Port.SetOnCTSChanged(nullptr);
  IdleFor(200ms);  // the reader learns it at its next sample
  const auto [sampled, wakeUps] = IdleFor(300ms);
  EXPECT_EQ(sampled, 0);
  EXPECT_EQ(wakeUps, 0);
}

TEST_F(AdapterPort, TheLastChangeOfALineCarriesItsLevelNow) {
  struct Case {
    const char* Title;
    int Lines;        // the lines once the case has happened
    int Transitions;  // of CTS, as its counter counts them
  };
  const Case cases[] = {
      {"CTS comes on", TIOCM_CTS, 1},
      {"CTS goes off and back on within one sample", TIOCM_CTS, 2},
      {"CTS goes off", 0, 1},
      {"CTS comes on and goes back off within one sample", 0, 2},
  };
  std::vector<bool> cts;
  Port.SetOnCTSChanged([&](bool On) { cts.push_back(On); });
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    const bool on = c.Lines & TIOCM_CTS;
    cts.clear();
    serial_icounter_struct counts = PtyModemShimCounts();
    counts.cts += c.Transitions;
    PtyModemShimSetCounts(counts);
    PtyModemShimSetLines(c.Lines);
    ASSERT_TRUE(Loop.RunUntil([&] { return !cts.empty() && cts.back() == on; }))
        << "last reported "
        << (cts.empty()  ? "nothing"
            : cts.back() ? "on"
                         : "off");
    IdleFor(300ms);  // a few samples more: nothing else is reported for the line
    EXPECT_EQ(cts.back(), on);
  }
}

TEST_F(AdapterPort, EveryLineErrorRaisesOnErrorWithTheBytesItCameWith) {
  struct Case {
    const char* Title;
    int serial_icounter_struct::*Counter;
    int Errors;
  };
  const Case cases[] = {
      {"framing: the spoiled byte", &serial_icounter_struct::frame, 1},
      {"overrun: the bytes after it", &serial_icounter_struct::overrun, 1},
      {"kernel buffer full", &serial_icounter_struct::buf_overrun, 1},
      {"break", &serial_icounter_struct::brk, 0},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    Errors = 0;
    Received.clear();
    serial_icounter_struct counts = PtyModemShimCounts();
    counts.*c.Counter += 1;
    PtyModemShimSetCounts(counts);
    Pty.Write(std::string(1, '\0'));
    ASSERT_TRUE(Loop.RunUntil([&] { return Received.size() == 1; }));
    Pty.Write("7");
    ASSERT_TRUE(Loop.RunUntil([&] { return Received.size() == 2; }));
    EXPECT_EQ(Errors, c.Errors);
  }
}

}  // namespace
