#include <windows.h>

#include <system_error>
#include <vector>

#include "platform/Event.h"

// A manual-reset event object, not signalled when created.
TEvent::TEvent() : FHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  if (FHandle == nullptr) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "CreateEventA");
  }
}

TEvent::~TEvent() {
  CloseHandle(FHandle);
}

void TEvent::Set() {
  SetEvent(FHandle);
}

void TEvent::Reset() {
  ResetEvent(FHandle);
}

bool TEvent::IsSet() const {
  return WaitForSingleObject(FHandle, 0) == WAIT_OBJECT_0;
}

size_t WaitForAnyEvent(std::initializer_list<const TEvent*> Events) {
  std::vector<HANDLE> handles;
  for (const TEvent* event : Events) {
    handles.push_back(event->Handle());
  }
  for (;;) {
    // The lowest index wins when several are set, as the callers' order of priority expects.
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (result < WAIT_OBJECT_0 + handles.size()) {
      return result - WAIT_OBJECT_0;
    }
  }
}
