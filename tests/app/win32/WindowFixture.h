// What the tests of the Windows window share: a message pump, a capture of what a window drew,
// and the fixture that makes the window with a discovery the test gives.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Form1.h"
#include "MainLoop.h"
#include "PortListing.h"

constexpr TRgb kSkyBlue{166, 202, 240};
constexpr TRgb kBlack{0, 0, 0};

// Dispatches the thread's messages until Done holds or the time is up; returns Done().
inline bool PumpUntil(const std::function<bool()>& Done, DWORD Milliseconds = 5000) {
  const ULONGLONG deadline = GetTickCount64() + Milliseconds;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    const ULONGLONG now = GetTickCount64();
    if (Done() || now >= deadline) {
      return Done();
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
}

// Everything queued so far has been handled, and what that queued in turn.
inline void Settle() {
  PumpUntil([] { return true; });
}

inline std::wstring Text(HWND Window) {
  wchar_t text[256];
  return {text, static_cast<size_t>(GetWindowTextW(Window, text, 256))};
}

inline std::wstring ClassOf(HWND Window) {
  wchar_t name[64];
  return {name, static_cast<size_t>(GetClassNameW(Window, name, 64))};
}

// The window's client area as drawn now, pixel by pixel.
class TCapture {
 public:
  explicit TCapture(HWND Window) : FWindow(Window) {
    RedrawWindow(Window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client;
    GetClientRect(Window, &client);
    FWidth = client.right;
    FHeight = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = FWidth;
    info.bmiHeader.biHeight = -FHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC window = GetDC(Window);
    const HDC memory = CreateCompatibleDC(window);
    const HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, FWidth, FHeight, window, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const RGBQUAD*>(bits);
    FPixels.assign(pixels, pixels + FWidth * FHeight);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(Window, window);
  }

  // The pixel at (X, Y) of Control's client area.
  TRgb At(HWND Control, int X, int Y) const {
    POINT point{X, Y};
    MapWindowPoints(Control, FWindow, &point, 1);
    const RGBQUAD& pixel = FPixels.at(static_cast<size_t>(point.y * FWidth + point.x));
    return {pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue};
  }
  // How many pixels of Control's client area have Colour.
  int Count(HWND Control, TRgb Colour) const {
    RECT bounds;
    GetClientRect(Control, &bounds);
    int count = 0;
    for (int y = 0; y < bounds.bottom; ++y) {
      for (int x = 0; x < bounds.right; ++x) {
        count += At(Control, x, y) == Colour ? 1 : 0;
      }
    }
    return count;
  }

 private:
  HWND FWindow;
  int FWidth = 0;
  int FHeight = 0;
  std::vector<RGBQUAD> FPixels;
};

struct TBox {
  std::wstring Text;
  std::wstring Title;
  UINT Type;
};

class Window : public testing::Test {
 protected:
  // Before the window, which replaces the loop's wake-up with its own posted message.
  TestMainLoop Loop;
  std::vector<TBox> Boxes;
  std::unique_ptr<TForm1> Form;

  void Start(std::vector<TByteString> Ports, TSerialDeviceFactory DeviceFactory = nullptr) {
    StartWith(Listing(std::move(Ports)), std::move(DeviceFactory));
  }
  void StartWith(TPortDiscovery Discovery, TSerialDeviceFactory DeviceFactory = nullptr) {
    Form = std::make_unique<TForm1>(
        std::move(Discovery), std::move(DeviceFactory),
        [this](HWND, const std::wstring& Text, const std::wstring& Title, UINT Type) {
          Boxes.push_back({Text, Title, Type});
          return IDOK;
        });
    Form->Show(SW_SHOWNORMAL);
    SetForegroundWindow(Form->Handle());
    ASSERT_TRUE(PumpUntil([this] { return GetActiveWindow() == Form->Handle(); }));
    Settle();
  }
  // A click as the mouse makes it: down and up over the button.
  void Click(HWND Button) {
    PostMessageW(Button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageW(Button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    Settle();
  }
  // A character typed: it goes where the focus is.
  void Type(wchar_t Character) {
    PostMessageW(GetFocus(), WM_CHAR, Character, 1);
    Settle();
  }
  int Scaled(int Pixels) const { return MulDiv(Pixels, Form->Dpi(), 96); }
  // The window is gone as closing it leaves it: the lamps grey, and Port free for the next.
  void ExpectClosedWithThePortLetGo(const TByteString& Port) const {
    EXPECT_EQ(Form->Handle(), nullptr);
    EXPECT_EQ(Form->LampColour(TLamp::PortOpen), kLampOff);
    EXPECT_EQ(Form->LampColour(TLamp::Error), kLampOff);
    TComPort next;
    next.SetPort(Port);
    EXPECT_NO_THROW(next.Open());
  }
  // The port list's tooltip as the tooltip control holds it.
  std::wstring PortListTip() const {
    wchar_t text[512] = L"unread";
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = Form->Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(Form->cbPorts);
    tool.lpszText = text;
    SendMessageW(Form->cbPortsTip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
    return text;
  }
  // The port list's entries as the list control shows them.
  std::vector<TByteString> Listed() const {
    std::vector<TByteString> names;
    for (WPARAM index = 0;
         index < static_cast<WPARAM>(SendMessageW(Form->cbPorts, CB_GETCOUNT, 0, 0)); ++index) {
      wchar_t text[64] = {};
      SendMessageW(Form->cbPorts, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
      names.emplace_back(text, text + wcslen(text));
    }
    return names;
  }
};

inline std::string FileText(const std::wstring& Path) {
  std::ifstream file(std::filesystem::path(Path), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The dpi the run expects: 96 unless the run at another resolution says.
inline int ExpectedDpi() {
  const char* dpi = std::getenv("PANEL_EXPECTED_DPI");
  return dpi != nullptr ? std::atoi(dpi) : 96;
}
