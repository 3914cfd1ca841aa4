// A serial device that passes every call on and records what the component read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"

// What one connection read: its bytes, and the size of each read.
struct ConnectionReads {
  std::string Bytes;
  std::vector<size_t> Chunks;
};

// A device with every byte the component reads from it recorded, one entry per Open. Read runs
// on the main thread only.
class RecordingDevice final : public TSerialDevice {
 public:
  RecordingDevice(std::unique_ptr<TSerialDevice> Device, std::vector<ConnectionReads>& Log)
      : FDevice(std::move(Device)), FLog(Log) {}

  bool Open(const std::string& Name) override {
    FLog.emplace_back();
    return FDevice->Open(Name);
  }
  int OpenError() const override { return FDevice->OpenError(); }
  bool IsOpen() const override { return FDevice->IsOpen(); }
  void Close() override { FDevice->Close(); }
  bool GetState(TDeviceControlBlock& State) override { return FDevice->GetState(State); }
  bool SetState(const TDeviceControlBlock& State) override { return FDevice->SetState(State); }
  bool SetupQueues(uint32_t In, uint32_t Out) override { return FDevice->SetupQueues(In, Out); }
  bool SetEventMask(uint32_t Mask) override { return FDevice->SetEventMask(Mask); }
  bool PurgeQueues(uint32_t Flags) override { return FDevice->PurgeQueues(Flags); }
  bool Escape(TEscapeFunction Function) override { return FDevice->Escape(Function); }
  void ArmWait() override { FDevice->ArmWait(); }
  uint32_t ModemStatus() override { return FDevice->ModemStatus(); }
  TWaitResult WaitForEvent(TEvent& Stop, TEvent& Wake, TWaitFor What) override {
    return FDevice->WaitForEvent(Stop, Wake, What);
  }
  bool TakeEvent(uint32_t& EventMask) override { return FDevice->TakeEvent(EventMask); }
  bool TakeEventNow(uint32_t& EventMask) override { return FDevice->TakeEventNow(EventMask); }
  bool SampleLines(TLineChange& Change) override { return FDevice->SampleLines(Change); }
  bool ClearError(uint32_t& Errors, uint32_t& InQueue) override {
    return FDevice->ClearError(Errors, InQueue);
  }
  size_t Read(char* Buffer, size_t Count) override {
    const size_t got = FDevice->Read(Buffer, Count);
    FLog.back().Bytes.append(Buffer, got);
    FLog.back().Chunks.push_back(got);
    return got;
  }
  ptrdiff_t Write(const char* Buffer, size_t Count) override {
    return FDevice->Write(Buffer, Count);
  }

 private:
  std::unique_ptr<TSerialDevice> FDevice;
  std::vector<ConnectionReads>& FLog;
};
