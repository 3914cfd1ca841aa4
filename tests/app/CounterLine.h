// The counter's end of the serial line in the panel's tests: a pseudo-terminal pair on Linux, a
// COM port that the wine peer plays on Windows.
#pragma once

#include <memory>
#include <string>

#include "ComPort.h"
#include "MainLoop.h"

class CounterLine {
 public:
  explicit CounterLine(TestMainLoop& Loop);
  ~CounterLine();

  // The port the panel opens.
  TByteString PortName() const;
  // A port name that names no device.
  static TByteString MissingPortName();
  // Sends Bytes to the panel.
  void Send(const std::string& Bytes);
  // The next Count bytes the panel wrote, or those that came before the time ran out.
  std::string Receive(size_t Count);
  // The counter's adapter pulled out: the panel's end of the line is dead.
  void Unplug();

 private:
  struct TLine;
  std::unique_ptr<TLine> FLine;
};
