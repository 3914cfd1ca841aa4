// The reader of one open port: owns the device, waits for its events on a thread of its own and
// hands each one to the main thread. It does not look at the device again until the main thread
// has handled that event (and taken, without waiting, those that came meanwhile), so the two
// threads never use the event's fields at once, and it never waits for the main thread: its one
// sleep per event is the wait for the device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "ComTypes.h"
#include "platform/Event.h"
#include "platform/SerialDevice.h"
#include "platform/Thread.h"

// Owned through a shared_ptr: a hand-off being handled holds a share, so a handler that closes
// the port or destroys the component leaves the reader alive until the hand-off has returned.
// A queued call holds only the reader's address, which fits in the call without a heap block:
// the calls of a reader that has ended are dropped before it goes (WaitFor).
class TCommThread : public TThread, public std::enable_shared_from_this<TCommThread> {
 public:
  using TClock = std::chrono::steady_clock;
  // Bytes a SendString may leave waiting for the device. Past that the bytes that do not fit are
  // dropped: a device that has taken nothing of 16 MiB is not reading at all.
  static constexpr size_t kWriteQueueLimit = 16 << 20;
  // Device events the main thread handles in one hand-off at most: the one the reader handed
  // over and those that came while it was being handled.
  static constexpr size_t kDispatchRounds = 16;
  // After handing an event on, the main thread reads again without waiting only when that may
  // find bytes: after a chunk of at least this many bytes (a quarter of a tty's line buffer: the
  // line outruns the hand-offs), after an event that waited DrainAfterWaiting to be handled
  // (a main loop that paces its runs to the frames lets bytes gather), or when the last such
  // read found some. In a ping-pong it would find nothing, every time.
  static constexpr uint32_t kDrainAfterChunk = 1024;

  // Opens PortName on Device and prepares it; the thread is created suspended. If the open
  // fails, IsOpen() is false and OpenError() tells why.
  TCommThread(const TByteString& PortName, std::unique_ptr<TSerialDevice> Device);
  ~TCommThread() override;

  bool IsOpen() const { return FPortHandle->IsOpen(); }
  int OpenError() const { return FPortHandle->OpenError(); }
  TSerialDevice& PortHandle() { return *FPortHandle; }

  void SetParams(uint32_t Baud, uint8_t DataBits, TParity Parity, TStopBit StopBits);
  void ResetLines();
  // Whether anyone wants modem-line changes; while nobody does, the lines are not sampled.
  void WatchModemLines(bool Watch);
  void Stop();
  // Returns the number of bytes really read, which may be fewer than Count.
  size_t ReadData(char* Buffer, size_t Count);
  // Does not wait: what the device cannot take now is queued and sent, in order, as soon as it
  // can. Returns the byte count the device took at once.
  size_t WriteData(const char* Buffer, size_t Count);

  std::function<void(int32_t Count)> OnReceive;
  std::function<void(uint32_t EventMask, uint32_t ModemStatus)> OnStatus;
  // Main thread; a millisecond brings a byte even at 9600 baud. Tests set it far off or to zero.
  TClock::duration DrainAfterWaiting = std::chrono::milliseconds(1);

 protected:
  void Execute() override;

 private:
  void TakeDeviceEvent();
  void HandleEvent();
  void DispatchEvents();
  void ArmAfterEvent();
  bool TakeEventNow();
  void SampleModemStatus();
  void DeliverStatus(uint32_t EventMask, uint32_t ModemStatus);
  void FlushWriteQueue();
  void WatchWritable();

  TDeviceControlBlock FDCB;
  TEvent FStopEvent;
  uint32_t FEventMask = 0;
  uint32_t FModemStatus = 0;
  std::unique_ptr<TSerialDevice> FPortHandle;
  uint32_t FErrors = 0;
  // Counts the events the main thread has handled; stored before it re-arms the device wait and
  // loaded by the reader when that wait ends, so what the main thread did with an event happens
  // before the reader looks at the device again.
  std::atomic<uint32_t> FEventsHandled{0};
  std::atomic<bool> FModemLinesWatched{false};
  // When the reader took the event it queued last: written before it queues the hand-off, read
  // by the main thread when it runs it.
  TClock::time_point FEventTaken;
  // Main thread: whether to read again after the event being handled (kDrainAfterChunk). True
  // at first, so that a port opened into a stream drains from its first event.
  bool FDrainMayPay = true;
  // Makes the reader wait anew with what it should now watch.
  TEvent FWake;

  // Output the device has not taken yet, FWriteQueue[FWriteHead, end); main thread only. The
  // reader watches for "writable" while FWritePending is set.
  TByteString FWriteQueue;
  size_t FWriteHead = 0;
  std::atomic<bool> FWritePending{false};
};
