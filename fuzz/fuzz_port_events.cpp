// A random mix on the scripted device: open (also failing), close, send, received data, line
// events, an event pending with the stop request, a short read limit, and destroying an open
// component. Whatever the order: no crash, hang or leak; events only while open and on the
// main thread; the open and close events balance; every byte sent while open reaches the
// device in order; the device gives out what arrived in order; each component hands over what
// it read (rmRAW) or a prefix of it made of messages that end at their first terminator (rmTERM).
#include <cerrno>
#include <string>

#include "RecordingDevice.h"
#include "ScriptedPort.h"

namespace {

struct Run {
  std::shared_ptr<FakeDeviceScript> Script = std::make_shared<FakeDeviceScript>();
  std::unique_ptr<TComPort> Port;
  TReceiveMode Mode = rmRAW;
  std::string Arrived;  // every byte the device was given to receive
  std::vector<ConnectionReads> Reads;
  size_t PortFirstConnection = 0;  // where the reads of the current component begin
  std::string Handed;              // every byte the current component handed over, in order
  std::string Sent;                // every byte sent while open
  int Opens = 0;
  int OpenEvents = 0;
  int Closes = 0;
  int CloseEvents = 0;

  void MakePort() {
    // The old component, destroyed here, takes its pending rmTERM bytes with it.
    Port = std::make_unique<TComPort>(
        [this] { return std::make_unique<RecordingDevice>(FakeDeviceFactory(Script)(), Reads); });
    PortFirstConnection = Reads.size();
    Handed.clear();
    Port->SetPort("fake0");
    Port->SetReceiveMode(Mode);
    TComPort* const self = Port.get();
    Port->SetReceiveCallBack([this, self](const TByteString& Data) {
      FUZZ_CHECK(IsMainThread() && self->Active() && self == Port.get());
      if (Mode == rmTERM) {
        FUZZ_CHECK(Data.size() >= 2 && Data.find("\r\n") == Data.size() - 2);
      }
      Handed += Data;
    });
    auto lineEvent = [self](bool) { FUZZ_CHECK(IsMainThread() && self->Active()); };
    Port->SetOnCTSChanged(lineEvent);
    Port->SetOnDSRChanged(lineEvent);
    Port->SetOnRingChanged(lineEvent);
    Port->SetOnRLSDChanged(lineEvent);
    Port->SetOnError([self](TObject* Sender) {
      FUZZ_CHECK(IsMainThread() && self->Active() && Sender == self);
    });
    Port->SetOnPortOpen([this, self](TObject* Sender) {
      FUZZ_CHECK(Sender == self && self->Active());
      ++OpenEvents;
    });
    Port->SetOnPortClose([this, self](TObject* Sender) {
      FUZZ_CHECK(Sender == self && !self->Active());
      ++CloseEvents;
    });
  }

  void Open(bool Fails) {
    const bool wasActive = Port->Active();
    Script->SetOpenError(Fails ? EACCES : 0);
    try {
      Port->Open();
      FUZZ_CHECK(!Fails || wasActive);
      Opens += !wasActive;
    } catch (const EComError&) {
      FUZZ_CHECK(Fails && !wasActive);
    }
    Script->SetOpenError(0);
    FUZZ_CHECK(Port->Active() == (wasActive || !Fails));
    if (Port->Active()) {
      // Events pushed while closed fire now.
      FUZZ_CHECK(FuzzMainLoop().RunUntil([&] { return Script->Idle(); }));
    }
  }

  void Close() {
    Closes += Port->Active();
    Port->Close();
  }

  void CheckReads() const {
    std::string all;
    std::string byPort;
    for (size_t connection = 0; connection < Reads.size(); ++connection) {
      all += Reads[connection].Bytes;
      if (connection >= PortFirstConnection) {
        byPort += Reads[connection].Bytes;
      }
    }
    FUZZ_CHECK(Arrived.compare(0, all.size(), all) == 0);
    if (Mode == rmRAW) {
      FUZZ_CHECK(Handed == byPort);
    } else {
      FUZZ_CHECK(byPort.compare(0, Handed.size(), Handed) == 0);
    }
  }

  // An event with data for the device; delivered at once while open, else at the next Open.
  void Push(FakeDeviceEvent Event) {
    Arrived += Event.Data;
    if (Port->Active()) {
      FireAndDeliver(*Script, std::move(Event));
    } else {
      Script->Push(std::move(Event));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput input(Data, Size);
  FuzzMainLoop();
  Run run;
  run.Script->SetArmedHook(TestMainLoop::Wake);
  run.Mode = input.Byte() % 2 ? rmTERM : rmRAW;
  run.MakePort();
  while (!input.Empty()) {
    switch (input.Byte() % 9) {
      case 0:
        run.Open(false);
        break;
      case 1:
        run.Open(true);
        break;
      case 2:
        run.Close();
        break;
      case 3: {
        const std::string text = input.Bytes(32);
        if (run.Port->Active()) {
          run.Sent += text;
        }
        run.Port->SendString(text);
        break;
      }
      case 4:
        run.Push({CommEvent::RxChar, input.Bytes(32)});
        break;
      case 5: {
        const uint32_t low = input.Byte();
        const uint32_t mask = (low | (input.Byte() << 8)) & CommEvent::Watched;
        const uint32_t lines = input.Byte() & 0xF0;
        const uint32_t errors = input.Byte() & 0x1F;
        run.Push({mask, mask & CommEvent::RxChar ? input.Bytes(8) : "", lines, errors});
        break;
      }
      case 6: {
        // The stop request and a device event pending together.
        FakeDeviceEvent event{CommEvent::RxChar | CommEvent::Err, input.Bytes(8)};
        run.Arrived += event.Data;
        run.Script->Push(std::move(event));
        run.Close();
        break;
      }
      case 7:
        run.Script->SetReadLimit(input.Byte() % 8 == 0 ? 1 : SIZE_MAX);
        break;
      case 8:
        run.Closes += run.Port->Active();
        run.MakePort();  // destroys the old one, closing it if open
        break;
    }
    FUZZ_CHECK(run.OpenEvents == run.Opens);
    FUZZ_CHECK(run.CloseEvents == run.Closes);
    FUZZ_CHECK(run.Script->Written() == run.Sent);
    run.CheckReads();
  }
  run.Closes += run.Port->Active();
  run.Port.reset();
  FUZZ_CHECK(run.CloseEvents == run.Closes);
  return 0;
}
