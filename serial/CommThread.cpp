#include "CommThread.h"

#include <exception>

namespace {
constexpr uint32_t kProvisionalBaud = 9600;
constexpr uint32_t kProvisionalQueueSize = 512;
constexpr uint32_t kBinaryModeOnly = 1;
}  // namespace

TCommThread::TCommThread(const TByteString& PortName, std::unique_ptr<TSerialDevice> Device)
    : FPortHandle(std::move(Device)) {
  if (!FPortHandle->Open(PortName)) {
    return;
  }
  FPortHandle->GetState(FDCB);
  FDCB.BaudRate = kProvisionalBaud;
  FDCB.ByteSize = 8;
  FDCB.Parity = ptEVEN;
  FDCB.StopBits = sbONE;
  FDCB.Flags = kBinaryModeOnly;
  FPortHandle->SetupQueues(kProvisionalQueueSize, kProvisionalQueueSize);
  FPortHandle->SetState(FDCB);
  FPortHandle->SetEventMask(CommEvent::Watched);
  ResetLines();
  SetPriority(TThreadPriority::AboveNormal);
}

TCommThread::~TCommThread() {
  // Owners stop and wait first; this only covers a reader dropped while it still runs.
  if (!Terminated()) {
    Stop();
  }
  WaitFor();
  FPortHandle->Close();
}

void TCommThread::SetParams(uint32_t Baud, uint8_t DataBits, TParity Parity, TStopBit StopBits) {
  FPortHandle->GetState(FDCB);
  FDCB.BaudRate = Baud;
  FDCB.ByteSize = DataBits;
  FDCB.Parity = Parity;
  FDCB.StopBits = StopBits;
  FDCB.Flags = kBinaryModeOnly;
  FPortHandle->SetState(FDCB);
}

void TCommThread::ResetLines() {
  FPortHandle->PurgeQueues(Purge::TxAbort | Purge::RxAbort | Purge::TxClear | Purge::RxClear);
  FPortHandle->Escape(TEscapeFunction::ClearDtr);
  FPortHandle->Escape(TEscapeFunction::ClearRts);
}

void TCommThread::WatchModemLines(bool Watch) {
  if (FModemLinesWatched.exchange(Watch) != Watch) {
    FWake.Set();
  }
}

void TCommThread::Stop() {
  OnReceive = nullptr;
  FStopEvent.Set();
}

size_t TCommThread::ReadData(char* Buffer, size_t Count) {
  if (Count == 0) {
    return 0;
  }
  return FPortHandle->Read(Buffer, Count);
}

size_t TCommThread::WriteData(const char* Buffer, size_t Count) {
  FlushWriteQueue();
  size_t taken = 0;
  if (FWriteHead == FWriteQueue.size()) {
    const ptrdiff_t written = FPortHandle->Write(Buffer, Count);
    if (written < 0) {
      return 0;  // the device has gone away; nothing will ever take these bytes
    }
    taken = static_cast<size_t>(written);
  }
  const size_t room = kWriteQueueLimit - (FWriteQueue.size() - FWriteHead);
  const size_t queued = std::min(Count - taken, room);
  if (queued > 0) {
    FWriteQueue.append(Buffer + taken, queued);
    WatchWritable();
  }
  return taken;
}

void TCommThread::WatchWritable() {
  if (!FWritePending.exchange(true)) {
    FWake.Set();
  }
}

void TCommThread::FlushWriteQueue() {
  if (FWriteHead == FWriteQueue.size()) {
    return;
  }
  const ptrdiff_t written =
      FPortHandle->Write(FWriteQueue.data() + FWriteHead, FWriteQueue.size() - FWriteHead);
  FWriteHead = written < 0 ? FWriteQueue.size() : FWriteHead + static_cast<size_t>(written);
  if (FWriteHead == FWriteQueue.size()) {
    FWriteQueue.clear();
    FWriteHead = 0;
    FWritePending.store(false);
    return;
  }
  if (FWriteHead > FWriteQueue.size() / 2) {
    FWriteQueue.erase(0, FWriteHead);
    FWriteHead = 0;
  }
  // The reader stopped watching when it reported the device writable.
  WatchWritable();
}

void TCommThread::Execute() {
  // Until it hands an event over, the device's events are the reader's own.
  FPortHandle->ArmWait();
  SampleModemStatus();
  while (!Terminated()) {
    const TWaitFor what{FWritePending.load(), FModemLinesWatched.load()};
    switch (FPortHandle->WaitForEvent(FStopEvent, FWake, what)) {
      case TWaitResult::Stop:
        SetPriority(TThreadPriority::Lowest);
        FPortHandle->SetEventMask(0);
        Terminate();
        break;
      case TWaitResult::DeviceEvent:
        TakeDeviceEvent();
        break;
      case TWaitResult::Writable:
        // Watched again, if need be, once the main thread has written what it can.
        FWritePending.store(false);
        Queue([this] { FlushWriteQueue(); });
        break;
      case TWaitResult::LinesDue:
        // Carried by value: a line change touches none of the event's fields, so it can go while
        // an event is being handled.
        if (TLineChange change; FPortHandle->SampleLines(change)) {
          Queue([this, change] { DeliverStatus(change.EventMask, change.ModemStatus); });
        }
        break;
      case TWaitResult::Other:
        break;
      case TWaitResult::Failed:
        // Waiting again would only fail again, the reader spinning and deaf to Stop: it ends,
        // and the port's owner hears of it once, as a line error. Close still works as ever.
        Queue([this] { DeliverStatus(CommEvent::Err, 0); });
        Terminate();
        break;
    }
  }
}

void TCommThread::TakeDeviceEvent() {
  FEventsHandled.load(std::memory_order_acquire);
  if (FPortHandle->TakeEvent(FEventMask)) {
    FEventTaken = TClock::now();
    Queue([this] { HandleEvent(); });
  } else {
    // Nothing to hand over: the device's events are still the reader's.
    FPortHandle->ArmWait();
  }
}

void TCommThread::HandleEvent() {
  // A handler may close the port or destroy the component, which drops the reader's share; this
  // one keeps it until the hand-off has returned. Taken here, on the main thread alone, so that
  // the count does not travel between the threads.
  const std::shared_ptr<TCommThread> self = shared_from_this();
  FDrainMayPay = FDrainMayPay || TClock::now() - FEventTaken >= DrainAfterWaiting;
  // Re-armed whatever a handler does: an exception goes on to the main thread's caller, which
  // shows it as any handler's, and the reader goes on with the next event. The event it came
  // from was delivered whole; those not taken yet are still the device's, for the next hand-off.
  try {
    DispatchEvents();
    // While the wait is disarmed the device's events are this thread's: what came while the
    // event was handled is taken here, without waking the reader, when that may find anything
    // (see FDrainMayPay). A flood is handed back to the reader after a few rounds, so that the
    // main thread's other work gets its turn.
    for (size_t round = 1; round < kDispatchRounds && !Terminated() && FDrainMayPay; ++round) {
      FDrainMayPay = TakeEventNow();
      if (FDrainMayPay) {
        DispatchEvents();
      }
    }
  } catch (...) {
    ArmAfterEvent();
    throw;
  }
  ArmAfterEvent();
}

void TCommThread::ArmAfterEvent() {
  // A handler that closed the port has ended the thread: nothing waits on the device any more.
  if (Terminated()) {
    return;
  }
  FEventsHandled.fetch_add(1, std::memory_order_release);
  FPortHandle->ArmWait();
  // Sampled right after arming, so it shows the lines before the event that ends the wait.
  SampleModemStatus();
}

bool TCommThread::TakeEventNow() {
  SampleModemStatus();
  return FPortHandle->TakeEventNow(FEventMask);
}

void TCommThread::SampleModemStatus() {
  if (FModemLinesWatched.load()) {
    FModemStatus = FPortHandle->ModemStatus();
  }
}

void TCommThread::DispatchEvents() {
  FlushWriteQueue();
  uint32_t inQueue = 0;
  FPortHandle->ClearError(FErrors, inQueue);
  FDrainMayPay = FDrainMayPay || inQueue >= kDrainAfterChunk;
  // Each callback is called through a copy: a Close inside it clears the original. The event is
  // delivered whole though a callback throws, so that a line error that came with the bytes is
  // not lost; then the first exception goes on.
  std::exception_ptr failure;
  if (FEventMask & CommEvent::RxChar) {
    if (const auto receive = OnReceive) {
      try {
        receive(static_cast<int32_t>(inQueue));
      } catch (...) {
        failure = std::current_exception();
      }
    }
    FEventMask &= ~CommEvent::RxChar;
  }
  if (FEventMask != 0) {
    if (const auto status = OnStatus) {
      try {
        status(FEventMask, FModemStatus);
      } catch (...) {
        if (!failure) {
          throw;
        }
      }
    }
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void TCommThread::DeliverStatus(uint32_t EventMask, uint32_t ModemStatus) {
  if (const auto status = OnStatus) {
    status(EventMask, ModemStatus);
  }
}
