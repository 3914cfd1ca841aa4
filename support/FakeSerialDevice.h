// A scripted serial device for what a kernel will not stage on demand: an event and a stop
// request pending together, a receive event with nothing queued, line changes and line errors.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ComPort.h"
#include "platform/SerialDevice.h"

struct FakeDeviceEvent {
  uint32_t Mask = 0;
  std::string Data;         // added to the input queue when the event fires
  uint32_t LinesAfter = 0;  // the modem lines once the event has happened
  uint32_t Errors = 0;      // LineError flags the next ClearError reports
};

// Shared by the test and every device the factory makes.
class FakeDeviceScript {
 public:
  FakeDeviceScript();
  // Queues an event; the reader's wait ends with it.
  void Push(FakeDeviceEvent Event);
  void SetModemLines(uint32_t Lines);
  void SetOpenError(int Error) { FOpenError = Error; }
  // Reads hand over at most this many bytes each, to stage a short read.
  void SetReadLimit(size_t Limit);
  // From now on every wait fails at once, the one under way too, as a wait on a wait set that
  // has gone bad does; a stop request is no longer seen.
  void FailWaits();
  // True once every pushed event has fired and the reader has armed its wait again after the
  // last one, that is when everything the events caused has been delivered.
  bool Idle() const;
  // Called each time the wait is armed, on the reader's thread or the main thread (a test wakes
  // its loop with it).
  void SetArmedHook(std::function<void()> Hook) { FArmedHook = std::move(Hook); }
  // How often the modem lines were sampled.
  size_t ModemSamples() const;
  // How often the main thread looked for events without a wait (TakeEventNow).
  size_t LooksWithoutWaiting() const;
  std::vector<std::string> Calls() const;
  std::string Written() const;

 private:
  friend class FakeSerialDevice;
  mutable std::mutex FMutex;
  bool FArmed = false;
  bool FArmedSinceLastEvent = false;
  size_t FModemSamples = 0;
  size_t FLooksWithoutWaiting = 0;
  std::function<void()> FArmedHook;
  int FOpenError = 0;
  size_t FReadLimit = SIZE_MAX;
  bool FWaitsFail = false;
  uint32_t FLines = 0;
  uint32_t FErrors = 0;
  std::deque<FakeDeviceEvent> FEvents;
  std::string FInput;
  std::string FWritten;
  std::vector<std::string> FCalls;
  TEvent FEventReady;
};

TSerialDeviceFactory FakeDeviceFactory(std::shared_ptr<FakeDeviceScript> Script);
