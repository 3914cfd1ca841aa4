/*
 * Encodes and decodes the client side of a Telnet link to a remote serial port, with no socket
 * involved. Receive runs network bytes through a state machine kept across calls, passing data
 * through and handing verbs to Negotiate and subnegotiations to Subnegotiation, which update
 * option, line-error and modem-line state. SetLine, ClearLine, Purge and WatchModemLines append
 * COM-port commands only once the station has agreed to that option; until then they store the
 * setting for SendSettings to send on agreement. Start's requests must go out first, as they mark
 * which answers need no reply.
 */
#include "network/Rfc2217.h"

#include <cstring>

using namespace Telnet;

namespace {

// NOTIFY-LINESTATE bits.
constexpr uint8_t kOverrunError = 0x02;
constexpr uint8_t kParityError = 0x04;
constexpr uint8_t kFramingError = 0x08;
constexpr uint8_t kBreakDetected = 0x10;
constexpr uint8_t kLineErrorMask = kOverrunError | kParityError | kFramingError | kBreakDetected;

// NOTIFY-MODEMSTATE: the lines' states are the ModemLine bits; the low nibble says which changed
// since the last notification, also when a line went and came back in between.
constexpr uint8_t kDeltaCts = 0x01;
constexpr uint8_t kDeltaDsr = 0x02;
constexpr uint8_t kRingTrailingEdge = 0x04;
constexpr uint8_t kDeltaCarrier = 0x08;
constexpr uint8_t kLineStates = 0xF0;

// SET-CONTROL values.
constexpr uint8_t kNoFlowControl = 1;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRtsOff = 12;

// PURGE-DATA values.
constexpr uint8_t kPurgeReceive = 1;
constexpr uint8_t kPurgeTransmit = 2;
constexpr uint8_t kPurgeBoth = 3;

std::string Byte(uint8_t Value) {
  return std::string(1, static_cast<char>(Value));
}

void AppendVerb(uint8_t Verb, uint8_t Option, std::string& Out) {
  Out += static_cast<char>(kIac);
  Out += static_cast<char>(Verb);
  Out += static_cast<char>(Option);
}

}  // namespace

std::string TTelnetSession::Start() {
  std::string out;
  // Marking each request as outstanding keeps Negotiate from answering the station's agreement
  // with a second copy of the request.
  for (TOption* option : {&FOurBinary, &FOurSuppressGoAhead, &FOurComPort}) {
    option->Requested = true;
  }
  FTheirBinary.Requested = FTheirSuppressGoAhead.Requested = true;
  AppendVerb(kWill, kBinary, out);
  AppendVerb(kDo, kBinary, out);
  AppendVerb(kWill, kSuppressGoAhead, out);
  AppendVerb(kDo, kSuppressGoAhead, out);
  // Only our side offers the COM-port option; Theirs has no entry for it, so a station's offer to
  // use it on its side is refused.
  AppendVerb(kWill, kComPort, out);
  return out;
}

void TTelnetSession::Escape(const char* Bytes, size_t Count, std::string& Out) {
  const char* end = Bytes + Count;
  while (Bytes < end) {
    const char* iac = static_cast<const char*>(std::memchr(Bytes, kIac, end - Bytes));
    if (iac == nullptr) {
      Out.append(Bytes, end);
      return;
    }
    // Copies up to and including the 0xFF, then adds a second one: 'a', 0xFF, 'b' becomes 'a',
    // 0xFF, 0xFF, 'b'.
    Out.append(Bytes, iac + 1);
    Out += static_cast<char>(kIac);
    Bytes = iac + 1;
  }
}

void TTelnetSession::Receive(const char* Bytes, size_t Count, std::string& Data,
                             std::string& Reply) {
  const char* end = Bytes + Count;
  for (const char* at = Bytes; at < end; ++at) {
    const auto byte = static_cast<uint8_t>(*at);
    // FState survives between calls, so a command split across two reads is decoded as if it came
    // whole.
    switch (FState) {
      case kData: {
        // Plain data goes over in runs, up to the next IAC.
        const char* iac = static_cast<const char*>(std::memchr(at, kIac, end - at));
        Data.append(at, iac == nullptr ? end : iac);
        if (iac == nullptr) {
          return;
        }
        // The loop's increment then steps past the IAC itself.
        at = iac;
        FState = kCommand;
        break;
      }
      case kCommand:
        // A doubled IAC is one data byte 0xFF; this test must come first, as IAC also lies in the
        // range the verb test accepts.
        if (byte == kIac) {
          Data += static_cast<char>(kIac);
          FState = kData;
        } else if (byte >= kWill) {
          FVerb = byte;
          FState = kOption;
        } else if (byte == kSubnegotiationBegin) {
          FSubnegotiation.clear();
          FSubnegotiationTooLong = false;
          FState = kSubnegotiation;
        } else {
          // NOP, go-ahead, break and the rest mean nothing to a serial line.
          FState = kData;
        }
        break;
      case kOption:
        Negotiate(FVerb, byte, Reply);
        FState = kData;
        break;
      case kSubnegotiation:
        if (byte == kIac) {
          FState = kSubnegotiationIac;
        } else if (FSubnegotiation.size() < kSubnegotiationLimit) {
          FSubnegotiation += static_cast<char>(byte);
        } else {
          // The rest of an overlong subnegotiation is skipped but still scanned, so its end is
          // found and the whole is dropped.
          FSubnegotiationTooLong = true;
        }
        break;
      case kSubnegotiationIac:
        if (byte == kIac) {
          if (FSubnegotiation.size() < kSubnegotiationLimit) {
            FSubnegotiation += static_cast<char>(kIac);
          } else {
            FSubnegotiationTooLong = true;
          }
          FState = kSubnegotiation;
        } else if (byte == kSubnegotiationEnd) {
          if (!FSubnegotiationTooLong) {
            Subnegotiation();
          }
          FState = kData;
        } else {
          // Any other command ends a subnegotiation cut short; the command is taken as such.
          FState = kCommand;
          // Steps back so the loop's increment brings this byte round again, now read as the
          // command after IAC.
          --at;
        }
        break;
    }
  }
}

TTelnetSession::TOption* TTelnetSession::Ours(uint8_t Option) {
  switch (Option) {
    case kBinary:
      return &FOurBinary;
    case kSuppressGoAhead:
      return &FOurSuppressGoAhead;
    case kComPort:
      return &FOurComPort;
    default:
      return nullptr;
  }
}

TTelnetSession::TOption* TTelnetSession::Theirs(uint8_t Option) {
  switch (Option) {
    case kBinary:
      return &FTheirBinary;
    case kSuppressGoAhead:
      return &FTheirSuppressGoAhead;
    default:
      return nullptr;
  }
}

// An option changes state only on a request that asks for a change; an answer to one of our own
// requests is not answered again.
void TTelnetSession::Negotiate(uint8_t Verb, uint8_t Option, std::string& Reply) {
  // DO and DONT are about our side, WILL and WONT about the station's; DO and WILL ask for the
  // option on.
  const bool aboutUs = Verb == kDo || Verb == kDont;
  const bool enable = Verb == kDo || Verb == kWill;
  TOption* option = aboutUs ? Ours(Option) : Theirs(Option);
  if (option == nullptr) {
    if (enable) {
      // An unknown option asked on is refused; one asked off is already off, so it gets no answer.
      AppendVerb(aboutUs ? kWont : kDont, Option, Reply);
    }
    return;
  }
  // A verb that matches the state already held is an answer or a repeat: it closes any request and
  // gets no reply.
  if (option->Enabled == enable) {
    option->Requested = false;
    return;
  }
  option->Enabled = enable;
  // Example: Start's WILL COM-PORT leaves Requested set, so the station's DO turns the option on
  // with no reply; a later unprompted DONT BINARY turns ours off and is answered with WONT BINARY.
  if (!option->Requested) {
    AppendVerb(aboutUs ? (enable ? kWill : kWont) : (enable ? kDo : kDont), Option, Reply);
  }
  option->Requested = false;
  // Agreement to the COM-port option sends everything stored so far; losing it makes later
  // settings wait again.
  if (option == &FOurComPort) {
    FComPortAgreed = enable;
    if (enable) {
      SendSettings(Reply);
    }
  }
}

void TTelnetSession::Subnegotiation() {
  // Only COM-port subnegotiations with an option, a command and at least one value byte are read;
  // anything shorter or other is ignored.
  if (FSubnegotiation.size() < 3 || static_cast<uint8_t>(FSubnegotiation[0]) != kComPort) {
    return;
  }
  const auto command = static_cast<uint8_t>(FSubnegotiation[1]);
  const auto value = static_cast<uint8_t>(FSubnegotiation[2]);
  using namespace ComPortCommand;
  if (command == kServerOffset + kNotifyLineState) {
    // Line errors accumulate by OR until TakeLineErrors clears them.
    FLineErrors |= (value & kOverrunError ? LineError::Overrun : 0) |
                   (value & kParityError ? LineError::RxParity : 0) |
                   (value & kFramingError ? LineError::Frame : 0) |
                   (value & kBreakDetected ? LineError::Break : 0);
  } else if (command == kServerOffset + kNotifyModemState) {
    const uint32_t lines = value & kLineStates;
    // A line counts as changed if its state bit differs from the last report or its delta bit is
    // set, so a line that dropped and came back between two notifications still raises its event.
    const uint32_t changed = (lines ^ FModemLines) | (value & ~kLineStates);
    FLineChanges |= (changed & (ModemLine::CtsOn | kDeltaCts) ? CommEvent::Cts : 0) |
                    (changed & (ModemLine::DsrOn | kDeltaDsr) ? CommEvent::Dsr : 0) |
                    (changed & (ModemLine::RingOn | kRingTrailingEdge) ? CommEvent::Ring : 0) |
                    (changed & (ModemLine::RlsdOn | kDeltaCarrier) ? CommEvent::Rlsd : 0);
    FModemLines = lines;
  }
  // The answers to our SET commands, and the rest, change nothing here.
}

uint32_t TTelnetSession::TakeLineErrors() {
  const uint32_t errors = FLineErrors;
  // Reading clears, so each reported error is handed over once.
  FLineErrors = 0;
  return errors;
}

uint32_t TTelnetSession::TakeLineChanges() {
  const uint32_t changes = FLineChanges;
  FLineChanges = 0;
  return changes;
}

void TTelnetSession::AppendCommand(uint8_t Command, const std::string& Value,
                                   std::string& Out) const {
  Out += static_cast<char>(kIac);
  Out += static_cast<char>(kSubnegotiationBegin);
  Out += static_cast<char>(kComPort);
  Out += static_cast<char>(Command);
  // The value is escaped, so a 0xFF byte in it cannot end the subnegotiation early.
  Escape(Value.data(), Value.size(), Out);
  Out += static_cast<char>(kIac);
  Out += static_cast<char>(kSubnegotiationEnd);
}

void TTelnetSession::AppendLine(std::string& Out) const {
  using namespace ComPortCommand;
  std::string baud;
  // The rate goes as four bytes, most significant first: 9600 is 0x2580, sent as 0, 0, 0x25, 0x80.
  for (int shift = 24; shift >= 0; shift -= 8) {
    baud += static_cast<char>((FLine.BaudRate >> shift) & 0xFF);
  }
  AppendCommand(kSetBaudRate, baud, Out);
  AppendCommand(kSetDataSize, Byte(FLine.ByteSize), Out);
  // The option numbers parities from NONE = 1 in the order of TParity.
  AppendCommand(kSetParity, Byte(FLine.Parity + 1), Out);
  // sbONE maps to 1, snTWO to 2, any other value to 3.
  AppendCommand(kSetStopSize,
                Byte(FLine.StopBits == sbONE   ? 1
                     : FLine.StopBits == snTWO ? 2
                                               : 3),
                Out);
  // Binary mode without flow control is the only mode offered, as on a local port.
  AppendCommand(kSetControl, Byte(kNoFlowControl), Out);
}

void TTelnetSession::AppendMasks(std::string& Out) const {
  using namespace ComPortCommand;
  AppendCommand(kSetLineStateMask, Byte(kLineErrorMask), Out);
  AppendCommand(kSetModemStateMask, Byte(FModemLinesWatched ? 0xFF : 0), Out);
}

// The purge goes first: it is the open's, and must not throw away what comes after the settings.
void TTelnetSession::SendSettings(std::string& Out) {
  // Purges stored before agreement are ORed: a receive purge then a transmit purge give 3,
  // kPurgeBoth, sent once here and then cleared.
  if (FPurgePending != 0) {
    AppendCommand(ComPortCommand::kPurgeData, Byte(static_cast<uint8_t>(FPurgePending)), Out);
    FPurgePending = 0;
  }
  if (FHasLine) {
    AppendLine(Out);
  }
  // Cleared lines are never set back in this class, so a renewed agreement sends the clears again.
  if (FDtrCleared) {
    AppendCommand(ComPortCommand::kSetControl, Byte(kDtrOff), Out);
  }
  if (FRtsCleared) {
    AppendCommand(ComPortCommand::kSetControl, Byte(kRtsOff), Out);
  }
  AppendMasks(Out);
}

void TTelnetSession::SetLine(const TDeviceControlBlock& State, std::string& Out) {
  FLine = State;
  FHasLine = true;
  // Before agreement the setting is only stored; SendSettings sends the latest one then.
  if (FComPortAgreed) {
    AppendLine(Out);
  }
}

void TTelnetSession::ClearLine(TEscapeFunction Function, std::string& Out) {
  (Function == TEscapeFunction::ClearDtr ? FDtrCleared : FRtsCleared) = true;
  if (FComPortAgreed) {
    AppendCommand(ComPortCommand::kSetControl,
                  Byte(Function == TEscapeFunction::ClearDtr ? kDtrOff : kRtsOff), Out);
  }
}

void TTelnetSession::Purge(uint32_t Flags, std::string& Out) {
  const bool input = Flags & (Purge::RxAbort | Purge::RxClear);
  const bool output = Flags & (Purge::TxAbort | Purge::TxClear);
  // Any Rx flag selects the receive side and any Tx flag the transmit side; both give kPurgeBoth,
  // and neither sends nothing.
  const uint32_t purge = input && output ? kPurgeBoth
                         : input         ? kPurgeReceive
                         : output        ? kPurgeTransmit
                                         : 0;
  if (purge == 0) {
    return;
  }
  if (FComPortAgreed) {
    AppendCommand(ComPortCommand::kPurgeData, Byte(static_cast<uint8_t>(purge)), Out);
  } else {
    FPurgePending |= purge;
  }
}

void TTelnetSession::WatchModemLines(bool Watch, std::string& Out) {
  if (FModemLinesWatched == Watch) {
    return;
  }
  FModemLinesWatched = Watch;
  if (FComPortAgreed) {
    AppendCommand(ComPortCommand::kSetModemStateMask, Byte(Watch ? 0xFF : 0), Out);
  }
}
