// The serial device on Windows: a handle opened for overlapped operation, so that the reader's
// pending WaitCommEvent and the main thread's reads and writes can be outstanding together.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace {

// The DCB's flags (fBinary, the flow-control and filtering bits) are one word of bit fields
// right after BaudRate; the reader sets that word whole.
constexpr size_t kDcbFlagsOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == kDcbFlagsOffset + sizeof(DWORD));

DWORD DcbFlags(const DCB& Block) {
  DWORD flags;
  std::memcpy(&flags, reinterpret_cast<const char*>(&Block) + kDcbFlagsOffset, sizeof flags);
  return flags;
}

void SetDcbFlags(DCB& Block, DWORD Flags) {
  std::memcpy(reinterpret_cast<char*>(&Block) + kDcbFlagsOffset, &Flags, sizeof Flags);
}

HANDLE NewManualResetEvent(bool Signalled) {
  return CreateEventA(nullptr, TRUE, Signalled ? TRUE : FALSE, nullptr);
}

// A write in flight owns its completion record and its copy of the bytes until it completes, so
// a record is never shared by two pending writes and the caller's buffer may go at once.
struct TPendingWrite {
  OVERLAPPED Overlapped{};
  std::string Bytes;
};

class TWin32SerialDevice final : public TSerialDevice {
 public:
  TWin32SerialDevice() {
    // Manual reset and created signalled, as the wait's completion event is.
    FWaitOverlapped.hEvent = NewManualResetEvent(true);
    FReadDone = NewManualResetEvent(false);
    FWriteDone = NewManualResetEvent(false);
  }

  ~TWin32SerialDevice() override {
    Close();
    CloseHandle(FWaitOverlapped.hEvent);
    CloseHandle(FReadDone);
    CloseHandle(FWriteDone);
  }

  bool Open(const std::string& Name) override {
    Close();
    const HANDLE handle = CreateFileA(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      FOpenError = static_cast<int>(GetLastError());
      return false;
    }
    // A read returns at once with what the driver holds: the reader asks only for bytes that
    // were reported queued, and a short read must not wait for the rest.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle, &timeouts);
    FHandle = handle;
    FGone = false;
    FWaitArmed = false;
    FWaitFailed = false;
    return true;
  }

  int OpenError() const override { return FOpenError; }
  bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }

  void Close() override {
    if (FHandle == INVALID_HANDLE_VALUE) {
      return;
    }
    // Pending operations write into records of ours: they must have ended before those go.
    CancelIoEx(FHandle, nullptr);
    DWORD ignored;
    if (FWaitArmed) {
      GetOverlappedResult(FHandle, &FWaitOverlapped, &ignored, TRUE);
      FWaitArmed = false;
    }
    if (FWrite) {
      GetOverlappedResult(FHandle, &FWrite->Overlapped, &ignored, TRUE);
      FWrite.reset();
    }
    CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }

  bool GetState(TDeviceControlBlock& State) override {
    FDCB.DCBlength = sizeof FDCB;
    if (!GetCommState(FHandle, &FDCB)) {
      return false;
    }
    State.BaudRate = FDCB.BaudRate;
    State.ByteSize = FDCB.ByteSize;
    State.Parity = FDCB.Parity;
    State.StopBits = FDCB.StopBits;
    State.Flags = DcbFlags(FDCB);
    return true;
  }

  // Writes the block last read, with the reader's fields in it, so every other field keeps what
  // the driver had.
  bool SetState(const TDeviceControlBlock& State) override {
    FDCB.DCBlength = sizeof FDCB;
    FDCB.BaudRate = State.BaudRate;
    FDCB.ByteSize = State.ByteSize;
    FDCB.Parity = State.Parity;
    FDCB.StopBits = State.StopBits;
    SetDcbFlags(FDCB, State.Flags);
    return SetCommState(FHandle, &FDCB);
  }

  bool SetupQueues(uint32_t InputSize, uint32_t OutputSize) override {
    return SetupComm(FHandle, InputSize, OutputSize);
  }

  bool SetEventMask(uint32_t Mask) override {
    FEventsWatched = Mask;
    return SetCommMask(FHandle, Mask);
  }

  bool PurgeQueues(uint32_t Flags) override { return PurgeComm(FHandle, Flags); }

  bool Escape(TEscapeFunction Function) override {
    return EscapeCommFunction(FHandle, Function == TEscapeFunction::ClearDtr ? CLRDTR : CLRRTS);
  }

  // The wait event is reset by the reader when it takes an event, so while the next
  // WaitCommEvent is not issued the reader's wait does not see it.
  void ArmWait() override {
    if (FGone) {
      return;
    }
    FWaitMask = 0;
    ResetEvent(FWaitOverlapped.hEvent);
    // Set before the wait is issued: once it is, the reader may take its end at any moment.
    FWaitArmed = true;
    if (WaitCommEvent(FHandle, &FWaitMask, &FWaitOverlapped)) {
      // Completed at once: make sure the wait sees it.
      SetEvent(FWaitOverlapped.hEvent);
    } else if (GetLastError() != ERROR_IO_PENDING) {
      // The device refuses to be waited on: it has gone away, which the reader reports.
      FWaitArmed = false;
      FWaitFailed = true;
      SetEvent(FWaitOverlapped.hEvent);
    }
  }

  uint32_t ModemStatus() override {
    DWORD status = 0;
    if (!GetCommModemStatus(FHandle, &status)) {
      return 0;
    }
    return status;
  }

  TWaitResult WaitForEvent(TEvent& Stop, TEvent& Wake, TWaitFor What) override {
    // The driver signals modem-line changes itself, so What.ModemLines asks for nothing here.
    HANDLE handles[4] = {Stop.Handle(), FWaitOverlapped.hEvent, Wake.Handle(), FWriteDone};
    // The write event stays set once the write in flight has completed, until the next starts.
    const DWORD count = What.Writable ? 4 : 3;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    switch (result) {
      case WAIT_OBJECT_0:
        return TWaitResult::Stop;
      case WAIT_OBJECT_0 + 1:
        return TWaitResult::DeviceEvent;
      case WAIT_OBJECT_0 + 2:
        Wake.Reset();
        return TWaitResult::Other;
      case WAIT_OBJECT_0 + 3:
        return TWaitResult::Writable;
      case WAIT_FAILED:
        return TWaitResult::Failed;
      default:
        return TWaitResult::Other;
    }
  }

  bool TakeEvent(uint32_t& EventMask) override {
    ResetEvent(FWaitOverlapped.hEvent);
    // Wine signals a WaitCommEvent that failed at once a second time, after the failure was
    // taken: the device has gone and there is nothing more to take.
    if (FGone) {
      return false;
    }
    FWaitArmed = false;
    DWORD ignored;
    if (FWaitFailed || !GetOverlappedResult(FHandle, &FWaitOverlapped, &ignored, FALSE)) {
      // Said once; never waited on again, so a dead handle cannot keep the reader busy.
      FWaitFailed = false;
      FGone = true;
      EventMask = CommEvent::Err & FEventsWatched;
    } else {
      EventMask = FWaitMask;
    }
    // A mask of 0 (the wait ended by a change of the mask) is handed over too; it delivers
    // nothing.
    return true;
  }

  // The driver keeps the events that come while no wait is pending and ends the next wait with
  // them at once, so bytes taken here would come back as an event with nothing to read.
  bool TakeEventNow(uint32_t&) override { return false; }

  bool SampleLines(TLineChange&) override { return false; }

  bool ClearError(uint32_t& Errors, uint32_t& InQueue) override {
    DWORD errors = 0;
    COMSTAT status{};
    if (FGone || !ClearCommError(FHandle, &errors, &status)) {
      Errors = 0;
      InQueue = 0;
      return false;
    }
    Errors = errors;
    InQueue = status.cbInQue;
    return true;
  }

  size_t Read(char* Buffer, size_t Count) override {
    if (Count == 0 || FGone) {
      return 0;
    }
    // A record with an event of its own: the handle itself also signals the reader's wait, so
    // only this event tells that this read has ended. With the read time-outs set at open it
    // ends at once.
    std::memset(&FReadOverlapped, 0, sizeof FReadOverlapped);
    FReadOverlapped.hEvent = FReadDone;
    DWORD read = 0;
    if (!ReadFile(FHandle, Buffer, static_cast<DWORD>(Count), nullptr, &FReadOverlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return 0;
    }
    if (!GetOverlappedResult(FHandle, &FReadOverlapped, &read, TRUE)) {
      return 0;
    }
    return read;
  }

  // One write in flight at a time; while it is, nothing more is taken and the reader's wait
  // watches for its completion ("writable"). The caller keeps later bytes in order meanwhile.
  ptrdiff_t Write(const char* Buffer, size_t Count) override {
    if (FWrite) {
      if (!HasOverlappedIoCompleted(&FWrite->Overlapped)) {
        return 0;
      }
      DWORD written;
      const bool completed = GetOverlappedResult(FHandle, &FWrite->Overlapped, &written, FALSE);
      FWrite.reset();
      if (!completed) {
        return -1;
      }
    }
    if (Count == 0) {
      return 0;
    }
    auto write = std::make_unique<TPendingWrite>();
    write->Bytes.assign(Buffer, Count);
    write->Overlapped.hEvent = FWriteDone;
    ResetEvent(FWriteDone);
    if (!WriteFile(FHandle, write->Bytes.data(), static_cast<DWORD>(Count), nullptr,
                   &write->Overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
      return -1;
    }
    FWrite = std::move(write);
    return static_cast<ptrdiff_t>(Count);
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  int FOpenError = 0;
  DCB FDCB{};
  OVERLAPPED FWaitOverlapped{};
  DWORD FWaitMask = 0;
  bool FWaitArmed = false;
  bool FWaitFailed = false;
  // Set by the reader when it takes the failure; read by whichever thread arms the wait.
  std::atomic<bool> FGone{false};
  uint32_t FEventsWatched = CommEvent::Watched;
  OVERLAPPED FReadOverlapped{};
  HANDLE FReadDone = nullptr;
  HANDLE FWriteDone = nullptr;
  std::unique_ptr<TPendingWrite> FWrite;
};

}  // namespace

std::unique_ptr<TSerialDevice> CreatePlatformSerialDevice() {
  return std::make_unique<TWin32SerialDevice>();
}

std::string SystemErrorMessage(int Code) {
  char buffer[512];
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(Code), 0, buffer, sizeof buffer, nullptr);
  if (length == 0) {
    return "error " + std::to_string(Code);
  }
  return std::string(buffer, length);
}
