#include "Form1.h"

#include <commctrl.h>
#include <dbt.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <span>
#include <utility>

#include "Accessible.h"
#include "CodePage.h"
#include "GlyphStrips.h"
#include "SpeedButton.h"
#include "SystemColours.h"
#include "platform/Thread.h"

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr wchar_t kCaption[] = L"QRP Frequency counter with one 7 segments led display (V1.0)";
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int kClientWidth = 457;
constexpr int kClientHeight = 230;
constexpr TRgb kSkyBlue{166, 202, 240};
constexpr int kPortListItemHeight = 13;
constexpr int kPortListDropDownCount = 8;

// Posted to the window: the serial unit has queued calls for the main thread; RunLater's calls.
constexpr UINT kRunQueuedCalls = WM_APP + 1;
constexpr UINT kRunLaterCalls = WM_APP + 2;
// Posted by a new caption: the chunk that brought it is shown by the time it comes.
constexpr UINT kAnnounceReading = WM_APP + 3;

enum : int { kOpenPortId = 1, kClosePortId, kPortListId };
constexpr UINT_PTR kRefreshDueTimer = 1;
constexpr UINT_PTR kReadingAnnouncementTimer = 2;
// Often enough to follow a counter, seldom enough that a screen reader can say each reading.
constexpr std::chrono::milliseconds kReadingAnnouncementInterval{250};

// The button class's own procedure, which the group boxes' passes on to; the combo box class's,
// which the port list's passes on to.
WNDPROC buttonProcedure = nullptr;
WNDPROC comboBoxProcedure = nullptr;
// The dropped list's, and the form it belongs to, kept as a property of the list.
WNDPROC dropListProcedure = nullptr;
constexpr wchar_t kFormProperty[] = L"QrpCounterPanelForm";

constexpr wchar_t kNoPortDriverAdvice[] =
    L"\nA USB adapter that Windows has no driver for is not a COM port yet: install its maker's "
    L"driver, then it shows in the Device Manager under Ports (COM & LPT).";

COLORREF ColorRefOf(TRgb Colour) {
  return RGB(Colour.Red, Colour.Green, Colour.Blue);
}

// Enumeration of one face: Wanted's flag is set, and the enumeration stops, at an outline font
// or at a bitmap whose character height (without the internal leading) is Wanted's height.
int CALLBACK NoteFontHeight(const LOGFONTW*, const TEXTMETRICW* Metrics, DWORD Type,
                            LPARAM Wanted) {
  auto& wanted = *reinterpret_cast<std::pair<LONG, bool>*>(Wanted);
  if ((Type & RASTER_FONTTYPE) == 0 ||
      Metrics->tmHeight - Metrics->tmInternalLeading == wanted.first) {
    wanted.second = true;
    return 0;
  }
  return 1;
}

// The width of Text in Font as Control draws it.
int TextWidth(HWND Control, HFONT Font, const std::wstring& Text) {
  const HDC dc = GetDC(Control);
  const HGDIOBJ old = SelectObject(dc, Font);
  SIZE size{};
  GetTextExtentPoint32W(dc, Text.c_str(), static_cast<int>(Text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(Control, dc);
  return size.cx;
}

// "MS Sans Serif" where the system draws it at this height without stretching a bitmap (its
// bitmap sizes, or an outline font of that name); else its outline twin, "Microsoft Sans
// Serif", or the font the system's mapper finds nearest to that.
HFONT PanelFont(int PixelHeight, bool Bold) {
  LOGFONTW font{};
  font.lfHeight = -PixelHeight;
  font.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  std::pair<LONG, bool> wanted{PixelHeight, false};
  wcscpy(font.lfFaceName, L"MS Sans Serif");
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &font, NoteFontHeight, reinterpret_cast<LPARAM>(&wanted), 0);
  ReleaseDC(nullptr, screen);
  if (!wanted.second) {
    wcscpy(font.lfFaceName, L"Microsoft Sans Serif");
  }
  return CreateFontIndirectW(&font);
}

struct TControlRow {
  HWND TForm1::*Handle;
  HWND TForm1::*Parent;  // null: the window itself
  const wchar_t* Class;
  DWORD Style;
  int Left, Top, Width, Height;
  const wchar_t* Caption;
  int Id;
  const void* CreateParameter;
};

// The controls in creation order, at their places at 96 dpi.
std::span<const TControlRow> ControlRows() {
  constexpr DWORD child = WS_CHILD | WS_VISIBLE;
  constexpr DWORD text = child | SS_LEFT | SS_NOPREFIX;
  constexpr DWORD lamp = child | SS_OWNERDRAW;
  constexpr DWORD box = child | BS_GROUPBOX | WS_CLIPCHILDREN;
  static const TControlRow rows[] = {
      {&TForm1::SpeedButton1, nullptr, kSpeedButtonClass, child, 347, 129, 103, 27, L"Open Port",
       kOpenPortId, kOpenDoorStrip},
      {&TForm1::SpeedButton2, nullptr, kSpeedButtonClass, child, 347, 167, 104, 26, L"Close Port",
       kClosePortId, kShutDoorStrip},
      {&TForm1::lblDisplay, nullptr, WC_STATICW, child | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX,
       16, 16, 281, 49, L"No Data", 0, nullptr},
      {&TForm1::GroupBox1, nullptr, WC_BUTTONW, box, 344, 8, 105, 81, L"Status", 0, nullptr},
      {&TForm1::shPortOpen, &TForm1::GroupBox1, WC_STATICW, lamp, 8, 23, 14, 14, L"off", 0,
       nullptr},
      {&TForm1::shError, &TForm1::GroupBox1, WC_STATICW, lamp, 8, 52, 14, 21, L"off", 0, nullptr},
      {&TForm1::StaticText6, &TForm1::GroupBox1, WC_STATICW, text, 27, 24, 52, 17, L"Port Open", 0,
       nullptr},
      {&TForm1::StaticText11, &TForm1::GroupBox1, WC_STATICW, text, 30, 58, 26, 17, L"Error", 0,
       nullptr},
      // The height is that of the open list; Windows keeps the closed one apart.
      {&TForm1::cbPorts, nullptr, WC_COMBOBOXW, child | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
       344, 97, 104, 21 + kPortListItemHeight * kPortListDropDownCount + 2, L"", kPortListId,
       nullptr},
      {&TForm1::GroupBox2, nullptr, WC_BUTTONW, box, 16, 88, 281, 105, L"Programming the counter",
       0, nullptr},
      {&TForm1::StaticText1, &TForm1::GroupBox2, WC_STATICW, text, 32, 16, 191, 17,
       L"Ground program pin and type text code.", 0, nullptr},
      {&TForm1::StaticText2, &TForm1::GroupBox2, WC_STATICW, text, 32, 64, 227, 17,
       L"D0P090010  D4M004550  D2R090000 + Enter", 0, nullptr},
      {&TForm1::StaticText3, &TForm1::GroupBox2, WC_STATICW, text, 32, 80, 231, 17,
       L"SA for fast CW, Sd for 12 WPM, Sz for slow CW", 0, nullptr},
      {&TForm1::StaticText4, &TForm1::GroupBox2, WC_STATICW, text, 32, 32, 52, 17, L"Examples:", 0,
       nullptr},
      {&TForm1::StaticText5, &TForm1::GroupBox2, WC_STATICW, text, 32, 48, 88, 17,
       L"? for current code", 0, nullptr},
      {&TForm1::StaticText7, nullptr, WC_STATICW, text, 16, 208, 290, 17,
       L"Thanks to Varnholt for his RS232 routines (they work!)", 0, nullptr},
  };
  return rows;
}

}  // namespace

int SystemMessageBox(HWND Owner, const std::wstring& Text, const std::wstring& Title, UINT Type) {
  return MessageBoxW(Owner, Text.c_str(), Title.c_str(), Type);
}

std::wstring ProgramTitle() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  return name.substr(0, name.find_last_of(L'.'));
}

std::wstring WideOfText(UINT CodePage, const std::string& Text) {
  std::wstring wide(Text.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CodePage, 0, Text.data(),
                                                      static_cast<int>(Text.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  return wide;
}

std::wstring WideOfSystemText(const std::string& Text) {
  return WideOfText(CP_ACP, Text);
}

std::wstring WideOfBytes(const TByteString& Bytes) {
  const std::u16string text = TextOfBytes(Bytes);
  return {text.begin(), text.end()};
}

TForm1::TForm1(TPortDiscovery Discovery, TSerialDeviceFactory DeviceFactory, TMessageBox MessageBox)
    : Panel(*this, std::move(Discovery), std::move(DeviceFactory)),
      FMessageBox(std::move(MessageBox)),
      FRefreshCoalescer([this] { Panel.RunHandler([this] { Panel.PortsMayHaveChanged(); }); },
                        [this](TRefreshCoalescer::TClock::duration Wait) {
                          const auto wait = std::chrono::ceil<std::chrono::milliseconds>(Wait);
                          SetTimer(FWindow, kRefreshDueTimer, static_cast<UINT>(wait.count()),
                                   nullptr);
                        }),
      FReadingAnnouncement(
          [] { return kReadingAnnouncementInterval; }, [this] { AnnounceReading(); },
          [this](std::chrono::milliseconds Hold) {
            SetTimer(FWindow, kReadingAnnouncementTimer, static_cast<UINT>(Hold.count()), nullptr);
          },
          [this] { KillTimer(FWindow, kReadingAnnouncementTimer); }),
      FAnnouncedReading(L"No Data") {
  // The tooltip's class; comctl32 before version 6 registers it only when asked.
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterSpeedButtonClass(GetModuleHandleW(nullptr));

  FFormBrush = CreateSolidBrush(ColorRefOf(SystemColour(SystemColourIndex::GradientActiveCaption)));
  FDisplayBrush = CreateSolidBrush(ColorRefOf(SystemColour(SystemColourIndex::ButtonHighlight)));
  FGroupBrush = CreateSolidBrush(ColorRefOf(kSkyBlue));

  RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  Create(kFormClass, kCaption, kFormStyle, frame.right - frame.left, frame.bottom - frame.top);
  CreateControls();
  // Called on the reader's thread; the posted message runs the queued calls on this one.
  const HWND window = FWindow;
  SetMainThreadWakeUp([window] { PostMessageW(window, kRunQueuedCalls, 0, 0); });
  Panel.FormCreate();
}

TForm1::~TForm1() {
  Destroy();
  DeleteObject(FFont);
  DeleteObject(FDisplayFont);
  DeleteObject(FFormBrush);
  DeleteObject(FDisplayBrush);
  DeleteObject(FGroupBrush);
}

void TForm1::CreateControls() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const TControlRow& row : ControlRows()) {
    const HWND parent = row.Parent ? this->*row.Parent : FWindow;
    // Placed and given their fonts by LayOutAtDpi.
    const HWND control = CreateWindowExW(0, row.Class, row.Caption, row.Style, 0, 0, 0, 0, parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.Id)),
                                         instance, const_cast<void*>(row.CreateParameter));
    this->*row.Handle = control;
    if (wcscmp(row.Class, WC_BUTTONW) == 0) {
      // Subclassed the way every comctl32 version allows (SetWindowSubclass is named only in 6).
      buttonProcedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProcedure)));
    }
  }
  comboBoxProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(cbPorts, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PortListProcedure)));
  cbPortsTip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWindow,
                               nullptr, instance, nullptr);
  // The size comctl32 knows from version 5 on, which Windows loads without a manifest entry.
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = FWindow;
  tool.uId = reinterpret_cast<UINT_PTR>(cbPorts);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(cbPortsTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  const HWND dropList = PortDropList();
  tool.uId = reinterpret_cast<UINT_PTR>(dropList);
  SendMessageW(cbPortsTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SetPropW(dropList, kFormProperty, this);
  dropListProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(dropList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PortDropListProcedure)));
  LayOutAtDpi();
  ShowSelectedPortTip();
  MakeControlsAccessible();
}

// The fonts, places and sizes at the window's dpi, scaled from those stored at 96.
void TForm1::LayOutAtDpi() {
  const HFONT oldFont = std::exchange(FFont, PanelFont(Scaled(11), false));
  const HFONT oldDisplayFont = std::exchange(FDisplayFont, PanelFont(Scaled(32), true));
  for (const TControlRow& row : ControlRows()) {
    const HWND control = this->*row.Handle;
    const HFONT font = control == lblDisplay ? FDisplayFont : FFont;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    int width = Scaled(row.Width);
    if (wcscmp(row.Class, WC_STATICW) == 0 && (row.Style & SS_TYPEMASK) == SS_LEFT) {
      // A static text sizes itself to its caption: where the font in use is wider than the
      // one the stored sizes were taken in, it grows rather than cut the caption off.
      width = std::max(width, TextWidth(control, font, row.Caption));
    }
    SetWindowPos(control, nullptr, Scaled(row.Left), Scaled(row.Top), width, Scaled(row.Height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetSpeedButtonDpi(SpeedButton1, Dpi());
  SetSpeedButtonDpi(SpeedButton2, Dpi());
  FitDroppedWidth();
  // Wide enough for a device's name on one line; the advice of an empty list wraps.
  SendMessageW(cbPortsTip, TTM_SETMAXTIPWIDTH, 0, Scaled(320));
  // A list that does not draw its own items keeps its font's item height; its list box takes
  // the stored one.
  SendMessageW(PortDropList(), LB_SETITEMHEIGHT, 0, Scaled(kPortListItemHeight));
  // The closed list's height is its selection field's plus the frame the system draws around
  // it; the frame's share is measured, not assumed. Wine's field reads back 2 more than was set,
  // so the second pass corrects there what the first one could not.
  LRESULT field = SendMessageW(cbPorts, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  for (int pass = 0; pass < 2; ++pass) {
    RECT closed;
    GetWindowRect(cbPorts, &closed);
    field += Scaled(21) - (closed.bottom - closed.top);
    SendMessageW(cbPorts, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
  DeleteObject(oldFont);
  DeleteObject(oldDisplayFont);
  RedrawWindow(FWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

HWND TForm1::PortDropList() const {
  COMBOBOXINFO combo{};
  combo.cbSize = sizeof combo;
  GetComboBoxInfo(cbPorts, &combo);
  return combo.hwndList;
}

// What a screen reader says of the controls that are more than their window's text: the
// display's reading, each lamp's name and state, the port list and its entries' devices.
void TForm1::MakeControlsAccessible() {
  MakeAccessible(lblDisplay, {.Role = ROLE_SYSTEM_STATICTEXT,
                              .Name = [this] { return FAnnouncedReading; },
                              .Value = [this] { return FAnnouncedReading; },
                              .Description = [] { return std::wstring(L"Counter reading"); },
                              .State = [] { return STATE_SYSTEM_READONLY; }});
  const auto lamp = [this](HWND Control, TLamp Lamp, const wchar_t* Name,
                           const wchar_t* Description) {
    const auto lit = [this, Lamp] { return LampColour(Lamp) != kLampOff; };
    MakeAccessible(Control,
                   {.Role = ROLE_SYSTEM_INDICATOR,
                    .Name = [Name] { return std::wstring(Name); },
                    .Value = [lit] { return std::wstring(lit() ? L"on" : L"off"); },
                    .Description = [Description] { return std::wstring(Description); },
                    .State =
                        [lit, Lamp] {
                          return STATE_SYSTEM_READONLY | (lit() ? STATE_SYSTEM_CHECKED : 0) |
                                 (lit() && Lamp == TLamp::Error ? STATE_SYSTEM_ALERT_HIGH : 0);
                        }});
  };
  lamp(shPortOpen, TLamp::PortOpen, L"Port Open", L"On while the port is open");
  lamp(shError, TLamp::Error, L"Error", L"On after a line error, until Close Port");
  const auto selected = [this] { return SendMessageW(cbPorts, CB_GETCURSEL, 0, 0); };
  const auto description = [this](LRESULT Index) {
    return Index >= 0 && Index < PortCount() ? FPortDescriptions[static_cast<size_t>(Index)]
                                             : std::wstring();
  };
  // The list has no caption on screen; "Port" is what it holds.
  MakeAccessible(cbPorts, {.Role = ROLE_SYSTEM_COMBOBOX,
                           .Name = [] { return std::wstring(L"Port"); },
                           .Value = [this] { return WideOfBytes(SelectedPort()); },
                           .Description = [=] { return description(selected()); },
                           .State =
                               [this] {
                                 return STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_HASPOPUP |
                                        (GetFocus() == cbPorts ? STATE_SYSTEM_FOCUSED : 0) |
                                        (IsWindowEnabled(cbPorts) ? 0 : STATE_SYSTEM_UNAVAILABLE) |
                                        (SendMessageW(cbPorts, CB_GETDROPPEDSTATE, 0, 0)
                                             ? STATE_SYSTEM_EXPANDED
                                             : STATE_SYSTEM_COLLAPSED);
                               }});
  const HWND dropList = PortDropList();
  MakeAccessible(
      dropList,
      {.Role = ROLE_SYSTEM_LIST,
       .ItemCount = [this] { return static_cast<long>(PortCount()); },
       .ItemName =
           [this](long Item) { return WideOfBytes(FPortNames[static_cast<size_t>(Item - 1)]); },
       .ItemDescription = [=](long Item) { return description(Item - 1); },
       .ItemState =
           [dropList](long Item) {
             return STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE |
                    (SendMessageW(dropList, LB_GETCURSEL, 0, 0) == Item - 1
                         ? STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED
                         : 0);
           },
       .ItemBounds =
           [dropList](long Item) {
             RECT bounds{};
             SendMessageW(dropList, LB_GETITEMRECT, static_cast<WPARAM>(Item - 1),
                          reinterpret_cast<LPARAM>(&bounds));
             MapWindowPoints(dropList, nullptr, reinterpret_cast<POINT*>(&bounds), 2);
             return bounds;
           }});
}

void TForm1::Show(int ShowCommand) {
  RECT frame;
  GetWindowRect(FWindow, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(FWindow, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(FWindow, ShowCommand);
  UpdateWindow(FWindow);
}

// The group boxes are sky blue, and pass on what their children ask of the window.
LRESULT CALLBACK TForm1::GroupBoxProcedure(HWND Box, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* form = static_cast<TForm1*>(Of(GetParent(Box)));
  if (form == nullptr) {
    return CallWindowProcW(buttonProcedure, Box, Message, WParam, LParam);
  }
  switch (Message) {
    case WM_ERASEBKGND: {
      RECT bounds;
      GetClientRect(Box, &bounds);
      FillRect(reinterpret_cast<HDC>(WParam), &bounds, form->FGroupBrush);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_DRAWITEM:
      return SendMessageW(form->FWindow, Message, WParam, LParam);
    default:
      return CallWindowProcW(buttonProcedure, Box, Message, WParam, LParam);
  }
}

// The list without a port shows the hint in its field, greyed, over what the system drew there:
// the list that comctl32 before version 6 makes has no placeholder of its own.
LRESULT CALLBACK TForm1::PortListProcedure(HWND List, UINT Message, WPARAM WParam, LPARAM LParam) {
  const LRESULT result = CallWindowProcW(comboBoxProcedure, List, Message, WParam, LParam);
  auto* form = static_cast<TForm1*>(Of(GetParent(List)));
  if (Message == WM_PAINT && form != nullptr && form->PortCount() == 0) {
    form->DrawNoPortHint();
  }
  return result;
}

// The dropped list tells the tooltip which entry the mouse is over.
LRESULT CALLBACK TForm1::PortDropListProcedure(HWND List, UINT Message, WPARAM WParam,
                                               LPARAM LParam) {
  auto* form = static_cast<TForm1*>(GetPropW(List, kFormProperty));
  if (Message == WM_MOUSEMOVE && form != nullptr) {
    form->ShowHoveredPortTip(LParam);
  } else if (Message == WM_NCDESTROY) {
    RemovePropW(List, kFormProperty);
  }
  return CallWindowProcW(dropListProcedure, List, Message, WParam, LParam);
}

void TForm1::DrawNoPortHint() {
  COMBOBOXINFO combo{};
  combo.cbSize = sizeof combo;
  GetComboBoxInfo(cbPorts, &combo);
  RECT field = combo.rcItem;
  field.left += Scaled(2);
  const std::wstring hint = WideOfText(CP_UTF8, kNoPortHint);
  const HDC dc = GetDC(cbPorts);
  const HGDIOBJ old = SelectObject(dc, FFont);
  SIZE size{};
  GetTextExtentPoint32W(dc, hint.c_str(), static_cast<int>(hint.size()), &size);
  LOGFONTW fitted{};
  GetObjectW(FFont, sizeof fitted, &fitted);
  fitted.lfHeight = -NoPortHintHeight(-fitted.lfHeight, field.right - field.left, size.cx);
  const HFONT font = CreateFontIndirectW(&fitted);
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ColorRefOf(SystemColour(SystemColourIndex::GrayText)));
  DrawTextW(dc, hint.c_str(), static_cast<int>(hint.size()), &field,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(cbPorts, dc);
}

// No exception may cross the system's frames: one that leaves a handler ends here, in the error
// box, and the program goes on.
LRESULT TForm1::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) try {
  switch (Message) {
    case WM_ERASEBKGND: {
      RECT bounds;
      GetClientRect(FWindow, &bounds);
      FillRect(reinterpret_cast<HDC>(WParam), &bounds, FFormBrush);
      return 1;
    }
    case WM_CTLCOLORSTATIC:
      if (const HBRUSH brush =
              ColourStatic(reinterpret_cast<HDC>(WParam), reinterpret_cast<HWND>(LParam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_DRAWITEM:
      DrawLamp(*reinterpret_cast<const DRAWITEMSTRUCT*>(LParam));
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(WParam) == BN_CLICKED && LOWORD(WParam) == kOpenPortId) {
        Panel.RunHandler([this] { Panel.btnOpenClick(); });
        return 0;
      }
      if (HIWORD(WParam) == BN_CLICKED && LOWORD(WParam) == kClosePortId) {
        Panel.RunHandler([this] { Panel.btnCloseClick(); });
        return 0;
      }
      if (HIWORD(WParam) == 0 && LOWORD(WParam) == kDriftChartId) {
        if (FShowChart) {
          FShowChart();
        }
        return 0;
      }
      if (HIWORD(WParam) == 0 && LOWORD(WParam) == kLargeReadingId) {
        if (FShowReadout) {
          FShowReadout();
        }
        return 0;
      }
      if (HIWORD(WParam) == 0 && LOWORD(WParam) == kCopyReadingId) {
        CopyReading();
        return 0;
      }
      if (HIWORD(WParam) == 0 && LOWORD(WParam) == kRefreshPortsId) {
        FRefreshCoalescer.Due(TRefreshCoalescer::TClock::now());
        return 0;
      }
      if (HIWORD(WParam) == CBN_SELCHANGE && LOWORD(WParam) == kPortListId) {
        ShowSelectedPortTip();
        return 0;
      }
      break;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(WParam) == cbPorts) {
        ShowMenuOf(cbPorts, LParam, {{kRefreshPortsId, L"Refresh ports"}});
      } else {
        ShowMenuOf(lblDisplay, LParam,
                   {{kDriftChartId, L"Drift chart\u2026"},
                    {kLargeReadingId, L"Large reading"},
                    {kCopyReadingId, L"Copy reading"}});
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(WParam) != WA_INACTIVE && HIWORD(WParam) == 0) {
        Activated();
        return 0;
      }
      break;
    case WM_CHAR: {
      // One UTF-16 unit: a character outside the code page (a surrogate's half among them) has
      // no byte to send and is dropped.
      const std::optional<uint8_t> byte = ByteOfCharacter(static_cast<char32_t>(WParam));
      if (byte) {
        Panel.RunHandler([this, byte] { Panel.KeyPress(static_cast<char>(*byte)); });
      }
      return 0;
    }
    case WM_DEVICECHANGE:
      PortsChanged(WParam, LParam);
      return TRUE;
    case WM_TIMER:
      if (WParam == kRefreshDueTimer) {
        KillTimer(FWindow, kRefreshDueTimer);
        FRefreshCoalescer.Due(TRefreshCoalescer::TClock::now());
        return 0;
      }
      if (WParam == kReadingAnnouncementTimer) {
        KillTimer(FWindow, kReadingAnnouncementTimer);
        FReadingAnnouncement.TimerEnded();
        return 0;
      }
      break;
    case kRunQueuedCalls:
      CheckSynchronize();
      return 0;
    case kRunLaterCalls:
      RunLaterCalls();
      return 0;
    case kAnnounceReading:
      FReadingAnnouncementAsked = false;
      FReadingAnnouncement.Request();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: laid out anew there, at the place proposed, with
      // the frame the system draws there.
      const RECT place = TakeDpi(WParam, LParam);
      SetWindowPos(FWindow, nullptr, place.left, place.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      SizeClientArea(Scaled(kClientWidth), Scaled(kClientHeight));
      LayOutAtDpi();
      return 0;
    }
    case WM_QUERYENDSESSION:
      // Another program may still keep the session going: the port stays open until it ends.
      return TRUE;
    case WM_ENDSESSION:
      // The program is ended soon after this returns: the window goes now, as when it is closed.
      if (WParam != FALSE) {
        DestroyWindow(FWindow);
      }
      return 0;
    case WM_DESTROY:
      Panel.FormDestroy();
      SetMainThreadWakeUp(nullptr);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FWindow, Message, WParam, LParam);
} catch (const std::exception& Error) {
  ShowErrorBox(ErrorBoxText(Error.what()));
  return 0;
}

// The menu of Control, when the click was on it (the display lets the mouse through to the
// window) or when the menu key asked for it.
void TForm1::ShowMenuOf(HWND Control, LPARAM At,
                        std::initializer_list<std::pair<int, const wchar_t*>> Entries) {
  POINT point{GET_X_LPARAM(At), GET_Y_LPARAM(At)};
  RECT bounds;
  GetWindowRect(Control, &bounds);
  if (At == -1) {
    point = {bounds.left, bounds.bottom};
  } else if (!PtInRect(&bounds, point)) {
    return;
  }
  const HMENU menu = CreatePopupMenu();
  for (const auto& [id, caption] : Entries) {
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), caption);
  }
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, FWindow, nullptr);
  DestroyMenu(menu);
}

void TForm1::CopyReading() {
  const std::wstring text = WindowText(lblDisplay);
  if (OpenClipboard(FWindow) == 0) {
    return;
  }
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory != nullptr) {
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

// Only the window's own texts and group boxes take its colours; null for any other control that
// asks (the port list's field while it is disabled), which keeps the system's.
HBRUSH TForm1::ColourStatic(HDC Dc, HWND Control) {
  const HWND parent = GetParent(Control);
  TRgb background;
  HBRUSH brush;
  if (Control == lblDisplay) {
    background = SystemColour(SystemColourIndex::ButtonHighlight);
    brush = FDisplayBrush;
  } else if (Control == GroupBox1 || Control == GroupBox2 || parent == GroupBox1 ||
             parent == GroupBox2) {
    background = kSkyBlue;
    brush = FGroupBrush;
  } else if (Control == StaticText7) {
    background = SystemColour(SystemColourIndex::GradientActiveCaption);
    brush = FFormBrush;
  } else {
    return nullptr;
  }
  SetTextColor(Dc, ColorRefOf(SystemColour(SystemColourIndex::WindowText)));
  SetBkColor(Dc, ColorRefOf(background));
  return brush;
}

// A rounded square, its side the smaller of the bounds' width and height, centred in them, its
// corners rounded by an ellipse a quarter of the side across, outlined in one black pixel.
void TForm1::DrawLamp(const DRAWITEMSTRUCT& Item) {
  const RECT& bounds = Item.rcItem;
  FillRect(Item.hDC, &bounds, FGroupBrush);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  const int side = std::min(width, height);
  const int left = bounds.left + (width - side) / 2;
  const int top = bounds.top + (height - side) / 2;
  const HBRUSH fill =
      CreateSolidBrush(ColorRefOf(Item.hwndItem == shPortOpen ? FPortOpenLamp : FErrorLamp));
  const HGDIOBJ oldBrush = SelectObject(Item.hDC, fill);
  const HGDIOBJ oldPen = SelectObject(Item.hDC, GetStockObject(BLACK_PEN));
  RoundRect(Item.hDC, left, top, left + side, top + side, side / 4, side / 4);
  SelectObject(Item.hDC, oldPen);
  SelectObject(Item.hDC, oldBrush);
  DeleteObject(fill);
}

// With no active control the first tab stop that can take the focus becomes active: the port
// list if it is enabled; else the window itself has the keys.
void TForm1::Activated() {
  SetFocus(IsWindowEnabled(cbPorts) ? cbPorts : FWindow);
}

// Ports are announced to every top-level window: a port that came or went, or any device
// node, since some adapters' drivers announce only that.
void TForm1::PortsChanged(WPARAM Event, LPARAM Data) {
  const auto* device = reinterpret_cast<const DEV_BROADCAST_HDR*>(Data);
  if (Event == DBT_DEVNODES_CHANGED ||
      ((Event == DBT_DEVICEARRIVAL || Event == DBT_DEVICEREMOVECOMPLETE) && device != nullptr &&
       device->dbch_devicetype == DBT_DEVTYP_PORT)) {
    FRefreshCoalescer.Changed(TRefreshCoalescer::TClock::now());
  }
}

void TForm1::RunLaterCalls() {
  for (const auto& call : std::exchange(FLater, {})) {
    Panel.RunHandler(call);
  }
}

TRgb TForm1::LampColour(TLamp Lamp) const {
  return Lamp == TLamp::PortOpen ? FPortOpenLamp : FErrorLamp;
}

// The selected port's description, or nothing, which the tooltip does not show; with no port,
// what to do.
void TForm1::ShowSelectedPortTip() {
  const LRESULT index = SendMessageW(cbPorts, CB_GETCURSEL, 0, 0);
  const std::wstring text =
      PortCount() == 0                    ? WideOfText(CP_UTF8, kNoPortAdvice) + kNoPortDriverAdvice
      : index < 0 || index >= PortCount() ? std::wstring()
                                          : FPortDescriptions[static_cast<size_t>(index)];
  SetPortTip(cbPorts, text);
}

// The text of the port list's tooltip over Tool; an empty one is not shown.
void TForm1::SetPortTip(HWND Tool, std::wstring Text) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = FWindow;
  tool.uId = reinterpret_cast<UINT_PTR>(Tool);
  tool.lpszText = Text.data();
  SendMessageW(cbPortsTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The description of the entry At points to in the dropped list; none, where it has none.
void TForm1::ShowHoveredPortTip(LPARAM At) {
  const HWND dropList = PortDropList();
  const LRESULT found = SendMessageW(dropList, LB_ITEMFROMPOINT, 0, At);
  // The high word is 1 when the point is outside every entry.
  const LRESULT index = HIWORD(found) == 0 ? LOWORD(found) : -1;
  if (index == FHoveredPort) {
    return;
  }
  FHoveredPort = index;
  const std::wstring text =
      index >= 0 && index < PortCount() ? FPortDescriptions[static_cast<size_t>(index)] : L"";
  SetPortTip(dropList, text);
  if (text.empty()) {
    SendMessageW(cbPortsTip, TTM_POP, 0, 0);
  }
}

void TForm1::AddPort(const TByteString& Name, const std::string& Description) {
  FPortNames.push_back(Name);
  FPortDescriptions.push_back(WideOfText(CP_UTF8, Description));
  FHoveredPort = -1;
  SendMessageW(cbPorts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOfBytes(Name).c_str()));
  FitDroppedWidth();
}

// The dropped list is as wide as its longest entry, so that a long name (a counter at a remote
// station) shows whole; it is never narrower than the closed list.
void TForm1::FitDroppedWidth() {
  int widest = 0;
  for (const TByteString& name : FPortNames) {
    widest = std::max(widest, TextWidth(cbPorts, FFont, WideOfBytes(name)));
  }
  const int margins = 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL) + Scaled(6);
  SendMessageW(cbPorts, CB_SETDROPPEDWIDTH, widest > 0 ? widest + margins : 0, 0);
}

void TForm1::ClearPorts() {
  FPortNames.clear();
  FPortDescriptions.clear();
  FHoveredPort = -1;
  SendMessageW(cbPorts, CB_RESETCONTENT, 0, 0);
  FitDroppedWidth();
  ShowSelectedPortTip();
}

int TForm1::PortCount() const {
  return static_cast<int>(FPortNames.size());
}

void TForm1::SelectPort(int Index) {
  SendMessageW(cbPorts, CB_SETCURSEL, static_cast<WPARAM>(Index), 0);
  ShowSelectedPortTip();
}

TByteString TForm1::SelectedPort() const {
  const LRESULT index = SendMessageW(cbPorts, CB_GETCURSEL, 0, 0);
  return index < 0 || index >= PortCount() ? TByteString() : FPortNames[static_cast<size_t>(index)];
}

void TForm1::EnablePortList(bool Enabled) {
  const bool hadFocus = GetFocus() == cbPorts;
  EnableWindow(cbPorts, Enabled);
  // Disabled, the list leaves the window itself with the keys; enabled again, it does not take
  // the focus back.
  if (!Enabled && hadFocus) {
    SetFocus(FWindow);
  }
}

void TForm1::SetLampColour(TLamp Lamp, TRgb Colour) {
  TRgb& shown = Lamp == TLamp::PortOpen ? FPortOpenLamp : FErrorLamp;
  const bool changed = (shown == kLampOff) != (Colour == kLampOff);
  shown = Colour;
  const HWND lamp = Lamp == TLamp::PortOpen ? shPortOpen : shError;
  // A lamp draws no text; its text is what a screen reader reads of it.
  SetWindowTextW(lamp, Colour == kLampOff ? L"off" : L"on");
  InvalidateRect(lamp, nullptr, FALSE);
  if (changed) {
    AccessibleChanged(lamp, EVENT_OBJECT_STATECHANGE);
    AccessibleChanged(lamp, EVENT_OBJECT_VALUECHANGE);
  }
}

void TForm1::SetDisplayCaption(const TByteString& Caption) {
  SetWindowTextW(lblDisplay, WideOfBytes(Caption).c_str());
  // One announcement for all the captions of a chunk, the last of them.
  if (!std::exchange(FReadingAnnouncementAsked, true)) {
    PostMessageW(FWindow, kAnnounceReading, 0, 0);
  }
}

void TForm1::AnnounceReading() {
  std::wstring caption = WindowText(lblDisplay);
  if (caption == FAnnouncedReading) {
    return;
  }
  FAnnouncedReading = std::move(caption);
  AccessibleChanged(lblDisplay, EVENT_OBJECT_NAMECHANGE);
  AccessibleChanged(lblDisplay, EVENT_OBJECT_VALUECHANGE);
}

void TForm1::ShowPermissionBox(const std::string& Text) {
  FMessageBox(FWindow, WideOfText(CP_UTF8, Text), ProgramTitle(), MB_ICONINFORMATION | MB_OK);
}

void TForm1::ShowErrorBox(const std::string& Text) {
  // The message comes from the system (and the port name), in the system's code page.
  FMessageBox(FWindow, WideOfSystemText(Text), ProgramTitle(), MB_ICONERROR | MB_OK);
}

void TForm1::RunLater(std::function<void()> Call) {
  FLater.push_back(std::move(Call));
  PostMessageW(FWindow, kRunLaterCalls, 0, 0);
}
