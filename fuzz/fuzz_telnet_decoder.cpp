// The Telnet decoder of network ports on anything a station may send: no crash, data never more
// than what came, answers bounded by what came (no loop), the same result however the stream is
// cut into reads, and escaped data decoded back to itself with nothing to answer.
#include <string>

#include "FuzzInput.h"
#include "network/Rfc2217.h"

namespace {

struct Decoded {
  std::string Data;
  std::string Reply;
  uint32_t LineErrors = 0;
  uint32_t LineChanges = 0;

  bool operator==(const Decoded&) const = default;
};

// Cuts are taken from Cuts, one byte per read, until it runs out; then the rest in one read.
Decoded Decode(const std::string& Stream, FuzzInput* Cuts) {
  TTelnetSession session;
  Decoded decoded;
  session.Start();
  TDeviceControlBlock line;
  line.BaudRate = 9600;
  session.SetLine(line, decoded.Reply);
  size_t at = 0;
  while (at < Stream.size()) {
    const size_t length = Cuts && !Cuts->Empty() ? 1 + Cuts->Byte() % 16 : Stream.size() - at;
    const size_t take = std::min(length, Stream.size() - at);
    session.Receive(Stream.data() + at, take, decoded.Data, decoded.Reply);
    at += take;
  }
  decoded.LineErrors = session.TakeLineErrors();
  decoded.LineChanges = session.TakeLineChanges();
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput input(Data, Size);
  // First where to cut the stream (its length byte and the cuts), then the stream itself.
  const std::string cuts = input.Bytes(64);
  const size_t consumed = Size == 0 ? 0 : 1 + cuts.size();
  const std::string stream(reinterpret_cast<const char*>(Data) + consumed, Size - consumed);
  FuzzInput cutter(reinterpret_cast<const uint8_t*>(cuts.data()), cuts.size());
  const Decoded whole = Decode(stream, nullptr);
  FUZZ_CHECK(whole.Data.size() <= stream.size());
  // An answer of three bytes per request, and the settings burst once per agreement, which
  // takes a refusal and a request (six bytes) to repeat.
  FUZZ_CHECK(whole.Reply.size() <= 128 + 32 * stream.size());
  FUZZ_CHECK(Decode(stream, &cutter) == whole);

  std::string escaped;
  TTelnetSession::Escape(stream.data(), stream.size(), escaped);
  TTelnetSession fresh;
  std::string data, reply;
  fresh.Receive(escaped.data(), escaped.size(), data, reply);
  FUZZ_CHECK(data == stream);
  FUZZ_CHECK(reply.empty());
  return 0;
}
