// What the reader asks of an adapter's modem lines and error counters, on a pty that a shim of
// the two ioctls makes look like an adapter that has both: nothing at all while the port is idle
// and no modem handler is assigned; the lines every so often while one is; the counters with each
// event, so that every line error still raises OnError.
#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

#include <gtest/gtest.h>

#include "ComPort.h"
#include "MainLoop.h"
#include "ProcSelf.h"
#include "PtyPair.h"

namespace {

// The adapter the shim plays: the device number of the test's pty slave, its lines, its counts.
std::atomic<dev_t> adapter{0};
std::atomic<int> adapterLines{0};
std::mutex countsMutex;
serial_icounter_struct adapterCounts{};
std::atomic<long> samples{0};

bool IsAdapter(int Fd) {
  struct stat status {};
  return adapter.load() != 0 && fstat(Fd, &status) == 0 && S_ISCHR(status.st_mode) &&
         status.st_rdev == adapter.load();
}

}  // namespace

extern "C" int ioctl(int Fd, unsigned long Request, ...) {
  using TIoctl = int (*)(int, unsigned long, void*);
  static const auto real = reinterpret_cast<TIoctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list arguments;
  va_start(arguments, Request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if ((Request == TIOCMGET || Request == TIOCGICOUNT) && IsAdapter(Fd)) {
    ++samples;
    if (Request == TIOCMGET) {
      *static_cast<int*>(argument) = adapterLines.load();
    } else {
      std::lock_guard lock(countsMutex);
      *static_cast<serial_icounter_struct*>(argument) = adapterCounts;
    }
    return 0;
  }
  return real(Fd, Request, argument);
}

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
    struct stat status {};
    ASSERT_EQ(stat(Pty.SlavePath().c_str(), &status), 0);
    adapter = status.st_rdev;
    Port.SetPort(Pty.SlavePath());
    Port.SetReceiveMode(rmRAW);
    Port.SetReceiveCallBack([this](const TByteString& Data) { Received += Data; });
    Port.SetOnError([this](TObject*) { ++Errors; });
  }

  void TearDown() override {
    Port.Close();
    adapter = 0;
  }

  void Open() {
    const std::set<int> before = SettledThreadIds(Loop);
    Port.Open();
    Reader = TheNewThread(before, ThreadIds());
    ASSERT_NE(Reader, 0);
    ASSERT_TRUE(RunUntilSeen(Loop, [&] { return BlockedInWait(Reader); }));
  }

  // The samples taken and the reader's wake-ups while the port sits idle for a while.
  std::pair<long, long> IdleFor(std::chrono::milliseconds Duration) {
    const long samplesBefore = samples.load();
    const long switchesBefore = VoluntaryContextSwitches(Reader);
    Loop.RunFor(Duration);
    return {samples.load() - samplesBefore, VoluntaryContextSwitches(Reader) - switchesBefore};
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
  adapterLines = TIOCM_CTS;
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
    {
      std::lock_guard lock(countsMutex);
      adapterCounts.cts += c.Transitions;
    }
    adapterLines = c.Lines;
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
    {
      std::lock_guard lock(countsMutex);
      adapterCounts.*c.Counter += 1;
    }
    Pty.Write(std::string(1, '\0'));
    ASSERT_TRUE(Loop.RunUntil([&] { return Received.size() == 1; }));
    Pty.Write("7");
    ASSERT_TRUE(Loop.RunUntil([&] { return Received.size() == 2; }));
    EXPECT_EQ(Errors, c.Errors);
  }
}

}  // namespace
