#include "ConsoleControl.h"

#include <atomic>

namespace {

std::atomic<HWND> closedWindow{nullptr};

// Runs on a thread of its own; the system ends the program once a console's closing has been
// handled, so this returns only when the window has handled its close.
BOOL WINAPI CloseWindowOnControl(DWORD) {
  const HWND window = closedWindow.load();
  if (window == nullptr) {
    return FALSE;
  }
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &result);
  return TRUE;
}

}  // namespace

void CloseOnConsoleControl(HWND Window) {
  if (Window != nullptr) {
    AttachConsole(ATTACH_PARENT_PROCESS);
  }
  closedWindow = Window;
  SetConsoleCtrlHandler(CloseWindowOnControl, Window != nullptr ? TRUE : FALSE);
}
