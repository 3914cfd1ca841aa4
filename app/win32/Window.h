// What the program's windows share: a window class of their own, a window procedure that finds
// the object a window belongs to from its handle and hands it the window's messages, and the
// scale from 96 dpi to the window's monitor's; a control's text, and COM for a thread.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <string>

// The text of a window or control.
std::wstring WindowText(HWND Window);

// COM for the calling thread while it lives; a thread that has it already keeps it as it is.
class TComUse {
 public:
  TComUse() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~TComUse() {
    if (SUCCEEDED(FResult)) {
      CoUninitialize();
    }
  }
  TComUse(const TComUse&) = delete;
  TComUse& operator=(const TComUse&) = delete;

 private:
  HRESULT FResult;
};

class TWin32Window {
 public:
  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  HWND Handle() const { return FWindow; }
  int Dpi() const { return FDpi; }
  // The dpi the system lays out at (its primary monitor's, on systems without one per monitor).
  static int SystemDpi();

 protected:
  TWin32Window();
  ~TWin32Window() = default;

  // Registers ClassName, with the program's icon and the arrow cursor, and makes a top-level
  // window of it at the system's default place; from WM_NCCREATE on, its messages go to
  // HandleMessage.
  void Create(const wchar_t* ClassName, const wchar_t* Caption, DWORD Style, int Width, int Height);
  // Destroys the window if it is still there. Called from the destructor of the class that
  // handles the messages, while that can still take them.
  void Destroy();
  // The object that window belongs to, or null.
  static TWin32Window* Of(HWND Window);
  virtual LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) = 0;
  int Scaled(int Pixels) const { return MulDiv(Pixels, FDpi, 96); }
  // Gives the window a client area of Width x Height, whatever frame the system draws around it.
  void SizeClientArea(int Width, int Height);
  // For WM_DPICHANGED (the window moved to a monitor of another scale): takes the new dpi and
  // returns the place the system proposes for the window there.
  RECT TakeDpi(WPARAM WParam, LPARAM LParam);

  // Null until the window is made and once it is gone.
  HWND FWindow = nullptr;
  int FDpi = 96;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
};
