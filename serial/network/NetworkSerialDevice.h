// A serial port at a remote station, reached over TCP: "rfc2217://HOST:PORT" speaks the Telnet
// COM-port option (the line settings go to the station, its line errors and modem lines come
// back), "tcp://HOST:PORT" passes bytes both ways and nothing else. HOST is a name, an IPv4
// address or an IPv6 address in brackets.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ComTypes.h"
#include "platform/SerialDevice.h"
#include "platform/Socket.h"

struct TNetworkAddress {
  bool Telnet = false;
  std::string Host;
  std::string Port;
};

// Whether Name asks for a network port at all (by its scheme), and its parts when it is a
// well-formed one.
bool IsNetworkPortName(const TByteString& Name);
bool ParseNetworkPortName(const TByteString& Name, TNetworkAddress& Address);

// Open fails when the station does not answer within this.
inline constexpr std::chrono::seconds kConnectTimeout{5};

std::unique_ptr<TSerialDevice> CreateNetworkSerialDevice(std::unique_ptr<TSocket> Socket);
// The device a port name calls for: a network port for the schemes above, else the platform's
// serial device.
std::unique_ptr<TSerialDevice> CreateSerialDeviceFor(const TByteString& Name);
