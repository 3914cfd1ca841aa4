// rmTERM framing through the component and the scripted device, against a model of the rule:
// append what was read, find the first terminator, hand over at most one message per
// notification. Chunks, short reads, terminator changes, mode changes and reopening are mixed.
#include <optional>
#include <string>
#include <vector>

#include "ScriptedPort.h"

namespace {

std::string Notation(const std::string& Bytes) {
  std::string text;
  for (const unsigned char byte : Bytes) {
    text += "#" + std::to_string(byte);
  }
  return text;
}

// The rule, on the device's input queue and the pending bytes.
struct Model {
  std::string Queued;
  std::string Pending;
  std::string Terminator = "\r\n";
  TReceiveMode Mode = rmTERM;
  size_t ReadLimit = SIZE_MAX;

  std::optional<std::string> Notify(const std::string& Arrived) {
    Queued += Arrived;
    const std::string chunk = Queued.substr(0, std::min(Queued.size(), ReadLimit));
    Queued.erase(0, chunk.size());
    if (Mode == rmRAW) {
      return chunk;
    }
    Pending += chunk;
    const size_t found = Pending.find(Terminator);
    if (found == std::string::npos) {
      return std::nullopt;
    }
    const std::string message = Pending.substr(0, found + Terminator.size());
    Pending.erase(0, message.size());
    return message;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput input(Data, Size);
  FuzzMainLoop();
  auto script = std::make_shared<FakeDeviceScript>();
  script->SetArmedHook(TestMainLoop::Wake);
  TComPort port(FakeDeviceFactory(script));
  std::vector<std::string> handed;
  port.SetReceiveCallBack([&](const TByteString& Chunk) { handed.push_back(Chunk); });
  Model model;
  std::vector<std::string> expected;
  port.Open();
  while (!input.Empty()) {
    switch (input.Byte() % 6) {
      case 0:
      case 1:
      case 2: {
        const std::string arrived = input.Bytes(48);
        FireAndDeliver(*script, {CommEvent::RxChar, arrived});
        if (std::optional<std::string> message = model.Notify(arrived)) {
          expected.push_back(*message);
        }
        FUZZ_CHECK(handed == expected);
        break;
      }
      case 3: {
        std::string terminator = input.Bytes(3);
        if (terminator.empty()) {
          terminator = "\n";
        }
        port.SetTerminator(Notation(terminator));
        model.Terminator = terminator;
        break;
      }
      case 4:
        model.Mode = model.Mode == rmRAW ? rmTERM : rmRAW;
        port.SetReceiveMode(model.Mode);
        break;
      case 5: {
        const uint8_t limit = input.Byte();
        model.ReadLimit = limit == 0 ? SIZE_MAX : limit;
        script->SetReadLimit(model.ReadLimit);
        // Pending bytes stay across a new connection.
        port.Close();
        port.Open();
        break;
      }
    }
  }
  return 0;
}
