#include "network/NetworkSerialDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "network/Rfc2217.h"

namespace {

constexpr std::string_view kTelnetScheme = "rfc2217://";
constexpr std::string_view kRawScheme = "tcp://";

class TNetworkSerialDevice final : public TSerialDevice {
 public:
  explicit TNetworkSerialDevice(std::unique_ptr<TSocket> Socket) : FSocket(std::move(Socket)) {}
  ~TNetworkSerialDevice() override { Close(); }

  bool Open(const std::string& Name) override {
    Close();
    TNetworkAddress address;
    if (!ParseNetworkPortName(Name, address)) {
      FOpenError = InvalidAddressError();
      return false;
    }
    FOpenError = FSocket->Connect(address.Host, address.Port, kConnectTimeout);
    if (FOpenError != 0) {
      return false;
    }
    FOpen = true;
    FGone = false;
    FSendFailed = false;
    FInput.clear();
    FInputHead = 0;
    FLineErrors = 0;
    FLineChanges = 0;
    FModemLines = 0;
    FModemLinesWatched = false;
    if (address.Telnet) {
      const std::lock_guard lock(FLock);
      FTelnet.emplace();
      FOutput = FTelnet->Start();
      FlushLocked();
    }
    return true;
  }

  int OpenError() const override { return FOpenError; }
  bool IsOpen() const override { return FOpen; }

  void Close() override {
    if (!FOpen) {
      return;
    }
    FSocket->Close();
    FOpen = false;
    const std::lock_guard lock(FLock);
    FTelnet.reset();
    FOutput.clear();
  }

  bool GetState(TDeviceControlBlock& State) override {
    State = FLine;
    return true;
  }

  // Raw TCP has no line to set: the settings are kept and go nowhere.
  bool SetState(const TDeviceControlBlock& State) override {
    FLine = State;
    WithTelnet([&](TTelnetSession& Telnet, std::string& Out) { Telnet.SetLine(State, Out); });
    return true;
  }

  bool SetupQueues(uint32_t, uint32_t) override { return true; }

  bool SetEventMask(uint32_t Mask) override {
    FEventsWatched.store(Mask);
    return true;
  }

  bool PurgeQueues(uint32_t Flags) override {
    if (Flags & (Purge::RxAbort | Purge::RxClear)) {
      FInput.clear();
      FInputHead = 0;
    }
    WithTelnet([&](TTelnetSession& Telnet, std::string& Out) { Telnet.Purge(Flags, Out); });
    return true;
  }

  bool Escape(TEscapeFunction Function) override {
    WithTelnet([&](TTelnetSession& Telnet, std::string& Out) { Telnet.ClearLine(Function, Out); });
    return true;
  }

  void ArmWait() override {
    // A connection that has ended is not waited on again, so it cannot keep waking the reader.
    if (!FGone) {
      FSocket->ArmReadable();
    }
  }

  uint32_t ModemStatus() override { return FModemLines.load(); }

  TWaitResult WaitForEvent(TEvent& Stop, TEvent& Wake, TWaitFor What) override {
    for (;;) {
      if (What.ModemLines != FModemLinesWatched) {
        FModemLinesWatched = What.ModemLines;
        WithTelnet([&](TTelnetSession& Telnet, std::string& Out) {
          Telnet.WatchModemLines(What.ModemLines, Out);
        });
      }
      if (!What.ModemLines) {
        FLineChanges.store(0);
      } else if (FLineChanges.load() != 0) {
        return TWaitResult::LinesDue;
      }
      size_t unsent;
      {
        const std::lock_guard lock(FLock);
        FlushLocked();
        unsent = FOutput.size();
      }
      if (What.Writable && unsent < kOutputLimit / 2) {
        return TWaitResult::Writable;
      }
      const TSocketWaitResult result = FSocket->Wait({&Stop, &Wake, &FRecheck}, unsent > 0);
      switch (result.Kind) {
        case TSocketWaitResult::Event:
          if (result.Index == 0) {
            return TWaitResult::Stop;
          }
          if (result.Index == 1) {
            Wake.Reset();
            return TWaitResult::Other;
          }
          FRecheck.Reset();
          break;
        case TSocketWaitResult::Readable:
          return TWaitResult::DeviceEvent;
        case TSocketWaitResult::Writable:
          break;  // sent at the top of the loop
        case TSocketWaitResult::Failed:
          return TWaitResult::Failed;
      }
    }
  }

  bool TakeEvent(uint32_t& EventMask) override { return TakeReady(EventMask); }
  bool TakeEventNow(uint32_t& EventMask) override { return !FGone && TakeReady(EventMask); }

  bool SampleLines(TLineChange& Change) override {
    Change.EventMask = FLineChanges.exchange(0) & FEventsWatched.load();
    // Each bit the opposite of the line now, so the component reports each line at its level
    // now, as the Linux device's sampling does.
    Change.ModemStatus = ~FModemLines.load() & kModemLineBits;
    return Change.EventMask != 0;
  }

  bool ClearError(uint32_t& Errors, uint32_t& InQueue) override {
    Errors = FLineErrors;
    FLineErrors = 0;
    InQueue = static_cast<uint32_t>(FInput.size() - FInputHead);
    return true;
  }

  size_t Read(char* Buffer, size_t Count) override {
    const size_t n = std::min(Count, FInput.size() - FInputHead);
    std::memcpy(Buffer, FInput.data() + FInputHead, n);
    FInputHead += n;
    if (FInputHead == FInput.size()) {
      FInput.clear();
      FInputHead = 0;
    }
    return n;
  }

  ptrdiff_t Write(const char* Buffer, size_t Count) override {
    const std::lock_guard lock(FLock);
    FlushLocked();
    if (FSendFailed) {
      return -1;
    }
    const size_t taken = std::min(Count, kOutputLimit - std::min(kOutputLimit, FOutput.size()));
    if (FTelnet) {
      TTelnetSession::Escape(Buffer, taken, FOutput);
    } else {
      FOutput.append(Buffer, taken);
    }
    FlushLocked();
    if (!FOutput.empty()) {
      // The reader watches the socket until it has taken the rest.
      FRecheck.Set();
    }
    return static_cast<ptrdiff_t>(taken);
  }

 private:
  static constexpr uint32_t kModemLineBits =
      ModemLine::CtsOn | ModemLine::DsrOn | ModemLine::RingOn | ModemLine::RlsdOn;
  // Output taken but not sent yet; the socket's own buffer holds far more.
  static constexpr size_t kOutputLimit = 64 << 10;
  // Input waiting for the component; what lies beyond waits in the kernel for the next event.
  static constexpr size_t kInputLimit = 1 << 20;
  static constexpr size_t kReceiveChunk = 64 << 10;

  // Runs a COM-port command of the Telnet session and sends what it makes; nothing on raw TCP.
  template <typename TCommand>
  void WithTelnet(const TCommand& Command) {
    const std::lock_guard lock(FLock);
    if (FTelnet) {
      Command(*FTelnet, FOutput);
      FlushLocked();
      if (!FOutput.empty()) {
        FRecheck.Set();
      }
    }
  }

  void FlushLocked() {
    if (FOutput.empty()) {
      return;
    }
    const ptrdiff_t sent = FSocket->Send(FOutput.data(), FOutput.size());
    if (sent < 0) {
      // The connection has ended: the reader's armed wait reports it.
      FSendFailed = true;
      FOutput.clear();
    } else {
      FOutput.erase(0, static_cast<size_t>(sent));
    }
  }

  bool TakeReady(uint32_t& EventMask) {
    uint32_t events = 0;
    const size_t before = FInput.size() - FInputHead;
    if (!TakeInput()) {
      // Reported once: the socket is not armed again.
      FGone = true;
      events |= CommEvent::Err;
    }
    if (FInput.size() - FInputHead > before) {
      events |= CommEvent::RxChar;
    }
    if (FTelnet) {
      const std::lock_guard lock(FLock);
      const uint32_t errors = FTelnet->TakeLineErrors();
      FLineErrors |= errors;
      // As on a local port: a break is no line error, and parity counts only when checked.
      const uint32_t counted =
          LineError::Break | ((FLine.Flags & ControlFlag::ParityCheck) ? 0 : LineError::RxParity);
      events |= (errors & ~counted) ? CommEvent::Err : 0;
      if (const uint32_t changes = FTelnet->TakeLineChanges()) {
        FModemLines.store(FTelnet->ModemLines());
        FLineChanges.fetch_or(changes);
        FRecheck.Set();
      }
    }
    EventMask = events & FEventsWatched.load();
    return EventMask != 0;
  }

  // Reads what the socket holds, up to kInputLimit waiting; false once the connection has ended.
  bool TakeInput() {
    while (FInput.size() - FInputHead < kInputLimit) {
      FReceived.resize(kReceiveChunk);
      const ptrdiff_t n = FSocket->Receive(FReceived.data(), FReceived.size());
      if (n < 0) {
        return false;
      }
      if (n == 0) {
        break;
      }
      if (FTelnet) {
        const std::lock_guard lock(FLock);
        FTelnet->Receive(FReceived.data(), static_cast<size_t>(n), FInput, FOutput);
        FlushLocked();
        if (!FOutput.empty()) {
          FRecheck.Set();
        }
      } else {
        FInput.append(FReceived.data(), static_cast<size_t>(n));
      }
    }
    return true;
  }

  std::unique_ptr<TSocket> FSocket;
  bool FOpen = false;
  int FOpenError = 0;
  TDeviceControlBlock FLine;
  // Set by whoever leaves work for the reader's wait: output the socket did not take, modem
  // lines that changed.
  TEvent FRecheck;
  std::atomic<uint32_t> FEventsWatched{CommEvent::Watched};
  std::atomic<bool> FGone{false};

  // The session and the output, shared by the main thread's writes and the answers the reader
  // makes while it decodes.
  std::mutex FLock;
  std::optional<TTelnetSession> FTelnet;
  std::string FOutput;
  bool FSendFailed = false;

  // Whichever thread has the device's events: what came, and the line errors that came with it.
  std::string FReceived;
  std::string FInput;
  size_t FInputHead = 0;
  uint32_t FLineErrors = 0;
  // Modem lines: decoded by either thread, sampled by the reader.
  std::atomic<uint32_t> FModemLines{0};
  std::atomic<uint32_t> FLineChanges{0};
  bool FModemLinesWatched = false;
};

bool IsValidPort(std::string_view Port) {
  if (Port.empty() || Port.size() > 5 ||
      !std::all_of(Port.begin(), Port.end(), [](char C) { return C >= '0' && C <= '9'; })) {
    return false;
  }
  const int number = std::stoi(std::string(Port));
  return number >= 1 && number <= 65535;
}

}  // namespace

bool IsNetworkPortName(const TByteString& Name) {
  return Name.starts_with(kTelnetScheme) || Name.starts_with(kRawScheme);
}

bool ParseNetworkPortName(const TByteString& Name, TNetworkAddress& Address) {
  std::string_view rest = Name;
  if (rest.starts_with(kTelnetScheme)) {
    Address.Telnet = true;
    rest.remove_prefix(kTelnetScheme.size());
  } else if (rest.starts_with(kRawScheme)) {
    Address.Telnet = false;
    rest.remove_prefix(kRawScheme.size());
  } else {
    return false;
  }
  std::string_view host;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":") {
      return false;
    }
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 2);
  } else {
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      return false;
    }
    // An IPv6 address needs its brackets: without them its groups fail as the port.
    host = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  if (host.empty() || !IsValidPort(rest)) {
    return false;
  }
  Address.Host = host;
  Address.Port = rest;
  return true;
}

std::unique_ptr<TSerialDevice> CreateNetworkSerialDevice(std::unique_ptr<TSocket> Socket) {
  return std::make_unique<TNetworkSerialDevice>(std::move(Socket));
}

std::unique_ptr<TSerialDevice> CreateSerialDeviceFor(const TByteString& Name) {
  return IsNetworkPortName(Name) ? CreateNetworkSerialDevice(CreatePlatformSocket())
                                 : CreatePlatformSerialDevice();
}
