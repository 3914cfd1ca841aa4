// The serial unit's vocabulary, shared by the component, its reader and the platform layer.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A counted string of 8-bit characters; every byte value, 0 included, may occur.
using TByteString = std::string;

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TReceiveProc = std::function<void(const TByteString& Data)>;
using TStatusChanged = std::function<void(bool Status)>;

// The ordinals are the device control block's codes and are written there unchanged.
enum TParity : uint8_t { ptNONE = 0, ptODD = 1, ptEVEN = 2, ptMARK = 3, ptSPACE = 4 };
enum TStopBit : uint8_t { sbONE = 0, sbONE5 = 1, snTWO = 2 };
enum TReceiveMode : uint8_t { rmRAW = 0, rmTERM = 1 };

class EComError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Device event bits and modem status bits, with the values of the Windows comm API so that
// masks pass between the reader and the component unchanged on every platform.
namespace CommEvent {
constexpr uint32_t RxChar = 0x0001;
constexpr uint32_t Cts = 0x0008;
constexpr uint32_t Dsr = 0x0010;
constexpr uint32_t Rlsd = 0x0020;
constexpr uint32_t Err = 0x0080;
constexpr uint32_t Ring = 0x0100;
// Everything the reader watches.
constexpr uint32_t Watched = RxChar | Cts | Dsr | Rlsd | Err | Ring;
}  // namespace CommEvent

namespace ModemLine {
constexpr uint32_t CtsOn = 0x0010;
constexpr uint32_t DsrOn = 0x0020;
constexpr uint32_t RingOn = 0x0040;
constexpr uint32_t RlsdOn = 0x0080;
}  // namespace ModemLine

// A list of byte strings with an append operation, as ListComPorts fills it.
class TStrings {
 public:
  virtual ~TStrings() = default;
  virtual void Add(const TByteString& S) = 0;
  // Appends S with a description of what it names, as UTF-8 text (empty: none); a list that
  // has no place for one keeps S alone.
  virtual void AddDescribed(const TByteString& S, const std::string& /*Description*/) { Add(S); }
};

class TStringList : public TStrings {
 public:
  void Add(const TByteString& S) override { Items.push_back(S); }
  std::vector<TByteString> Items;
};
