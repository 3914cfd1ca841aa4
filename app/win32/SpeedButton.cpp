/*
 * Implements a window class for a push button that draws itself. Each button's TSpeedButton is
 * built at WM_NCCREATE from the glyph strip given as the create parameter, kept in GWLP_USERDATA,
 * and freed at WM_NCDESTROY; the other handlers read it from there. Pressing the mouse captures
 * it, and moves track whether the pointer is inside. A release inside calls Clicked, which the
 * screen reader's default action also uses. Paint draws the face, then the glyph from the normal
 * or disabled bitmap, then the caption.
 */
#include "SpeedButton.h"

#include <string>

#include "Accessible.h"
#include "GlyphStrips.h"
#include "Window.h"

namespace {

struct TSpeedButton {
  // The two bitmaps belong to this state and are deleted with it. Font is only the handle passed
  // in WM_SETFONT and is never deleted here.
  HBITMAP Normal = nullptr;
  HBITMAP Disabled = nullptr;
  HFONT Font = nullptr;
  int Dpi = 96;
  bool Pressed = false;  // the mouse went down on it and is held
  bool Inside = false;   // and is over it now

  ~TSpeedButton() {
    DeleteObject(Normal);
    DeleteObject(Disabled);
  }
};

HBITMAP GlyphBitmap(const TGlyphImage& Image) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kGlyphSize;
  info.bmiHeader.biHeight = -kGlyphSize;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // This builds a 32-bit top-down DIB with kGlyphSize cells per side. Image.Pixels is copied in
  // order, one RGBQUAD each, in the blue-green-red order that layout uses.
  const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* pixel = static_cast<RGBQUAD*>(bits);
  for (const TRgb& colour : Image.Pixels) {
    *pixel++ = {colour.Blue, colour.Green, colour.Red, 0};
  }
  return bitmap;
}

// Raised 3D face; glyph and caption side by side, centred together, 4 pixels apart at 96 dpi;
// one pixel down and right while pressed.
void Paint(HWND Button, const TSpeedButton& State, HDC Dc) {
  RECT bounds;
  GetClientRect(Button, &bounds);
  // The button is drawn pushed only while the press is held and the pointer is over it; dragging
  // off shows it raised again.
  const bool down = State.Pressed && State.Inside;
  DrawFrameControl(Dc, &bounds, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0));
  // At 144 dpi, a 16-pixel glyph becomes 24 pixels and the spacing becomes 6.
  const int glyph = MulDiv(kGlyphSize, State.Dpi, 96);
  const int spacing = MulDiv(4, State.Dpi, 96);
  const std::wstring text = WindowText(Button);
  const HGDIOBJ oldFont =
      SelectObject(Dc, State.Font ? State.Font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE textSize{};
  GetTextExtentPoint32W(Dc, text.c_str(), static_cast<int>(text.size()), &textSize);
  const int shift = down ? 1 : 0;
  // For example, a 100-wide button with a 16 glyph, 4 spacing and 40 of text gives left = (100 -
  // 60) / 2 = 20; the text then starts at 40.
  const int left = (bounds.right - glyph - spacing - textSize.cx) / 2 + shift;
  const int middle = bounds.bottom / 2 + shift;
  const bool enabled = IsWindowEnabled(Button);
  const HDC source = CreateCompatibleDC(Dc);
  const HGDIOBJ oldBitmap = SelectObject(source, enabled ? State.Normal : State.Disabled);
  const TRgb olive = kGlyphTransparent;
  // The 16-square source is stretched to the scaled size, and pixels of the kGlyphTransparent
  // colour are skipped so the frame shows through them.
  TransparentBlt(Dc, left, middle - glyph / 2, glyph, glyph, source, 0, 0, kGlyphSize, kGlyphSize,
                 RGB(olive.Red, olive.Green, olive.Blue));
  SelectObject(source, oldBitmap);
  DeleteDC(source);
  SetBkMode(Dc, TRANSPARENT);
  SetTextColor(Dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  RECT textBounds{left + glyph + spacing, 0, bounds.right, bounds.bottom};
  OffsetRect(&textBounds, 0, shift);
  DrawTextW(Dc, text.c_str(), static_cast<int>(text.size()), &textBounds,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(Dc, oldFont);
}

bool IsOver(HWND Button, LPARAM Position) {
  RECT bounds;
  GetClientRect(Button, &bounds);
  // The short casts keep positions left of or above the client area negative while the mouse is
  // captured, so PtInRect gives false for them.
  const POINT point{static_cast<short>(LOWORD(Position)), static_cast<short>(HIWORD(Position))};
  return PtInRect(&bounds, point);
}

void Clicked(HWND Button) {
  SendMessageW(GetParent(Button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Button), BN_CLICKED),
               reinterpret_cast<LPARAM>(Button));
}

// A push button to a screen reader, which can press it though it never takes the focus.
void MakeSpeedButtonAccessible(HWND Button) {
  // State reads the button's TSpeedButton each time it is asked, so a screen reader sees the press
  // as it is drawn.
  MakeAccessible(Button, {.Role = ROLE_SYSTEM_PUSHBUTTON,
                          .Name = [Button] { return WindowText(Button); },
                          .State =
                              [Button] {
                                const auto* state = reinterpret_cast<const TSpeedButton*>(
                                    GetWindowLongPtrW(Button, GWLP_USERDATA));
                                return (IsWindowEnabled(Button) ? 0 : STATE_SYSTEM_UNAVAILABLE) |
                                       (state->Pressed && state->Inside ? STATE_SYSTEM_PRESSED : 0);
                              },
                          .DoDefaultAction = [Button] { Clicked(Button); },
                          .DefaultAction = L"Press"});
}

LRESULT CALLBACK SpeedButtonProcedure(HWND Button, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* state = reinterpret_cast<TSpeedButton*>(GetWindowLongPtrW(Button, GWLP_USERDATA));
  switch (Message) {
    case WM_NCCREATE: {
      // This is the strip pointer passed as CreateWindowExW's last argument.
      const auto* strip = static_cast<const char* const*>(
          reinterpret_cast<const CREATESTRUCTW*>(LParam)->lpCreateParams);
      state = new TSpeedButton;
      state->Dpi = TWin32Window::SystemDpi();
      state->Normal = GlyphBitmap(GlyphImage(strip, 0));
      // Both images come from the one strip, at offsets 0 and kGlyphSize.
      state->Disabled = GlyphBitmap(GlyphImage(strip, kGlyphSize));
      SetWindowLongPtrW(Button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      // The break lets DefWindowProcW handle WM_NCCREATE as well, which stores the window text and
      // lets creation go on.
      break;
    }
    case WM_CREATE:
      MakeSpeedButtonAccessible(Button);
      return 0;
    case WM_NCDESTROY:
      delete state;
      SetWindowLongPtrW(Button, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      state->Font = reinterpret_cast<HFONT>(WParam);
      // The low word of lParam is the redraw flag; the font is stored either way.
      if (LOWORD(LParam)) {
        InvalidateRect(Button, nullptr, TRUE);
      }
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->Font);
    case WM_ENABLE:
      InvalidateRect(Button, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so a separate erase would only flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(Button, &paint);
      Paint(Button, *state, dc);
      EndPaint(Button, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(Button, *state, reinterpret_cast<HDC>(WParam));
      return 0;
    // The mouse works it; it never takes the focus, so the keys stay where they were.
    case WM_LBUTTONDOWN:
      SetCapture(Button);
      state->Pressed = state->Inside = true;
      InvalidateRect(Button, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      if (state->Pressed && IsOver(Button, LParam) != state->Inside) {
        state->Inside = !state->Inside;
        InvalidateRect(Button, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP: {
      // The click is decided before ReleaseCapture, because releasing sends WM_CAPTURECHANGED,
      // which clears Pressed.
      const bool click = state->Pressed && IsOver(Button, LParam);
      ReleaseCapture();
      if (click) {
        Clicked(Button);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing capture, by release or to another window, ends the press so the button is no longer
      // drawn down.
      state->Pressed = false;
      InvalidateRect(Button, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(Button, Message, WParam, LParam);
}

}  // namespace

void SetSpeedButtonDpi(HWND Button, int Dpi) {
  // Button must be a live window of this class, because its user data is taken as a TSpeedButton.
  reinterpret_cast<TSpeedButton*>(GetWindowLongPtrW(Button, GWLP_USERDATA))->Dpi = Dpi;
  InvalidateRect(Button, nullptr, TRUE);
}

void RegisterSpeedButtonClass(HINSTANCE Instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = SpeedButtonProcedure;
  windowClass.hInstance = Instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kSpeedButtonClass;
  // Without CS_DBLCLKS, a fast second click arrives as another WM_LBUTTONDOWN and gives a second
  // click.
  RegisterClassExW(&windowClass);
}
