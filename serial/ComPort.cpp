#include "ComPort.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string_view>
#include <system_error>

#include "CommThread.h"
#include "network/NetworkSerialDevice.h"

namespace {

// A decimal integer with an optional sign, in the 32-bit range, and nothing else.
bool ParseInteger(std::string_view Token, int32_t& Value) {
  if (!Token.empty() && Token.front() == '+') {
    Token.remove_prefix(1);
    if (!Token.empty() && Token.front() == '-') {
      return false;
    }
  }
  const char* end = Token.data() + Token.size();
  const auto [stop, error] = std::from_chars(Token.data(), end, Value);
  return !Token.empty() && error == std::errc() && stop == end;
}

}  // namespace

TComPort::TComPort() = default;

TComPort::TComPort(TSerialDeviceFactory DeviceFactory) : FDeviceFactory(std::move(DeviceFactory)) {}

TComPort::~TComPort() {
  if (FActive) {
    // Close raises OnPortClose only once the port is fully closed, so nothing is left open when
    // the handler throws; its exception cannot leave a destructor and is dropped.
    try {
      Close();
    } catch (...) {
    }
  }
  *FAlive = false;
}

template <typename THandler, typename... TArguments>
bool TComPort::Raise(const THandler& Handler, const TArguments&... Arguments) {
  if (Handler) {
    const THandler call = Handler;
    const std::shared_ptr<const bool> alive = FAlive;
    call(Arguments...);
    return *alive;
  }
  return true;
}

TByteString SystemReason(int Code) {
  TByteString text = SystemErrorMessage(Code);
  while (!text.empty() && (text.back() == '.' || static_cast<unsigned char>(text.back()) <= 32)) {
    text.pop_back();
  }
  return text;
}

void TComPort::Open() {
  if (FActive) {
    return;
  }
  const TByteString cannotOpen = "TCOMPORT : cannot open " + FPort + "\r";
  std::shared_ptr<TCommThread> reader;
  try {
    reader = std::make_shared<TCommThread>(
        FPort, FDeviceFactory ? FDeviceFactory() : CreateSerialDeviceFor(FPort));
  } catch (const std::system_error& error) {
    // The reader's events could not be made (no descriptors left): the device was not opened.
    throw EComError(cannotOpen + SystemReason(error.code().value()));
  }
  if (!reader->IsOpen()) {
    throw EComError(cannotOpen + SystemReason(reader->OpenError()));
  }
  reader->OnReceive = [this](int32_t Count) { DoReceive(Count); };
  reader->OnStatus = [this](uint32_t EventMask, uint32_t ModemStatus) {
    DoStatus(EventMask, ModemStatus);
  };
  reader->SetParams(FBaud, FDataBits, FParity, FStopBits);
  reader->PortHandle().SetupQueues(FWinQSizeIn, FWinQSizeOut);
  reader->WatchModemLines(WantsModemLines());
  FCommThread = std::move(reader);
  FActive = true;
  FCommThread->Resume();
  Raise(FOnPortOpen, this);
}

void TComPort::Close() {
  if (!FActive) {
    return;
  }
  FActive = false;
  FCommThread->OnReceive = nullptr;
  FCommThread->OnStatus = nullptr;
  FCommThread->Stop();
  // The reader never waits for the main thread, so this ends soon, from inside one of its own
  // events too. Its calls still queued are dropped; they would deliver nothing.
  FCommThread->WaitFor();
  // Closed now, so that the port can be opened again at once, though an event being handled
  // still holds the reader.
  FCommThread->PortHandle().Close();
  FCommThread.reset();
  Raise(FOnPortClose, this);
}

void TComPort::SendString(const TByteString& Data) {
  if (FActive) {
    FCommThread->WriteData(Data.data(), Data.size());
  }
}

void TComPort::DoReceive(int32_t Count) {
  const size_t wanted = Count > 0 ? static_cast<size_t>(Count) : 0;
  FChunk.resize(wanted);
  // Only the bytes really read are handed on, however many were reported queued.
  FChunk.resize(FCommThread && wanted > 0 ? FCommThread->ReadData(FChunk.data(), wanted) : 0);
  if (!FActive || !FReceiveCallBack) {
    return;
  }
  if (FReceiveMode == rmRAW) {
    // Handed over from here, so that the chunk outlives a handler that destroys the component.
    TByteString chunk = std::move(FChunk);
    if (Raise(FReceiveCallBack, chunk)) {
      FChunk = std::move(chunk);
    }
  } else {
    HandOverTerminatedMessage(FChunk);
  }
}

void TComPort::HandOverTerminatedMessage(const TByteString& Chunk) {
  FRxBuffer.append(Chunk);
  if (const size_t pending = FRxBuffer.size() - FRxHead; pending > kRxBufferLimit) {
    FRxHead += pending - kRxBufferLimit;
    FRxScanFrom = std::max(FRxScanFrom, FRxHead);
  }
  const size_t found =
      FTerminator.empty() ? TByteString::npos : FRxBuffer.find(FTerminator, FRxScanFrom);
  TByteString message;
  if (found != TByteString::npos) {
    const size_t end = found + FTerminator.size();
    message = FRxBuffer.substr(FRxHead, end - FRxHead);
    FRxHead = FRxScanFrom = end;
  } else if (!FTerminator.empty()) {
    // A terminator may still be completed by the next chunk: rescan only where it could start.
    const size_t overlap = std::min(FRxBuffer.size() - FRxHead, FTerminator.size() - 1);
    FRxScanFrom = FRxBuffer.size() - overlap;
  }
  CompactRxBuffer();
  if (found != TByteString::npos) {
    Raise(FReceiveCallBack, message);
  }
}

void TComPort::CompactRxBuffer() {
  if (FRxHead == FRxBuffer.size()) {
    FRxBuffer.clear();
    FRxHead = FRxScanFrom = 0;
  } else if (FRxHead > FRxBuffer.size() / 2) {
    FRxBuffer.erase(0, FRxHead);
    FRxScanFrom -= FRxHead;
    FRxHead = 0;
  }
}

void TComPort::DoStatus(uint32_t EventMask, uint32_t ModemStatus) {
  // The sample shows the line before the change, so the negated bit is its state after it.
  static constexpr struct {
    uint32_t Event;
    TStatusChanged TComPort::*Handler;
    uint32_t LineOn;
  } kLineChanges[] = {{CommEvent::Cts, &TComPort::FOnCTSChanged, ModemLine::CtsOn},
                      {CommEvent::Dsr, &TComPort::FOnDSRChanged, ModemLine::DsrOn},
                      {CommEvent::Rlsd, &TComPort::FOnRLSDChanged, ModemLine::RlsdOn},
                      {CommEvent::Ring, &TComPort::FOnRingChanged, ModemLine::RingOn}};
  // Every handler runs though an earlier one throws, so that a line error is not lost to a line
  // change's handler; then the first exception goes on. Nothing more is raised once a handler
  // has destroyed the component.
  const std::shared_ptr<const bool> alive = FAlive;
  std::exception_ptr failure;
  const auto raise = [&](const auto& Handler, const auto&... Arguments) {
    try {
      Raise(Handler, Arguments...);
    } catch (...) {
      if (!failure) {
        failure = std::current_exception();
      }
    }
    return *alive;
  };
  const auto raiseAll = [&] {
    for (const auto& change : kLineChanges) {
      if ((EventMask & change.Event) &&
          !raise(this->*change.Handler, !(ModemStatus & change.LineOn))) {
        return;
      }
    }
    if (EventMask & CommEvent::Err) {
      raise(FOnError, this);
    }
  };
  raiseAll();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

bool TComPort::WantsModemLines() const {
  return FOnCTSChanged || FOnDSRChanged || FOnRingChanged || FOnRLSDChanged;
}

void TComPort::SetModemLineHandler(TStatusChanged& Handler, TStatusChanged Value) {
  Handler = std::move(Value);
  if (FActive) {
    FCommThread->WatchModemLines(WantsModemLines());
  }
}

void TComPort::SetOnCTSChanged(TStatusChanged Value) {
  SetModemLineHandler(FOnCTSChanged, std::move(Value));
}

void TComPort::SetOnDSRChanged(TStatusChanged Value) {
  SetModemLineHandler(FOnDSRChanged, std::move(Value));
}

void TComPort::SetOnRingChanged(TStatusChanged Value) {
  SetModemLineHandler(FOnRingChanged, std::move(Value));
}

void TComPort::SetOnRLSDChanged(TStatusChanged Value) {
  SetModemLineHandler(FOnRLSDChanged, std::move(Value));
}

TByteString TComPort::Terminator() const {
  TByteString text;
  for (const unsigned char byte : FTerminator) {
    text += '#';
    text += std::to_string(byte);
  }
  return text;
}

void TComPort::SetTerminator(const TByteString& Value) {
  // Built apart, so that a bad value leaves the terminator as it was.
  TByteString terminator;
  std::string_view rest(Value);
  if (!rest.empty()) {
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    const size_t hash = rest.find('#');
    const std::string_view token = rest.substr(0, hash);
    rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash + 1);
    int32_t value;
    if (!ParseInteger(token, value)) {
      throw EComError(
          "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10");
    }
    terminator += static_cast<char>(static_cast<uint8_t>(value));
  }
  if (terminator.empty()) {
    throw EComError("Terminator string cannot be empty!");
  }
  FTerminator = std::move(terminator);
  FRxScanFrom = FRxHead;
}
