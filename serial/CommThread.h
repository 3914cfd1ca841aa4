// The reader of one open port: owns the device, waits for its events on a thread of its own and
// hands each one to the main thread, waiting there until it has been handled.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "ComPort.h"
#include "platform/Event.h"
#include "platform/SerialDevice.h"
#include "platform/Thread.h"

class TCommThread : public TThread {
 public:
  // Bytes a SendString may leave waiting for the device. Past that the bytes that do not fit are
  // dropped: a device that has taken nothing of 16 MiB is not reading at all.
  static constexpr size_t kWriteQueueLimit = 16 << 20;

  // Opens PortName on Device and prepares it; the thread is created suspended. If the open
  // fails, IsOpen() is false and OpenError() tells why.
  TCommThread(const TByteString& PortName, std::unique_ptr<TSerialDevice> Device);
  ~TCommThread() override;

  bool IsOpen() const { return FPortHandle->IsOpen(); }
  int OpenError() const { return FPortHandle->OpenError(); }
  TSerialDevice& PortHandle() { return *FPortHandle; }

  // True while DispatchEvents runs, that is while the thread waits in Synchronize for it.
  bool Dispatching() const { return FDispatching; }
  // For a Close made from inside DispatchEvents, where the thread cannot be waited for: the
  // device is closed now, so that it can be opened again at once, and the thread ends as soon as
  // the dispatch returns, without touching the device again. The reader then releases itself.
  static void Abandon(std::unique_ptr<TCommThread> Reader);

  void SetParams(uint32_t Baud, uint8_t DataBits, TParity Parity, TStopBit StopBits);
  void ResetLines();
  void Stop();
  // Returns the number of bytes really read, which may be fewer than Count.
  size_t ReadData(char* Buffer, size_t Count);
  // Does not wait: what the device cannot take now is queued and sent, in order, as soon as it
  // can. Returns the byte count the device took at once.
  size_t WriteData(const char* Buffer, size_t Count);

  std::function<void(int32_t Count)> OnReceive;
  std::function<void(uint32_t EventMask, uint32_t ModemStatus)> OnStatus;

 protected:
  void Execute() override;

 private:
  void DispatchEvents();
  void FlushWriteQueue();

  TDeviceControlBlock FDCB;
  TEvent FStopEvent;
  uint32_t FEventMask = 0;
  uint32_t FModemStatus = 0;
  std::unique_ptr<TSerialDevice> FPortHandle;
  uint32_t FErrors = 0;
  bool FDispatching = false;

  // Output the device has not taken yet, FWriteQueue[FWriteHead, end); main thread only. The
  // reader watches for "writable" while FWritePending is set; FWriteWake makes it re-arm with
  // the new setting.
  TByteString FWriteQueue;
  size_t FWriteHead = 0;
  std::atomic<bool> FWritePending{false};
  TEvent FWriteWake;
};
