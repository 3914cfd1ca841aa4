// framing-bench: the cost of rmTERM framing in TComPort, as a function of how many messages are
// pending and of how long the unterminated buffer grows. The port is open on an in-memory
// device and DoReceive is called directly, so the figures hold the read copy and the framing
// and nothing of the thread hand-off. Linear means the time per byte stays flat from 1x to 100x:
// within 2x, where a cost quadratic in the bytes would grow 10x and 100x.
#include <poll.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "ComPort.h"
#include "platform/SerialDevice.h"

namespace {

constexpr int kRepeats = 21;
// Each sample runs the scenario often enough to last about this long.
constexpr double kSampleSeconds = 0.02;

// Hands over the bytes the benchmark queued; its event wait ends only when the port closes.
class TMemoryDevice final : public TSerialDevice {
 public:
  void Queue(std::string_view Bytes) { FInput = Bytes; }

  bool Open(const std::string&) override { return FOpen = true; }
  int OpenError() const override { return 0; }
  bool IsOpen() const override { return FOpen; }
  void Close() override { FOpen = false; }
  bool GetState(TDeviceControlBlock&) override { return true; }
  bool SetState(const TDeviceControlBlock&) override { return true; }
  bool SetupQueues(uint32_t, uint32_t) override { return true; }
  bool SetEventMask(uint32_t) override { return true; }
  bool PurgeQueues(uint32_t) override { return true; }
  bool Escape(TEscapeFunction) override { return true; }
  void ArmWait() override {}
  uint32_t ModemStatus() override { return 0; }
  TWaitResult WaitForEvent(TEvent& Stop, TEvent&, TWaitFor) override {
    pollfd pfd{Stop.Handle(), POLLIN, 0};
    poll(&pfd, 1, -1);
    return TWaitResult::Stop;
  }
  bool TakeEvent(uint32_t&) override { return false; }
  bool TakeEventNow(uint32_t&) override { return false; }
  bool SampleLines(TLineChange&) override { return false; }
  bool ClearError(uint32_t& Errors, uint32_t& InQueue) override {
    Errors = 0;
    InQueue = static_cast<uint32_t>(FInput.size());
    return true;
  }
  size_t Read(char* Buffer, size_t Count) override {
    const size_t n = std::min(Count, FInput.size());
    std::copy_n(FInput.data(), n, Buffer);
    FInput.remove_prefix(n);
    return n;
  }
  ptrdiff_t Write(const char*, size_t Count) override { return static_cast<ptrdiff_t>(Count); }

 private:
  bool FOpen = false;
  std::string_view FInput;
};

struct TFraming {
  TMemoryDevice* Device = nullptr;
  TComPort Port{[this] {
    auto device = std::make_unique<TMemoryDevice>();
    Device = device.get();
    return device;
  }};
  size_t Messages = 0;
  size_t Bytes = 0;

  TFraming() {
    Port.SetPort("memory");
    Port.SetReceiveMode(rmTERM);
    Port.SetReceiveCallBack([this](const TByteString& Message) {
      ++Messages;
      Bytes += Message.size();
    });
    Port.Open();
  }

  void Receive(std::string_view Chunk) {
    Device->Queue(Chunk);
    Port.DoReceive(static_cast<int32_t>(Chunk.size()));
  }
};

// Median seconds of one run of Scenario; every run must hand over exactly Messages messages
// holding Bytes bytes in all.
template <typename TScenario>
double TimeScenario(TFraming& Framing, size_t Messages, size_t Bytes, TScenario Scenario) {
  int runs = 1;
  std::vector<double> perRun;
  for (int sample = 0; sample < kRepeats; ++sample) {
    const auto start = TClock::now();
    for (int run = 0; run < runs; ++run) {
      Framing.Messages = Framing.Bytes = 0;
      Scenario();
      if (Framing.Messages != Messages || Framing.Bytes != Bytes) {
        Fail("framing handed over " + std::to_string(Framing.Messages) + " messages of " +
             std::to_string(Framing.Bytes) + " bytes, not " + std::to_string(Messages) + " of " +
             std::to_string(Bytes));
      }
    }
    const double seconds = SecondsSince(start);
    if (sample == 0 && seconds < kSampleSeconds) {
      // The first sample only sizes the rest.
      runs = std::max(1, static_cast<int>(kSampleSeconds / (seconds + 1e-9)));
      continue;
    }
    perRun.push_back(seconds / runs);
  }
  return Median(perRun);
}

void PrintScaling(const std::string& Figure, const std::vector<double>& NanosecondsPerByte) {
  const double tenfold = NanosecondsPerByte[1] / NanosecondsPerByte[0];
  const double hundredfold = NanosecondsPerByte[2] / NanosecondsPerByte[0];
  PrintRow({.Figure = Figure,
            .Value = Fixed(NanosecondsPerByte[0], 2) + " / " + Fixed(NanosecondsPerByte[1], 2) +
                     " / " + Fixed(NanosecondsPerByte[2], 2),
            .Ratio = "10x: " + Fixed(tenfold, 2) + ", 100x: " + Fixed(hundredfold, 2),
            .Target = "linear: per-byte ratio < 2",
            .Met = Verdict(tenfold < 2 && hundredfold < 2),
            .Notes = "ns/byte at 1x / 10x / 100x"});
}

}  // namespace

int main() {
  TFraming framing;
  const std::string message = "7030012\r\n";

  // Pending messages: one chunk brings N of them; one more is handed over per notification,
  // the rest by notifications with nothing new.
  std::vector<double> pending;
  for (const size_t count : {100, 1000, 10000}) {
    std::string chunk;
    for (size_t i = 0; i < count; ++i) {
      chunk += message;
    }
    const double seconds = TimeScenario(framing, count, chunk.size(), [&] {
      framing.Receive(chunk);
      for (size_t i = 1; i < count; ++i) {
        framing.Receive({});
      }
    });
    pending.push_back(seconds * 1e9 / static_cast<double>(chunk.size()));
  }
  PrintScaling("rmTERM, 100/1k/10k pending messages", pending);

  // Buffer size: one message of N bytes arrives in 64-byte chunks, its terminator last.
  std::vector<double> buffered;
  for (const size_t size : {10'000, 100'000, 1'000'000}) {
    const std::string body(size - 2, 'x');
    const std::string whole = body + "\r\n";
    const std::string_view stream(whole);
    const double seconds = TimeScenario(framing, 1, size, [&] {
      for (size_t offset = 0; offset < stream.size(); offset += 64) {
        framing.Receive(stream.substr(offset, 64));
      }
    });
    buffered.push_back(seconds * 1e9 / static_cast<double>(size));
  }
  PrintScaling("rmTERM, 10k/100k/1M-byte message in 64 B chunks", buffered);
  framing.Port.Close();
  return 0;
}
