/*
 * Implements the readout window, a top-level window whose only child is a static that shows the
 * reading. LookLike copies the display's font and caption, and fitting stays off until it has run,
 * because FitText returns at once while the copied face name is empty. Each new caption, resize or
 * look runs FitText. FitText measures the text at a fixed height, gets the height that fills the
 * window from ReadoutTextHeight, and replaces the static's font only when that height changes.
 * Full-screen mode saves the normal placement and makes the window a popup over its monitor;
 * leaving the mode restores both. A double-click, the menu and WM_CLOSE all go through
 * SetFullScreen.
 */
#include "ReadoutWindow.h"

#include <windowsx.h>

#include <algorithm>
#include <string>

#include "Form1.h"
#include "Readout.h"
#include "SystemColours.h"

namespace {

constexpr wchar_t kReadoutClass[] = L"TReadoutWindow";
constexpr DWORD kReadoutStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

COLORREF ColorRefOf(TRgb Colour) {
  return RGB(Colour.Red, Colour.Green, Colour.Blue);
}

// How wide Text is in Font.
int TextWidth(HDC Dc, HFONT Font, const std::wstring& Text) {
  const HGDIOBJ old = SelectObject(Dc, Font);
  SIZE size{};
  GetTextExtentPoint32W(Dc, Text.c_str(), static_cast<int>(Text.size()), &size);
  SelectObject(Dc, old);
  return size.cx;
}

}  // namespace

TReadoutWindow::TReadoutWindow() {
  // WM_CTLCOLORSTATIC returns this brush so that the static's background has the same colour as
  // its text background; the destructor deletes it.
  FBackground = CreateSolidBrush(ColorRefOf(SystemColour(SystemColourIndex::ButtonHighlight)));
  // Scaled works from the system dpi that the base constructor took, so 640 x 240 at 96 dpi
  // becomes 960 x 360 at 144.
  Create(kReadoutClass, L"Reading", kReadoutStyle, Scaled(640), Scaled(240));
  // Never activated, by a click or a show: the panel keeps the keyboard.
  SetWindowLongPtrW(FWindow, GWL_EXSTYLE, WS_EX_NOACTIVATE);
  // SS_NOTIFY: its double-clicks come to the window.
  FReading = CreateWindowExW(
      0, L"STATIC", L"",
      WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_NOTIFY, 0, 0, 0, 0,
      FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kReadingId)), GetModuleHandleW(nullptr),
      nullptr);
  // GetWindowPlacement needs the length to be set first; it is set once here because the same
  // struct is filled on each entry to full screen.
  FNormalPlace.length = sizeof FNormalPlace;
}

TReadoutWindow::~TReadoutWindow() {
  // The window goes first, while HandleMessage can still take its last messages; only then is the
  // font it used deleted.
  Destroy();
  DeleteObject(FFont);
  DeleteObject(FBackground);
}

void TReadoutWindow::LookLike(HWND Display) {
  // This fills FLook from the display's font handle, which gives FLook a face name and so turns on
  // FitText.
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Display, WM_GETFONT, 0, 0)), sizeof FLook,
             &FLook);
  // The buffer has one extra cell for the terminator and is then cut to the count that was copied.
  std::wstring caption(static_cast<size_t>(GetWindowTextLengthW(Display)) + 1, L'\0');
  caption.resize(static_cast<size_t>(
      GetWindowTextW(Display, caption.data(), static_cast<int>(caption.size()))));
  SetWindowTextW(FReading, caption.c_str());
  FitText();
}

void TReadoutWindow::SetCaption(const TByteString& Caption) {
  SetWindowTextW(FReading, WideOfBytes(Caption).c_str());
  FitText();
}

void TReadoutWindow::ShowBeside(HWND Panel) {
  // A place is chosen only when the window is hidden, so a visible readout stays where the user
  // put it.
  if (!IsWindowVisible(FWindow)) {
    // Below the panel where the screen has room, else above it.
    RECT panel, own;
    GetWindowRect(Panel, &panel);
    GetWindowRect(FWindow, &own);
    const int height = own.bottom - own.top;
    int top = panel.bottom;
    // For example, with the panel spanning 600 to 700 on a 900-pixel screen and a 240-pixel
    // window, 700 + 240 > 900, so top becomes max(0, 600 - 240) = 360.
    if (top + height > GetSystemMetrics(SM_CYSCREEN)) {
      top = std::max(0, static_cast<int>(panel.top) - height);
    }
    SetWindowPos(FWindow, nullptr, panel.left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(FWindow, SW_SHOWNOACTIVATE);
}

void TReadoutWindow::SetFullScreen(bool FullScreen) {
  if (FullScreen == FFullScreen) {
    return;
  }
  FFullScreen = FullScreen;
  if (FullScreen) {
    // The placement is saved before the style changes, so leaving full screen goes back to the
    // normal or maximized state the window had.
    GetWindowPlacement(FWindow, &FNormalPlace);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(FWindow, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& screen = monitor.rcMonitor;
    // WS_POPUP drops the caption and borders; SWP_FRAMECHANGED below makes the system recompute
    // the frame for the new style.
    SetWindowLongPtrW(FWindow, GWL_STYLE, WS_POPUP | WS_CLIPCHILDREN | WS_VISIBLE);
    SetWindowPos(FWindow, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                 screen.bottom - screen.top, SWP_NOACTIVATE | SWP_FRAMECHANGED);
  } else {
    SetWindowLongPtrW(FWindow, GWL_STYLE, kReadoutStyle | WS_VISIBLE);
    // Without this, restoring the placement could activate the window and take the keyboard from
    // the panel.
    FNormalPlace.showCmd = SW_SHOWNOACTIVATE;
    SetWindowPlacement(FWindow, &FNormalPlace);
    SetWindowPos(FWindow, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
}

LRESULT TReadoutWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_SIZE:
      // The static always fills the client area, and the text is then refitted to the new size.
      MoveWindow(FReading, 0, 0, LOWORD(LParam), HIWORD(LParam), TRUE);
      FitText();
      return 0;
    case WM_DPICHANGED: {
      // The reading fits the window anew once it has the size proposed.
      const RECT place = TakeDpi(WParam, LParam);
      SetWindowPos(FWindow, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(WParam),
                   ColorRefOf(SystemColour(SystemColourIndex::WindowText)));
      SetBkColor(reinterpret_cast<HDC>(WParam),
                 ColorRefOf(SystemColour(SystemColourIndex::ButtonHighlight)));
      return reinterpret_cast<LRESULT>(FBackground);
    case WM_COMMAND:
      // There are two routes: the static's double-click notification, and menu items, whose
      // WM_COMMAND has 0 in the high word.
      if (LOWORD(WParam) == kReadingId && HIWORD(WParam) == STN_DBLCLK) {
        SetFullScreen(!FFullScreen);
        return 0;
      }
      if (HIWORD(WParam) == 0 && LOWORD(WParam) == kFullScreenId) {
        SetFullScreen(!FFullScreen);
        return 0;
      }
      if (HIWORD(WParam) == 0 && LOWORD(WParam) == kCloseId) {
        SendMessageW(FWindow, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_CONTEXTMENU:
      ShowMenu(LParam);
      return 0;
    case WM_CLOSE:
      // Hidden, not destroyed: it still follows the display for the next look.
      SetFullScreen(false);
      ShowWindow(FWindow, SW_HIDE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FWindow, Message, WParam, LParam);
}

void TReadoutWindow::ShowMenu(LPARAM At) {
  POINT point{GET_X_LPARAM(At), GET_Y_LPARAM(At)};
  // An lParam of -1 means the menu was asked for from the keyboard, so it opens at the client
  // area's top-left corner.
  if (At == -1) {
    point = {0, 0};
    ClientToScreen(FWindow, &point);
  }
  const HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (FFullScreen ? MF_CHECKED : 0), kFullScreenId, L"Full screen");
  AppendMenuW(menu, MF_STRING, kCloseId, L"Close");
  // Without TPM_RETURNCMD, the chosen item arrives as a WM_COMMAND to this window and is handled
  // above. The menu is destroyed after the call returns.
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, FWindow, nullptr);
  DestroyMenu(menu);
}

// A new font only when the height changes: the static draws its text anew with each.
void TReadoutWindow::FitText() {
  if (FLook.lfFaceName[0] == L'\0') {
    return;
  }
  RECT client;
  GetClientRect(FWindow, &client);
  std::wstring caption(static_cast<size_t>(GetWindowTextLengthW(FReading)) + 1, L'\0');
  caption.resize(static_cast<size_t>(
      GetWindowTextW(FReading, caption.data(), static_cast<int>(caption.size()))));
  LOGFONTW look = FLook;
  // A negative height sets the character height rather than the cell height, at a fixed size used
  // only for measuring.
  look.lfHeight = -kReadoutMeasureHeight;
  const HFONT measure = CreateFontIndirectW(&look);
  const HDC dc = GetDC(FReading);
  // The width is the larger of the caption's and kReadoutRoom's (without its terminator), so a
  // short caption does not raise the font height.
  const int width = std::max(
      TextWidth(dc, measure, caption),
      TextWidth(dc, measure, std::wstring(std::begin(kReadoutRoom), std::end(kReadoutRoom) - 1)));
  ReleaseDC(FReading, dc);
  DeleteObject(measure);
  const int height = ReadoutTextHeight(client.right, client.bottom, width);
  if (height == FTextHeight) {
    return;
  }
  FTextHeight = height;
  look.lfHeight = -height;
  // The old font is deleted only after the static has been handed the new one; TRUE makes it
  // redraw.
  const HFONT old = FFont;
  FFont = CreateFontIndirectW(&look);
  SendMessageW(FReading, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
  DeleteObject(old);
}
