// What a control tells a screen reader, through Microsoft Active Accessibility: an accessible
// object of the control's own for its client area, which answers with the facts the control
// gives and leaves the rest (parent, navigation, hit tests, focus) to the system's object for it.
// Our own object rather than the system's annotation service, which wine does not implement.
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <functional>
#include <string>

struct TAccessibleFacts {
  long Role = 0;  // 0: the system's
  std::function<std::wstring()> Name = nullptr;
  std::function<std::wstring()> Value = nullptr;
  std::function<std::wstring()> Description = nullptr;
  // Invisible is added while the window is hidden.
  std::function<long()> State = nullptr;
  // What a screen reader's command to activate the control does, and its name.
  std::function<void()> DoDefaultAction = nullptr;
  std::wstring DefaultAction = {};
  // The entries of a list, numbered from 1 as child ids: how many there are, and each one's facts.
  std::function<long()> ItemCount = nullptr;
  long ItemRole = ROLE_SYSTEM_LISTITEM;
  std::function<std::wstring(long Item)> ItemName = nullptr;
  std::function<std::wstring(long Item)> ItemDescription = nullptr;
  std::function<long(long Item)> ItemState = nullptr;
  std::function<RECT(long Item)> ItemBounds = nullptr;  // on the screen
};

// From now until Control is destroyed, its client area's accessible object tells Facts.
void MakeAccessible(HWND Control, TAccessibleFacts Facts);
// Tells screen readers that the control's object changed (an EVENT_OBJECT_... event).
void AccessibleChanged(HWND Control, DWORD Event);
