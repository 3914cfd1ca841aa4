// The serial port unit: the component, its reader and port discovery.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ComTypes.h"

class TSerialDevice;
class TCommThread;
using TSerialDeviceFactory = std::function<std::unique_ptr<TSerialDevice>()>;

class TComPort : public TObject {
 public:
  // Upper bound on bytes waiting in rmTERM mode for their terminator. When a chunk would take
  // FRxBuffer past it, the oldest bytes are dropped so that the newest kRxBufferLimit stay.
  static constexpr size_t kRxBufferLimit = 1 << 20;

  // Each Open makes the device its Port names: a network port for "rfc2217://HOST:PORT" and
  // "tcp://HOST:PORT", else the platform's serial device.
  TComPort();
  // The factory makes the (unopened) device each Open uses; tests pass a scripted one.
  explicit TComPort(TSerialDeviceFactory DeviceFactory);
  // Closes an open port, raising OnPortClose; an exception from that handler is swallowed, as a
  // destructor cannot pass it on. The port is closed all the same.
  ~TComPort() override;
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  void Open();
  void Close();
  void SendString(const TByteString& Data);
  bool Active() const { return FActive; }

  // Handlers bound to the reader; called on the main thread.
  void DoReceive(int32_t Count);
  void DoStatus(uint32_t EventMask, uint32_t ModemStatus);

  const TByteString& Port() const { return FPort; }
  void SetPort(const TByteString& Value) { FPort = Value; }
  uint32_t Baud() const { return FBaud; }
  void SetBaud(uint32_t Value) { FBaud = Value; }
  uint8_t DataBits() const { return FDataBits; }
  void SetDataBits(uint8_t Value) { FDataBits = Value; }
  TParity Parity() const { return FParity; }
  void SetParity(TParity Value) { FParity = Value; }
  TStopBit StopBits() const { return FStopBits; }
  void SetStopBits(TStopBit Value) { FStopBits = Value; }
  uint32_t WinQSizeIn() const { return FWinQSizeIn; }
  void SetWinQSizeIn(uint32_t Value) { FWinQSizeIn = Value; }
  uint32_t WinQSizeOut() const { return FWinQSizeOut; }
  void SetWinQSizeOut(uint32_t Value) { FWinQSizeOut = Value; }
  TReceiveMode ReceiveMode() const { return FReceiveMode; }
  void SetReceiveMode(TReceiveMode Value) { FReceiveMode = Value; }
  // Hash notation: each byte as "#" and its decimal value, e.g. "#13#10".
  TByteString Terminator() const;
  // Raises EComError on an illegal or empty value, and the terminator stays as it was.
  void SetTerminator(const TByteString& Value);

  const TNotifyEvent& OnPortOpen() const { return FOnPortOpen; }
  void SetOnPortOpen(TNotifyEvent Value) { FOnPortOpen = std::move(Value); }
  const TNotifyEvent& OnPortClose() const { return FOnPortClose; }
  void SetOnPortClose(TNotifyEvent Value) { FOnPortClose = std::move(Value); }
  const TReceiveProc& ReceiveCallBack() const { return FReceiveCallBack; }
  void SetReceiveCallBack(TReceiveProc Value) { FReceiveCallBack = std::move(Value); }
  const TStatusChanged& OnCTSChanged() const { return FOnCTSChanged; }
  void SetOnCTSChanged(TStatusChanged Value);
  const TStatusChanged& OnDSRChanged() const { return FOnDSRChanged; }
  void SetOnDSRChanged(TStatusChanged Value);
  const TStatusChanged& OnRingChanged() const { return FOnRingChanged; }
  void SetOnRingChanged(TStatusChanged Value);
  const TStatusChanged& OnRLSDChanged() const { return FOnRLSDChanged; }
  void SetOnRLSDChanged(TStatusChanged Value);
  const TNotifyEvent& OnError() const { return FOnError; }
  void SetOnError(TNotifyEvent Value) { FOnError = std::move(Value); }

 private:
  // Calls Handler, if assigned, through a copy of it, so that a handler that replaces itself or
  // destroys the component runs to its end. False when the component was destroyed: the caller
  // must then touch nothing of it.
  template <typename THandler, typename... TArguments>
  bool Raise(const THandler& Handler, const TArguments&... Arguments);
  void HandOverTerminatedMessage(const TByteString& Chunk);
  bool WantsModemLines() const;
  void SetModemLineHandler(TStatusChanged& Handler, TStatusChanged Value);
  void CompactRxBuffer();

  TSerialDeviceFactory FDeviceFactory;
  TByteString FPort = "COM1";
  uint32_t FBaud = 9600;
  uint8_t FDataBits = 8;
  TParity FParity = ptNONE;
  TStopBit FStopBits = sbONE;
  uint32_t FWinQSizeIn = 8192;
  uint32_t FWinQSizeOut = 8192;
  TReceiveMode FReceiveMode = rmTERM;
  TNotifyEvent FOnPortOpen;
  TNotifyEvent FOnPortClose;
  TReceiveProc FReceiveCallBack;
  TStatusChanged FOnCTSChanged;
  TStatusChanged FOnDSRChanged;
  TStatusChanged FOnRingChanged;
  TStatusChanged FOnRLSDChanged;
  TNotifyEvent FOnError;

  bool FActive = false;
  std::shared_ptr<TCommThread> FCommThread;
  // False once the destructor has run; every handler call in progress holds a share of it.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  TByteString FTerminator = "\r\n";
  // Pending rmTERM bytes are FRxBuffer[FRxHead, end); FRxScanFrom is where the terminator search
  // resumes, so that each byte is searched about once however the stream is chunked.
  TByteString FRxBuffer;
  size_t FRxHead = 0;
  size_t FRxScanFrom = 0;
  // Reused for every received chunk so that receiving allocates only when chunks grow.
  TByteString FChunk;
};

// The system's message for an error Code without its trailing full stops and blanks, as the
// message of a failed Open ends in it.
TByteString SystemReason(int Code);

// Appends the names of the serial ports that can be opened now, in port-number order.
void ListComPorts(TStrings* Strings);
