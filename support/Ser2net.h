// Debian's ser2net in front of a device, for tests and benchmarks: an RFC 2217 accepter and a
// raw TCP one, both on 127.0.0.1 only, started in the foreground and stopped with the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDirectory.h"

class Ser2net {
 public:
  // Whether the program is installed.
  static bool Available();
  // Starts ser2net for Device (a pty's slave: make it raw first) and returns once both ports
  // listen; throws when it does not come up.
  explicit Ser2net(const std::string& Device);

  uint16_t TelnetPort() const { return FTelnetPort; }
  uint16_t RawPort() const { return FRawPort; }
  std::string TelnetName() const { return "rfc2217://127.0.0.1:" + std::to_string(FTelnetPort); }
  std::string RawName() const { return "tcp://127.0.0.1:" + std::to_string(FRawPort); }
  // Kills it, connections and all, as a station that loses power.
  void Kill();

 private:
  TempDirectory FDirectory;
  uint16_t FTelnetPort = 0;
  uint16_t FRawPort = 0;
  std::unique_ptr<ChildProcess> FProcess;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
uint16_t UnusedLoopbackPort();
// Whether a socket listens on 127.0.0.1:Port (from /proc/net/tcp, which wakes nobody).
bool ListeningOnLoopback(uint16_t Port);
