// The Telnet side of a network serial port: RFC 854 framing with the options this client wants
// (binary both ways, no go-ahead, and the RFC 2217 COM-port option), and the COM-port commands
// it sends and the notifications it takes. Bytes in, bytes out, no socket.
//
// Every byte from the network is untrusted: a subnegotiation is kept up to kSubnegotiationLimit
// bytes (a longer one is dropped whole), options this side does not know are refused, and each
// answer is made only for a request that changes an option's state, so two sides cannot keep
// answering each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SerialDevice.h"

namespace Telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSubnegotiationBegin = 250;
constexpr uint8_t kSubnegotiationEnd = 240;
constexpr uint8_t kBinary = 0;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;
}  // namespace Telnet

// The COM-port option's commands as the client sends them; the server answers with each plus
// kServerOffset.
namespace ComPortCommand {
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
}  // namespace ComPortCommand

class TTelnetSession {
 public:
  static constexpr size_t kSubnegotiationLimit = 64;

  // The opening requests, to be sent first.
  std::string Start();
  // Decodes bytes from the network: data is appended to Data, answers to the station to Reply.
  void Receive(const char* Bytes, size_t Count, std::string& Data, std::string& Reply);
  // Appends data bytes to Out with every 0xFF doubled.
  static void Escape(const char* Bytes, size_t Count, std::string& Out);

  // The port's settings. Each is appended to Out as a COM-port command once the station has
  // agreed to the option; until then it is kept, and the latest of each is sent when it agrees.
  void SetLine(const TDeviceControlBlock& State, std::string& Out);
  void ClearLine(TEscapeFunction Function, std::string& Out);
  void Purge(uint32_t Flags, std::string& Out);
  void WatchModemLines(bool Watch, std::string& Out);

  // LineError flags the station reported since the last call.
  uint32_t TakeLineErrors();
  // The modem lines (ModemLine bits) as last reported, and the CommEvent bits of the lines that
  // changed since the last call.
  uint32_t ModemLines() const { return FModemLines; }
  uint32_t TakeLineChanges();

 private:
  enum TState : uint8_t { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  // One option this side wants, on one side of the connection.
  struct TOption {
    bool Enabled = false;
    bool Requested = false;
  };

  void Negotiate(uint8_t Verb, uint8_t Option, std::string& Reply);
  TOption* Ours(uint8_t Option);
  TOption* Theirs(uint8_t Option);
  void Subnegotiation();
  void SendSettings(std::string& Out);
  void AppendCommand(uint8_t Command, const std::string& Value, std::string& Out) const;
  void AppendLine(std::string& Out) const;
  void AppendMasks(std::string& Out) const;

  TState FState = kData;
  uint8_t FVerb = 0;
  std::string FSubnegotiation;
  bool FSubnegotiationTooLong = false;
  TOption FOurBinary, FOurSuppressGoAhead, FOurComPort;
  TOption FTheirBinary, FTheirSuppressGoAhead;
  bool FComPortAgreed = false;

  bool FHasLine = false;
  TDeviceControlBlock FLine;
  bool FDtrCleared = false;
  bool FRtsCleared = false;
  uint32_t FPurgePending = 0;
  bool FModemLinesWatched = false;

  uint32_t FLineErrors = 0;
  uint32_t FModemLines = 0;
  uint32_t FLineChanges = 0;
};
