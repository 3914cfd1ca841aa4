/*
 * A scripted TSerialDevice that plays back FakeDeviceScript events in place of a real port. Every
 * device the factory makes shares one script through a shared_ptr, and each script member is read
 * or changed under the script's mutex, so the test thread and a reader thread can both use it. The
 * test pushes events; FEventReady is raised only while the wait is armed, WaitForEvent wakes on
 * it, and TakeEvent or TakeEventNow moves one event's data, lines and errors into the script's
 * input queue, line state and error flags, then disarms. Configuration calls only append to the
 * call log, so a test can check their order and arguments.
 */
#include "FakeSerialDevice.h"

#include <algorithm>

class FakeSerialDevice final : public TSerialDevice {
 public:
  explicit FakeSerialDevice(std::shared_ptr<FakeDeviceScript> Script) : S(std::move(Script)) {}

  bool Open(const std::string& Name) override {
    Log("Open " + Name);
    // Open succeeds exactly when the script has no open error; OpenError then reports that same
    // value.
    FOpen = S->FOpenError == 0;
    return FOpen;
  }
  int OpenError() const override { return S->FOpenError; }
  bool IsOpen() const override { return FOpen; }
  void Close() override {
    if (FOpen) {
      Log("Close");
      FOpen = false;
      // Disarming and clearing a pending ready signal lets the next ArmWait start clean; events
      // still queued stay in the script.
      std::lock_guard lock(S->FMutex);
      S->FArmed = false;
      S->FEventReady.Reset();
    }
  }
  bool GetState(TDeviceControlBlock& State) override {
    // Gives back what the last SetState stored, so a read-modify-write of the settings
    // round-trips; before any SetState it is a default-constructed block.
    State = FState;
    Log("GetState");
    return true;
  }
  bool SetState(const TDeviceControlBlock& State) override {
    FState = State;
    Log("SetState " + std::to_string(State.BaudRate) + " " + std::to_string(State.ByteSize) + " " +
        std::to_string(State.Parity) + " " + std::to_string(State.StopBits) + " " +
        std::to_string(State.Flags));
    return true;
  }
  bool SetupQueues(uint32_t InputSize, uint32_t OutputSize) override {
    Log("SetupQueues " + std::to_string(InputSize) + " " + std::to_string(OutputSize));
    return true;
  }
  bool SetEventMask(uint32_t Mask) override {
    Log("SetEventMask " + std::to_string(Mask));
    return true;
  }
  bool PurgeQueues(uint32_t Flags) override {
    Log("Purge " + std::to_string(Flags));
    return true;
  }
  bool Escape(TEscapeFunction Function) override {
    Log(Function == TEscapeFunction::ClearDtr ? "ClearDtr" : "ClearRts");
    return true;
  }

  // Push raises the ready signal only while armed, so arming must raise it itself when events
  // already wait. FArmedSinceLastEvent set here is what Idle waits for.
  void ArmWait() override {
    {
      std::lock_guard lock(S->FMutex);
      S->FArmed = true;
      S->FArmedSinceLastEvent = true;
      if (!S->FEvents.empty()) {
        S->FEventReady.Set();
      }
    }
    // The hook runs after the lock is released: a hook calling a script method, which takes the
    // same non-recursive mutex, would otherwise deadlock.
    if (S->FArmedHook) {
      S->FArmedHook();
    }
  }

  uint32_t ModemStatus() override {
    std::lock_guard lock(S->FMutex);
    ++S->FModemSamples;
    return S->FLines;
  }

  TWaitResult WaitForEvent(TEvent& Stop, TEvent& Wake, TWaitFor) override {
    // The result is the position in this list of the event that ended the wait: 0 Stop, 1 the
    // script's ready signal, 2 Wake.
    const size_t ready = WaitForAnyEvent({&Stop, &S->FEventReady, &Wake});
    // Checked before the index is used, so after FailWaits every wait reports Failed even when
    // Stop is also set.
    if (std::lock_guard lock(S->FMutex); S->FWaitsFail) {
      return TWaitResult::Failed;
    }
    switch (ready) {
      case 0:
        return TWaitResult::Stop;
      case 1:
        return TWaitResult::DeviceEvent;
      default:
        // Wake is reset here so the next wait does not end at once on the same wake-up.
        Wake.Reset();
        return TWaitResult::Other;
    }
  }

  bool TakeEvent(uint32_t& EventMask) override { return TakeNextEvent(EventMask); }
  // An event pushed while the wait is disarmed waits in the script, ready to be taken.
  bool TakeEventNow(uint32_t& EventMask) override {
    {
      std::lock_guard lock(S->FMutex);
      // Counted before taking, so a look that finds no event still counts.
      ++S->FLooksWithoutWaiting;
    }
    return TakeNextEvent(EventMask);
  }

  // Its lines change only with its events.
  bool SampleLines(TLineChange&) override { return false; }

  // Errors are read and cleared together, so each event's flags are reported once; InQueue is the
  // bytes still unread.
  bool ClearError(uint32_t& Errors, uint32_t& InQueue) override {
    std::lock_guard lock(S->FMutex);
    Errors = S->FErrors;
    S->FErrors = 0;
    InQueue = static_cast<uint32_t>(S->FInput.size());
    return true;
  }

  size_t Read(char* Buffer, size_t Count) override {
    std::lock_guard lock(S->FMutex);
    // For example Count 10, 6 bytes queued and a read limit of 4: 4 bytes are handed over and 2
    // stay queued.
    const size_t n = std::min({Count, S->FInput.size(), S->FReadLimit});
    S->FInput.copy(Buffer, n);
    S->FInput.erase(0, n);
    return n;
  }

  ptrdiff_t Write(const char* Buffer, size_t Count) override {
    std::lock_guard lock(S->FMutex);
    // Everything is accepted and recorded for Written().
    S->FWritten.append(Buffer, Count);
    return static_cast<ptrdiff_t>(Count);
  }

 private:
  // Delivers at most one event per call. Its data is appended to the input, the lines are
  // replaced, and errors are ORed in, so flags from several events build up until ClearError.
  bool TakeNextEvent(uint32_t& EventMask) {
    std::lock_guard lock(S->FMutex);
    // One-shot, as the real devices: nothing more fires until the wait is armed again.
    S->FEventReady.Reset();
    S->FArmed = false;
    if (S->FEvents.empty()) {
      return false;
    }
    FakeDeviceEvent event = std::move(S->FEvents.front());
    S->FEvents.pop_front();
    // Idle stays false from here until the reader arms again after this event.
    S->FArmedSinceLastEvent = false;
    S->FInput += event.Data;
    S->FLines = event.LinesAfter;
    S->FErrors |= event.Errors;
    EventMask = event.Mask;
    return true;
  }

  void Log(std::string Call) {
    std::lock_guard lock(S->FMutex);
    S->FCalls.push_back(std::move(Call));
  }

  std::shared_ptr<FakeDeviceScript> S;
  bool FOpen = false;
  TDeviceControlBlock FState;
};

FakeDeviceScript::FakeDeviceScript() = default;

// When the wait is not armed the event only waits in the queue; the next ArmWait raises the signal
// for it.
void FakeDeviceScript::Push(FakeDeviceEvent Event) {
  std::lock_guard lock(FMutex);
  FEvents.push_back(std::move(Event));
  if (FArmed) {
    FEventReady.Set();
  }
}

void FakeDeviceScript::SetModemLines(uint32_t Lines) {
  std::lock_guard lock(FMutex);
  FLines = Lines;
}

void FakeDeviceScript::SetReadLimit(size_t Limit) {
  std::lock_guard lock(FMutex);
  FReadLimit = Limit;
}

void FakeDeviceScript::FailWaits() {
  std::lock_guard lock(FMutex);
  FWaitsFail = true;
  FEventReady.Set();  // ends the wait under way
}

bool FakeDeviceScript::Idle() const {
  std::lock_guard lock(FMutex);
  // For example, after the one pushed event is taken Idle is false; the reader's next ArmWait
  // makes it true.
  return FEvents.empty() && FArmedSinceLastEvent;
}

size_t FakeDeviceScript::ModemSamples() const {
  std::lock_guard lock(FMutex);
  return FModemSamples;
}

size_t FakeDeviceScript::LooksWithoutWaiting() const {
  std::lock_guard lock(FMutex);
  return FLooksWithoutWaiting;
}

std::vector<std::string> FakeDeviceScript::Calls() const {
  std::lock_guard lock(FMutex);
  return FCalls;
}

std::string FakeDeviceScript::Written() const {
  std::lock_guard lock(FMutex);
  return FWritten;
}

TSerialDeviceFactory FakeDeviceFactory(std::shared_ptr<FakeDeviceScript> Script) {
  // Each call makes a fresh device, and all of them share this one script.
  return [Script] { return std::make_unique<FakeSerialDevice>(Script); };
}
