#include "ComPeer.h"
#include "CounterLine.h"

// COM2 is the counter; the peer holds what the panel writes until it is collected.
struct CounterLine::TLine {
  TestMainLoop& Loop;
  TPeer Peer;
  bool Unplugged = false;
};

CounterLine::CounterLine(TestMainLoop& Loop) : FLine(std::make_unique<TLine>(Loop)) {}

// The next test finds the counter's port plugged in.
CounterLine::~CounterLine() {
  if (FLine->Unplugged) {
    FLine->Peer.Ask("plug 2", FLine->Loop);
  }
}

TByteString CounterLine::PortName() const {
  return "COM2";
}

TByteString CounterLine::MissingPortName() {
  return "COM77";
}

void CounterLine::Send(const std::string& Bytes) {
  FLine->Peer.Ask("send 2 " + Hex(Bytes), FLine->Loop);
}

std::string CounterLine::Receive(size_t Count) {
  const std::string answer = FLine->Peer.Ask("collect 2 " + std::to_string(Count), FLine->Loop);
  const std::string prefix = "collected ";
  return answer.starts_with(prefix) ? FromHex(answer.substr(prefix.size())) : answer;
}

void CounterLine::Unplug() {
  FLine->Peer.Ask("hangup 2", FLine->Loop);
  FLine->Unplugged = true;
}
