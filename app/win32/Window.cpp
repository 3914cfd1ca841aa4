/*
 * Implements the shared window base. Create passes the object as the creation parameter. At
 * WM_NCCREATE, WindowProcedure stores the object in GWLP_USERDATA and sets FWindow; from then on,
 * messages go to HandleMessage until WM_NCDESTROY clears both. FDpi starts at the system's dpi and
 * changes only through TakeDpi.
 */
#include "Window.h"

std::wstring WindowText(HWND Window) {
  // The extra cell holds the terminator; the string is cut to the count actually copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
  return text;
}

TWin32Window::TWin32Window() : FDpi(SystemDpi()) {}

int TWin32Window::SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

void TWin32Window::SizeClientArea(int Width, int Height) {
  RECT frame;
  RECT client;
  GetWindowRect(FWindow, &frame);
  GetClientRect(FWindow, &client);
  // The frame's extra size is added to the request. A 400 x 300 frame around a 384 x 261 client,
  // asked for 640 x 480, becomes 656 x 519.
  SetWindowPos(FWindow, nullptr, 0, 0, frame.right - frame.left + Width - client.right,
               frame.bottom - frame.top + Height - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT TWin32Window::TakeDpi(WPARAM WParam, LPARAM LParam) {
  // The high word of wParam is the new vertical dpi; lParam points to the system's proposed window
  // rectangle.
  FDpi = HIWORD(WParam);
  return *reinterpret_cast<const RECT*>(LParam);
}

void TWin32Window::Create(const wchar_t* ClassName, const wchar_t* Caption, DWORD Style, int Width,
                          int Height) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = ClassName;
  // If the name is already registered this call fails, and the window below is made from the class
  // registered first.
  RegisterClassExW(&windowClass);
  CreateWindowExW(0, ClassName, Caption, Style, CW_USEDEFAULT, CW_USEDEFAULT, Width, Height,
                  nullptr, nullptr, instance, this);
}

void TWin32Window::Destroy() {
  if (FWindow != nullptr) {
    DestroyWindow(FWindow);
  }
}

TWin32Window* TWin32Window::Of(HWND Window) {
  return reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
}

LRESULT CALLBACK TWin32Window::WindowProcedure(HWND Window, UINT Message, WPARAM WParam,
                                               LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    auto* owner =
        static_cast<TWin32Window*>(reinterpret_cast<const CREATESTRUCTW*>(LParam)->lpCreateParams);
    owner->FWindow = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  TWin32Window* const owner = Of(Window);
  if (owner == nullptr) {
    // Messages that come before WM_NCCREATE, or after WM_NCDESTROY, get default handling.
    return DefWindowProcW(Window, Message, WParam, LParam);
  }
  if (Message == WM_NCDESTROY) {
    // A null FWindow makes a later Destroy do nothing, and a null user-data value means no message
    // after this reaches the object.
    owner->FWindow = nullptr;
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    return DefWindowProcW(Window, Message, WParam, LParam);
  }
  return owner->HandleMessage(Message, WParam, LParam);
}
