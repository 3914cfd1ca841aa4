#include "CommThread.h"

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

void TCommThread::Abandon(std::unique_ptr<TCommThread> Reader) {
  Reader->Terminate();
  Reader->Stop();
  Reader->FPortHandle->Close();
  FreeOnTerminate(std::move(Reader));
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
    // A reader in the middle of handing over an event re-arms with the new setting anyway.
    if (!FWritePending.exchange(true) && !FDispatching) {
      FWriteWake.Set();
    }
  }
  return taken;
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
  } else if (FWriteHead > FWriteQueue.size() / 2) {
    FWriteQueue.erase(0, FWriteHead);
    FWriteHead = 0;
  }
}

void TCommThread::Execute() {
  while (!Terminated()) {
    FPortHandle->ArmWait(FEventMask);
    // Sampled right after arming, so it shows the lines before the event that ends the wait.
    FModemStatus = FPortHandle->ModemStatus();
    switch (FPortHandle->WaitForEvent(FStopEvent, FWriteWake, FWritePending.load())) {
      case TWaitResult::Stop:
        SetPriority(TThreadPriority::Lowest);
        FPortHandle->SetEventMask(0);
        Terminate();
        break;
      case TWaitResult::DeviceEvent:
        Synchronize([this] {
          FDispatching = true;
          DispatchEvents();
          FDispatching = false;
        });
        break;
      case TWaitResult::Other:
        break;
    }
  }
}

void TCommThread::DispatchEvents() {
  FlushWriteQueue();
  uint32_t inQueue = 0;
  FPortHandle->ClearError(FErrors, inQueue);
  if (FEventMask & CommEvent::RxChar) {
    if (OnReceive) {
      OnReceive(static_cast<int32_t>(inQueue));
    }
    FEventMask &= ~CommEvent::RxChar;
  }
  if (FEventMask != 0 && OnStatus) {
    OnStatus(FEventMask, FModemStatus);
  }
}
