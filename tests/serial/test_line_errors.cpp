// Which of the driver's error counts raise OnError. A pty has no counters, so the counting is
// tested on samples; that parity checking follows the flags word is seen on a real pty.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "PtyPair.h"
#include "linux/SerialDevice.h"

namespace {

// Each case raises one counter by one between two samples, so only the difference between samples
// may be reported, never the running totals.
TEST(LineErrors, FramingOverrunAndLostBytesAlwaysParityOnlyWhenChecked) {
  struct Case {
    const char* Title;
    // A pointer to member, so one loop can raise whichever counter a case names.
    int serial_icounter_struct::*Counter;
    bool ParityChecked;
    uint32_t Errors;  // what ClearError reports
    uint32_t Events;  // what an event or a line sample reports
  };
  // Break gives an error bit but no event, modem line changes give events but no error bits, and
  // received bytes give neither even with parity checked.
  const Case cases[] = {
      {"framing", &serial_icounter_struct::frame, false, LineError::Frame, CommEvent::Err},
      {"overrun", &serial_icounter_struct::overrun, false, LineError::Overrun, CommEvent::Err},
      {"kernel buffer full: bytes lost", &serial_icounter_struct::buf_overrun, false,
       LineError::RxOver, CommEvent::Err},
      {"parity, not checked", &serial_icounter_struct::parity, false, 0, 0},
      {"parity, checked", &serial_icounter_struct::parity, true, LineError::RxParity,
       CommEvent::Err},
      {"break", &serial_icounter_struct::brk, false, LineError::Break, 0},
      {"CTS changed", &serial_icounter_struct::cts, false, 0, CommEvent::Cts},
      {"DSR changed", &serial_icounter_struct::dsr, false, 0, CommEvent::Dsr},
      {"carrier changed", &serial_icounter_struct::dcd, false, 0, CommEvent::Rlsd},
      {"ring changed", &serial_icounter_struct::rng, false, 0, CommEvent::Ring},
      {"bytes received", &serial_icounter_struct::rx, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    serial_icounter_struct before{};
    // Counts start at 7, not 0: code that read the totals instead of the differences would report
    // errors here on every sample.
    before.frame = before.parity = before.rx = 7;  // counts run on from earlier errors
    serial_icounter_struct after = before;
    after.*c.Counter += 1;
    EXPECT_EQ(LineErrorsBetween(before, after, c.ParityChecked), c.Errors);
    EXPECT_EQ(ErrorEvents(before, after, c.ParityChecked) | ModemLineEvents(before, after),
              c.Events);
    // A sample compared with itself must give nothing, so an unchanged counter never raises
    // OnError.
    EXPECT_EQ(LineErrorsBetween(after, after, c.ParityChecked), 0u);
    EXPECT_EQ(ErrorEvents(after, after, c.ParityChecked) | ModemLineEvents(after, after), 0u);
  }
}

TEST(LineErrors, ParityIsCheckedOnlyWhenTheFlagsWordAsksForIt) {
  PtyPair pty;
  const std::unique_ptr<TSerialDevice> device = CreatePlatformSerialDevice();
  ASSERT_TRUE(device->Open(pty.SlavePath()));
  // With parity even in both passes, only the ParityCheck bit differs, so INPCK must follow that
  // bit alone.
  for (const uint32_t flags :
       {ControlFlag::Binary | ControlFlag::ParityCheck, ControlFlag::Binary}) {
    SCOPED_TRACE(flags);
    TDeviceControlBlock state;
    state.BaudRate = 9600;
    state.Parity = ptEVEN;
    state.Flags = flags;
    ASSERT_TRUE(device->SetState(state));
    termios2 settings{};
    // Read through the master, which sees the slave's settings without going through the device.
    ASSERT_EQ(ioctl(pty.MasterFd(), TCGETS2, &settings), 0);
    EXPECT_EQ((settings.c_iflag & INPCK) != 0, (flags & ControlFlag::ParityCheck) != 0);
    TDeviceControlBlock read;
    // GetState must give back the flags word unchanged, ParityCheck bit included.
    ASSERT_TRUE(device->GetState(read));
    EXPECT_EQ(read.Flags, flags);
  }
  device->Close();
}

}  // namespace
