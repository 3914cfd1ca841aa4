// What a network serial port asks of the system: a TCP connection whose reader waits on it as on
// a device, beside events of its own. One implementation per platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/Event.h"

struct TSocketWaitResult {
  enum TKind { Event, Readable, Writable, Failed } Kind;
  // For Event: the index of the first event in the list that is set.
  size_t Index = 0;
};

class TSocket {
 public:
  virtual ~TSocket() = default;

  // Resolves Host (a name or an address) and connects to Port, trying each address in turn,
  // all within Timeout. 0, or the system's error code (a resolver's too, as SystemErrorMessage
  // knows it).
  virtual int Connect(const std::string& Host, const std::string& Port,
                      std::chrono::milliseconds Timeout) = 0;
  virtual void Close() = 0;

  // One-shot, from any thread: the next Wait that finds bytes or the end of the connection
  // ends with Readable; it stays disarmed until the next call.
  virtual void ArmReadable() = 0;
  // Neither call waits. Receive: the bytes read, 0 when none are there now, -1 when the
  // connection has ended. Send: the bytes taken, -1 when the connection has ended.
  virtual ptrdiff_t Receive(char* Buffer, size_t Count) = 0;
  virtual ptrdiff_t Send(const char* Data, size_t Count) = 0;
  // The reader's wait: until one of Events is set (the first in the list wins), the armed
  // socket has something to read, or, with Writable, it can take more after a short Send.
  virtual TSocketWaitResult Wait(std::initializer_list<const TEvent*> Events, bool Writable) = 0;
};

std::unique_ptr<TSocket> CreatePlatformSocket();
// The error code Open reports for a network port name it cannot take apart.
int InvalidAddressError();
