/*
 * Backs the counter's end of the serial line with a pseudo-terminal pair: the panel opens the
 * slave path, and each call writes to, reads from or closes the pair's master.
 */
#include "CounterLine.h"
#include "PtyPair.h"

struct CounterLine::TLine {
  PtyPair Pty;
};

CounterLine::CounterLine(TestMainLoop&) : FLine(std::make_unique<TLine>()) {}

CounterLine::~CounterLine() = default;

TByteString CounterLine::PortName() const {
  return FLine->Pty.SlavePath();
}

TByteString CounterLine::MissingPortName() {
  return "/dev/qrp-panel-no-such-port";
}

void CounterLine::Send(const std::string& Bytes) {
  FLine->Pty.Write(Bytes);
}

std::string CounterLine::Receive(size_t Count) {
  return FLine->Pty.Read(Count);
}

void CounterLine::Unplug() {
  FLine->Pty.CloseMaster();
}
