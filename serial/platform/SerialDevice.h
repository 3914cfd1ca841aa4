// What the reader asks of a serial device, one implementation per platform (and a scripted fake
// for tests). The operations follow the Windows comm API the reader was designed on; each backend
// gives their effect in its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ComTypes.h"
#include "platform/Event.h"

// The fields of the device control block that the reader reads and writes.
struct TDeviceControlBlock {
  uint32_t BaudRate = 0;
  uint8_t ByteSize = 8;
  uint8_t Parity = ptNONE;
  uint8_t StopBits = sbONE;
  // Flag bits of the Windows block (ControlFlag); the reader sets binary mode alone.
  uint32_t Flags = 1;
};

namespace ControlFlag {
constexpr uint32_t Binary = 0x0001;
constexpr uint32_t ParityCheck = 0x0002;
}  // namespace ControlFlag

namespace Purge {
constexpr uint32_t TxAbort = 0x0001;
constexpr uint32_t RxAbort = 0x0002;
constexpr uint32_t TxClear = 0x0004;
constexpr uint32_t RxClear = 0x0008;
}  // namespace Purge

enum class TEscapeFunction { ClearDtr, ClearRts };

// Error flags that ClearError reports (Windows CE_* values).
namespace LineError {
constexpr uint32_t RxOver = 0x0001;
constexpr uint32_t Overrun = 0x0002;
constexpr uint32_t RxParity = 0x0004;
constexpr uint32_t Frame = 0x0008;
constexpr uint32_t Break = 0x0010;
}  // namespace LineError

enum class TWaitResult { Stop, DeviceEvent, Writable, LinesDue, Other, Failed };

// What a wait watches besides the stop request, the wake-up and the armed device wait.
struct TWaitFor {
  bool Writable = false;    // the device can take more output
  bool ModemLines = false;  // the modem lines, where the device cannot signal their changes
};

// Modem-line changes found by sampling: the event bits, and the lines as they were before their
// last change, which for a changed line is the opposite of its level now.
struct TLineChange {
  uint32_t EventMask = 0;
  uint32_t ModemStatus = 0;
};

class TSerialDevice {
 public:
  virtual ~TSerialDevice() = default;

  // Opens Name exclusively for reading and writing, changing nothing on the device. On failure
  // returns false and OpenError() is the system's error code.
  virtual bool Open(const std::string& Name) = 0;
  virtual int OpenError() const = 0;
  virtual bool IsOpen() const = 0;
  // Releases the exclusive hold and closes; safe to call when not open.
  virtual void Close() = 0;

  virtual bool GetState(TDeviceControlBlock& State) = 0;
  virtual bool SetState(const TDeviceControlBlock& State) = 0;
  virtual bool SetupQueues(uint32_t InputSize, uint32_t OutputSize) = 0;
  virtual bool SetEventMask(uint32_t Mask) = 0;
  virtual bool PurgeQueues(uint32_t Flags) = 0;
  virtual bool Escape(TEscapeFunction Function) = 0;

  // The device wait is one-shot: once it has ended with an event it stays disarmed until
  // ArmWait, so whoever handles the event has the device's event state to itself. ArmWait is
  // called by the reader before its first wait and by the main thread once it has handled an
  // event; it is the only device call the two threads may make at the same time as a wait.
  virtual void ArmWait() = 0;
  // The modem lines (ModemLine bits) as they are now.
  virtual uint32_t ModemStatus() = 0;
  // Reader thread. Blocks until Stop is set (Stop wins when several are ready), the armed wait
  // ends (DeviceEvent), Wake is set (Other: the caller waits again with what it now watches), or
  // what What asks for: the device can take more output (Writable), or it is time to sample
  // modem lines whose changes the device cannot signal (LinesDue). Failed when the wait itself
  // fails: it would fail again at once, so the caller waits no more.
  virtual TWaitResult WaitForEvent(TEvent& Stop, TEvent& Wake, TWaitFor What) = 0;
  // Reader thread, after DeviceEvent: takes what the event brought, its event bits into
  // EventMask. False when it brought nothing to hand over: the caller arms again.
  virtual bool TakeEvent(uint32_t& EventMask) = 0;
  // Main thread, while the wait is disarmed after an event it has handled: takes, without
  // waiting, what has come since, as TakeEvent takes an event. False when nothing has come, or
  // when only an armed wait can tell: the caller arms again.
  virtual bool TakeEventNow(uint32_t& EventMask) = 0;
  // Reader thread, after LinesDue: modem-line changes since the last sample. False when none.
  virtual bool SampleLines(TLineChange& Change) = 0;
  // Clears the error state: Errors receives the LineError flags seen since the last call and
  // InQueue the number of bytes waiting to be read.
  virtual bool ClearError(uint32_t& Errors, uint32_t& InQueue) = 0;

  // Neither call waits. Read returns the number of bytes really read.
  virtual size_t Read(char* Buffer, size_t Count) = 0;
  // Takes what the device can accept now and is responsible for it from then on (the caller's
  // buffer may go as soon as this returns), in order after everything taken before; returns the
  // number taken. When that is fewer than Count, a wait watching Writable ends with Writable
  // once the device can take more. Returns -1 when the device can take nothing ever again
  // (it has gone away).
  virtual ptrdiff_t Write(const char* Buffer, size_t Count) = 0;
};

std::unique_ptr<TSerialDevice> CreatePlatformSerialDevice();
// The system's message text for an error code.
std::string SystemErrorMessage(int Code);
