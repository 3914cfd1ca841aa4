// A component on the scripted device, with the main loop that runs the reader's hand-overs.
#pragma once

#include <memory>

#include "CommThread.h"
#include "FuzzInput.h"
#include "MainLoop.h"
#include "FakeSerialDevice.h"

// One main loop for the whole run: it owns the process's wake-up hook.
inline TestMainLoop& FuzzMainLoop() {
  static TestMainLoop loop;
  return loop;
}

// Fires Event and waits until the reader has armed again after it, so that everything the event
// caused has been delivered.
inline void FireAndDeliver(FakeDeviceScript& Script, FakeDeviceEvent Event) {
  Script.Push(std::move(Event));
  FUZZ_CHECK(FuzzMainLoop().RunUntil([&] { return Script.Idle(); }));
}
