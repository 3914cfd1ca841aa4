/*
 * Drift chart windows over a series of frequency counter readings. The live chart gets readings
 * through Add; a chart opened from a log reads its file through a TFileReading that a repeating
 * window timer drives step by step. Each window paints a drift plot, a column of figures and a
 * deviation plot into a memory DC, in panes that Layout computes from metrics scaled to the
 * window's dpi. The figures are taken from FRunningFigures only when the series version has
 * changed, and FFiguresRefresh paces those refreshes through a one-shot use of a window timer.
 * Windows opened from files are owned by the opener's FOpened list, and each is removed when it
 * posts kLetGoOfWindow on closing. Saving asks through injected dialog and message box functions,
 * and writes CSV or PNG by way of a .part file.
 */
#include "ChartWindow.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <wincodec.h>
#include <windowsx.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "ChartFile.h"
#include "ChartLayout.h"
#include "DriftPlot.h"
#include "ReadingLog.h"

namespace {

// The window class name that Create registers the chart windows under.
constexpr wchar_t kChartClass[] = L"TDriftChart";
// Timer ids on the same window: one paces the figures and one drives a file's reading, so WM_TIMER
// tells them apart by WParam.
constexpr UINT_PTR kFiguresTimer = 1;
constexpr UINT_PTR kReadingTimer = 2;
// Posted by a closed window of a file to the chart that opened it, which lets it go.
constexpr UINT kLetGoOfWindow = WM_APP + 1;
// The fixed colours of the plots; the surrounding face and the figures text use the system's
// button colours.
constexpr COLORREF kPlotBackground = RGB(255, 255, 255);
constexpr COLORREF kGrid = RGB(225, 225, 225);
constexpr COLORREF kAxisText = RGB(60, 60, 60);
constexpr COLORREF kTrace = RGB(0, 70, 170);
constexpr COLORREF kAllanTrace = RGB(170, 40, 0);
constexpr COLORREF kDriftLine = RGB(200, 90, 0);

std::wstring Wide(const std::string& Text) {
  // Texts from the layout and figures helpers are UTF-8 and are widened for the W functions.
  return WideOfText(CP_UTF8, Text);
}

int Rounded(double Value) {
  // Half-way values round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int>(std::lround(Value));
}

SIZE TextSize(HDC Dc, const std::wstring& Text) {
  SIZE size{};
  GetTextExtentPoint32W(Dc, Text.c_str(), static_cast<int>(Text.size()), &size);
  return size;
}

// Measures in the font selected into Dc.
TMeasureText MeasureIn(HDC Dc) {
  // Dc is captured by value, so the measure holds only while that DC and the font selected into it
  // stay unchanged.
  return [Dc](const std::string& Text) {
    const SIZE size = TextSize(Dc, Wide(Text));
    return TTextSize{size.cx, size.cy};
  };
}

RECT Rect(const TBox& Box) {
  return {Box.Left, Box.Top, Box.Right, Box.Bottom};
}

TBox BoxOf(const RECT& Rect) {
  return {Rect.left, Rect.top, Rect.right, Rect.bottom};
}

std::tm LocalTimeOf(const SYSTEMTIME& Time) {
  return LocalTime(Time.wYear, Time.wMonth, Time.wDay, Time.wHour, Time.wMinute, Time.wSecond);
}

void DrawTextIn(HDC Dc, RECT Bounds, const std::wstring& Text, UINT Format) {
  // DT_NOPREFIX shows an ampersand as itself, so it does not underline the next character.
  DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &Bounds, Format | DT_NOPREFIX);
}

// A pen or a brush selected into a DC for as long as it lives.
class TSelected {
 public:
  // Takes ownership of Object. The destructor selects the old object back before deleting this
  // one, because a GDI object still selected into a DC must not be deleted.
  TSelected(HDC Dc, HGDIOBJ Object) : FDc(Dc), FObject(Object), FOld(SelectObject(Dc, Object)) {}
  ~TSelected() {
    SelectObject(FDc, FOld);
    DeleteObject(FObject);
  }
  TSelected(const TSelected&) = delete;
  TSelected& operator=(const TSelected&) = delete;

 private:
  HDC FDc;
  HGDIOBJ FObject;
  HGDIOBJ FOld;
};

void Line(HDC Dc, int FromX, int FromY, int ToX, int ToY) {
  // LineTo draws up to, but not including, the end point.
  MoveToEx(Dc, FromX, FromY, nullptr);
  LineTo(Dc, ToX, ToY);
}

void Frame(HDC Dc, const RECT& Area) {
  const TSelected pen(Dc, CreatePen(PS_SOLID, 1, kAxisText));
  // The null brush makes Rectangle draw only the outline. It is put back before the pen's
  // TSelected restores the pen at the end of the function.
  const HGDIOBJ old = SelectObject(Dc, GetStockObject(NULL_BRUSH));
  Rectangle(Dc, Area.left, Area.top, Area.right, Area.bottom);
  SelectObject(Dc, old);
}

// The local time of the series' first reading, as "HH:mm:ss".
std::string StartTime(const TReadingSeries& Series) {
  // The series' start is a point of its own clock. Its age, in the 100 ns ticks of a FILETIME, is
  // taken off the current wall time: a series begun 90 s ago subtracts 900,000,000 ticks.
  const auto ago =
      std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
          TReadingSeries::TClock::now() - Series.Start());
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER at{{now.dwLowDateTime, now.dwHighDateTime}};
  at.QuadPart -= static_cast<ULONGLONG>(ago.count());
  const FILETIME start{at.LowPart, at.HighPart};
  FILETIME local;
  SYSTEMTIME time;
  // The UTC FILETIME is moved to local time first, then split into fields for formatting.
  FileTimeToLocalFileTime(&start, &local);
  FileTimeToSystemTime(&local, &time);
  return ClockTime(LocalTimeOf(time));
}

// The name proposed for saving now.
std::wstring ProposedName(const std::wstring& Suffix) {
  SYSTEMTIME time;
  GetLocalTime(&time);
  // The name from ProposedFileName for the local time now, with the suffix after a dot, such as
  // ".csv".
  return Wide(ProposedFileName(LocalTimeOf(time))) + L"." + Suffix;
}

std::wstring SystemErrorText(DWORD Error) {
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which LocalFree releases.
  // On failure the size is 0 and the message comes out empty.
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text, size);
  LocalFree(text);
  // System messages end with a line break, which would otherwise end the caller's message box
  // line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.pop_back();
  }
  // An error the system has no text for reads as its number, for example "error 1234".
  return message.empty() ? L"error " + std::to_wstring(Error) : message;
}

// Writes Contents beside Path first and then puts it in Path's place, so that a failed save
// leaves an older file whole.
bool WriteWholeFile(const std::wstring& Path, const std::string& Contents, std::wstring& Error) {
  // The partial file sits in the same folder, so the final MoveFileExW is a rename on one volume.
  // Share mode 0 keeps others out while it is written.
  const std::wstring part = Path + L".part";
  const HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Error = SystemErrorText(GetLastError());
    return false;
  }
  DWORD written = 0;
  const bool wrote = WriteFile(file, Contents.data(), static_cast<DWORD>(Contents.size()), &written,
                               nullptr) != 0 &&
                     written == Contents.size();
  // Saved at once, because CloseHandle may overwrite the thread's last error.
  const DWORD writeError = GetLastError();
  const bool closed = CloseHandle(file) != 0;
  if (!wrote || !closed ||
      MoveFileExW(part.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    // A failed write reports its own error; otherwise the error is that of the close or of the
    // move. Either way the partial file is removed.
    Error = SystemErrorText(wrote ? GetLastError() : writeError);
    DeleteFileW(part.c_str());
    return false;
  }
  return true;
}

// The PNG of a top-down picture of 24-bit pixels, blue first, each row Stride bytes apart,
// compressed by the Windows Imaging Component.
bool PngOfPixels(int Width, int Height, UINT Stride, BYTE* Pixels, std::string& Png,
                 std::wstring& Error) {
  using Microsoft::WRL::ComPtr;
  const TComUse com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmap> picture;
  ComPtr<IStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&factory));
  if (SUCCEEDED(result)) {
    result = factory->CreateBitmapFromMemory(static_cast<UINT>(Width), static_cast<UINT>(Height),
                                             GUID_WICPixelFormat24bppBGR, Stride,
                                             Stride * static_cast<UINT>(Height), Pixels, &picture);
  }
  if (SUCCEEDED(result)) {
    // TRUE makes the stream free its HGLOBAL when the last reference to the stream goes, which
    // ComPtr does on return.
    result = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  }
  if (SUCCEEDED(result)) {
    result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  }
  if (SUCCEEDED(result)) {
    result = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  }
  if (SUCCEEDED(result)) {
    result = encoder->CreateNewFrame(&frame, nullptr);
  }
  if (SUCCEEDED(result)) {
    result = frame->Initialize(nullptr);
  }
  if (SUCCEEDED(result)) {
    // WriteSource converts to whatever pixel format the encoder settles on.
    result = frame->WriteSource(picture.Get(), nullptr);
  }
  if (SUCCEEDED(result)) {
    result = frame->Commit();
  }
  if (SUCCEEDED(result)) {
    result = encoder->Commit();
  }
  // The encoded bytes are read straight from the stream's memory. Their length comes from Stat,
  // since the HGLOBAL may be larger than what was written.
  HGLOBAL memory = nullptr;
  STATSTG written{};
  if (SUCCEEDED(result)) {
    result = GetHGlobalFromStream(stream.Get(), &memory);
  }
  if (SUCCEEDED(result)) {
    result = stream->Stat(&written, STATFLAG_NONAME);
  }
  if (FAILED(result)) {
    // The HRESULT is looked up as a system message id; one without a text reads as "error" and its
    // number.
    Error = SystemErrorText(static_cast<DWORD>(result));
    return false;
  }
  const auto* bytes = static_cast<const char*>(GlobalLock(memory));
  Png.assign(bytes, static_cast<size_t>(written.cbSize.QuadPart));
  GlobalUnlock(memory);
  return true;
}

// The chart's layout sizes at Dpi, the figures in FixedFont.
TChartMetrics ChartMetrics(HWND Window, HFONT FixedFont, int Dpi) {
  // The figures' column is as wide as its longest line can get, so that new figures do not move
  // the plot's edge.
  const HDC screen = GetDC(Window);
  const HGDIOBJ old = SelectObject(screen, FixedFont);
  TEXTMETRICW font{};
  GetTextMetricsW(screen, &font);
  TChartMetrics metrics;
  // The width of kFiguresTextColumns zeros in the fixed font. Every digit has the same width in
  // it, so this is the widest line the column can hold.
  metrics.FiguresWidth = TextSize(screen, std::wstring(kFiguresTextColumns, L'0')).cx;
  metrics.LineHeight = font.tmHeight;
  SelectObject(screen, old);
  ReleaseDC(Window, screen);
  for (int* pixels : {&metrics.Margin, &metrics.ButtonHeight, &metrics.MinimumPlotWidth,
                      &metrics.MinimumPlotHeight, &metrics.MinimumAllanHeight}) {
    *pixels = MulDiv(*pixels, Dpi, 96);
  }
  return metrics;
}

}  // namespace

std::wstring SystemAskSavePath(HWND Owner, const std::wstring& Title, const std::wstring& Folder,
                               const std::wstring& Proposed, const std::wstring& Suffix) {
  // A folder in the name, as the dialog would otherwise start in the one it last used.
  std::wstring path = Folder + L"\\" + Proposed;
  path.resize(MAX_PATH, L'\0');
  std::wstring upper = Suffix;
  std::transform(upper.begin(), upper.end(), upper.begin(), towupper);
  // The filter is a description and a pattern, each ending in a NUL. The string's own terminator
  // adds the final NUL: "csv" gives "CSV files (*.csv)\0*.csv\0".
  const std::wstring filter =
      upper + L" files (*." + Suffix + L")" + L'\0' + L"*." + Suffix + L'\0';
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = Title.c_str();
  dialog.lpstrDefExt = Suffix.c_str();
  // OFN_NOCHANGEDIR keeps the process's current folder as it was after the dialog closes.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (GetSaveFileNameW(&dialog) == 0) {
    return {};
  }
  // The dialog ends the chosen path with a NUL inside the padded buffer, and the string is cut
  // there.
  path.resize(path.find(L'\0'));
  return path;
}

std::wstring SystemAskOpenPath(HWND Owner, const std::wstring& Folder) {
  // Starts empty, so the dialog proposes no name and opens in Folder.
  std::wstring path(MAX_PATH, L'\0');
  constexpr wchar_t kFilter[] = L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Owner;
  dialog.lpstrFilter = kFilter;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrInitialDir = Folder.c_str();
  dialog.lpstrTitle = L"Open a log";
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (GetOpenFileNameW(&dialog) == 0) {
    return {};
  }
  path.resize(path.find(L'\0'));
  return path;
}

// FFiguresRefresh gets the interval, the refresh itself, and a way to start and to stop the
// figures timer. Each start is one SetTimer, which WM_TIMER kills again so that it fires once.
TChartWindow::TChartWindow(TAskSavePath AskSavePath, TMessageBox MessageBox,
                           TAskOpenPath AskOpenPath)
    : FAskSavePath(std::move(AskSavePath)),
      FMessageBox(std::move(MessageBox)),
      FAskOpenPath(std::move(AskOpenPath)),
      FFiguresRefresh([] { return kFiguresInterval; }, [this] { RefreshFigures(); },
                      [this](std::chrono::milliseconds Hold) {
                        SetTimer(FWindow, kFiguresTimer, static_cast<UINT>(Hold.count()), nullptr);
                      },
                      [this] { KillTimer(FWindow, kFiguresTimer); }) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // Beside the panel on a screen of 1920 pixels.
  Create(kChartClass, L"Drift chart", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, Scaled(720),
         Scaled(500));
  const auto button = [&](const wchar_t* Caption, int Id) {
    const HWND handle = CreateWindowExW(
        0, L"BUTTON", Caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
        FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), instance, nullptr);
    return handle;
  };
  FClear = button(L"Clear", kClearId);
  FSaveCsv = button(L"Save CSV", kSaveCsvId);
  FSavePng = button(L"Save PNG", kSavePngId);
  FOpen = button(L"Open\u2026", kOpenId);
  FCancel = button(L"Cancel", kCancelId);
  // Cancel and the progress bar are shown only while a file is being read.
  ShowWindow(FCancel, SW_HIDE);
  // The chart may be made before the panel, which registers the common controls too.
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  FProgress = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, 0, 0, 0, 0, FWindow, nullptr,
                              instance, nullptr);
  // A range of 0 to 1000, so that ShowProgress can set the fraction read in tenths of a percent.
  SendMessageW(FProgress, PBM_SETRANGE32, 0, 1000);
  // The fonts come before Layout, which measures with FFixedFont, and both come before the first
  // RefreshFigures lays out and titles the window.
  MakeFonts();
  Layout();
  RefreshFigures();
}

TChartWindow::~TChartWindow() {
  // The window and its buttons go first, since the buttons draw with FFont until they are
  // destroyed.
  Destroy();
  DeleteObject(FFont);
  DeleteObject(FFixedFont);
}

// The system's message font and a fixed one as tall, at the window's dpi.
void TChartWindow::MakeFonts() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  // lfHeight is scaled from the system dpi to the window's: -12 at a system dpi of 96 becomes -18
  // on a 144 dpi monitor.
  font.lfHeight = MulDiv(font.lfHeight, Dpi(), SystemDpi());
  const HFONT oldFont = std::exchange(FFont, CreateFontIndirectW(&font));
  LOGFONTW fixed{};
  fixed.lfHeight = font.lfHeight;
  fixed.lfCharSet = DEFAULT_CHARSET;
  fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  wcscpy(fixed.lfFaceName, L"Courier New");
  const HFONT oldFixedFont = std::exchange(FFixedFont, CreateFontIndirectW(&fixed));
  for (const HWND button : {FClear, FSaveCsv, FSavePng, FOpen, FCancel}) {
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(FFont), TRUE);
  }
  // The old fonts are deleted only after every button has been given the new one, so no button is
  // left holding a deleted font.
  DeleteObject(oldFont);
  DeleteObject(oldFixedFont);
}

void TChartWindow::Add(const std::string& Reading) {
  const bool joined =
      FSeries.Add(Reading, TReadingSeries::TClock::now()) == TReadingSeries::TVerdict::Joined;
  // The running figures follow every reading, even while the window is hidden, so that they are
  // current when it is shown.
  FRunningFigures.Follow(FSeries);
  // A repaint is asked for only when the reading joined the series and the chart can be seen.
  if (joined && IsWindowVisible(FWindow)) {
    // Paints coalesce: at most one a frame however fast readings come.
    InvalidateRect(FWindow, nullptr, FALSE);
  }
  if (IsWindowVisible(FWindow)) {
    FFiguresRefresh.Request();
  }
}

void TChartWindow::ShowBeside(HWND Panel) {
  // Placed the first time; later it opens where the user left it, at the size they gave it.
  if (!FPlaced) {
    RECT panel;
    RECT chart;
    GetWindowRect(Panel, &panel);
    GetWindowRect(FWindow, &chart);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(Panel, MONITOR_DEFAULTTONEAREST), &monitor);
    // The first place is worked out on the work area of the panel's monitor, so that the chart
    // lands beside the panel on that screen.
    const TBox place = PlaceBeside(BoxOf(monitor.rcWork), BoxOf(panel),
                                   {chart.right - chart.left, chart.bottom - chart.top});
    SetWindowPos(FWindow, nullptr, place.Left, place.Top, place.Width(), place.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    FPlaced = true;
  }
  // Over the panel, never under it, though the panel keeps the keyboard.
  SetWindowPos(FWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(FWindow, SW_SHOWNOACTIVATE);
}

void TChartWindow::Clear() {
  FSeries.Clear();
  RefreshFigures();
}

// The whole CSV is built in memory first, so that WriteWholeFile can replace any older file at
// once.
bool TChartWindow::SaveCsv(const std::wstring& Path, std::wstring& Error) const {
  std::string csv;
  WriteSeriesCsv(FSeries, CsvStartTime(), SystemLineEnd(),
                 [&csv](std::string_view Piece) { csv += Piece; });
  return WriteWholeFile(Path, csv, Error);
}

bool TChartWindow::SavePng(const std::wstring& Path, std::wstring& Error) {
  RECT client;
  GetClientRect(FWindow, &client);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  // A negative height makes the DIB top-down, the row order PngOfPixels expects.
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC memory = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) {
    DeleteDC(memory);
    Error = L"no memory for the image";
    return false;
  }
  const HGDIOBJ old = SelectObject(memory, bitmap);
  // The same Paint the screen gets, so the image shows exactly what the window shows.
  Paint(memory, client);
  // The buttons too, drawn as push buttons: they do not all print themselves into another DC.
  SelectObject(memory, FFont);
  SetTextColor(memory, GetSysColor(COLOR_BTNTEXT));
  // Every row button is drawn at its place in the client area: its screen rectangle is mapped into
  // the window's coordinates.
  for (const HWND button : RowButtons()) {
    RECT at;
    GetWindowRect(button, &at);
    MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&at), 2);
    DrawFrameControl(memory, &at, DFC_BUTTON, DFCS_BUTTONPUSH);
    wchar_t caption[32];
    const int size = GetWindowTextW(button, caption, 32);
    DrawTextIn(memory, at, std::wstring(caption, static_cast<size_t>(size)),
               DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // GDI may still be drawing in batches; the flush makes the pixels complete before the bits are
  // read directly.
  GdiFlush();
  // DIB rows are padded to four bytes.
  const auto stride = static_cast<UINT>((3 * client.right + 3) & ~3);
  std::string png;
  const bool encoded =
      PngOfPixels(client.right, client.bottom, stride, static_cast<BYTE*>(bits), png, Error);
  // The DC and bitmap are released whether or not encoding succeeded. The file is written only
  // when it did.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return encoded && WriteWholeFile(Path, png, Error);
}

LRESULT TChartWindow::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND:
      // The paint covers all of it from the memory DC.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC window = BeginPaint(FWindow, &paint);
      RECT client;
      GetClientRect(FWindow, &client);
      const HDC memory = CreateCompatibleDC(window);
      // The bitmap is made compatible with the window's DC: a new memory DC holds only a one-pixel
      // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
      const HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
      const HGDIOBJ old = SelectObject(memory, bitmap);
      Paint(memory, client);
      BitBlt(window, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      EndPaint(FWindow, &paint);
      return 0;
    }
    case WM_SIZE:
      Layout();
      InvalidateRect(FWindow, nullptr, FALSE);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: fonts and layout anew, at the place proposed.
      const RECT place = TakeDpi(WParam, LParam);
      MakeFonts();
      SetWindowPos(FWindow, nullptr, place.left, place.top, place.right - place.left,
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      InvalidateRect(FWindow, nullptr, FALSE);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The least client area the layout needs, with the frame around it.
      const TTextSize least = MinimumChartSize(ChartMetrics(FWindow, FFixedFont, Dpi()));
      RECT frame{0, 0, least.Width, least.Height};
      AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(FWindow, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(FWindow, GWL_EXSTYLE)));
      auto& limits = *reinterpret_cast<MINMAXINFO*>(LParam);
      // The least client area the layout needs, with the window's frame added for its style, so
      // the user cannot drag the window smaller.
      limits.ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_SHOWWINDOW:
      // The figures are kept up only while they can be seen.
      if (WParam != 0) {
        // A hidden chart asks for no refreshes, so its figures are brought up to date as it is
        // shown.
        RefreshFigures();
      }
      break;
    case WM_TIMER:
      if (WParam == kFiguresTimer) {
        // Window timers repeat; the pacing's is one-shot.
        KillTimer(FWindow, kFiguresTimer);
        FFiguresRefresh.TimerEnded();
      } else if (WParam == kReadingTimer) {
        // Only a file's window starts this timer, in OpenLog, so FFile is set whenever it fires.
        // Each turn reads a step of the file.
        FFile->Turn();
      }
      return 0;
    case kLetGoOfWindow:
      // The opener destroys the file window that posted this. Posting lets that window finish its
      // own WM_CLOSE before it goes.
      FOpened.erase(std::find_if(FOpened.begin(), FOpened.end(),
                                 [LParam](const std::unique_ptr<TChartWindow>& Window) {
                                   return reinterpret_cast<LPARAM>(Window.get()) == LParam;
                                 }));
      return 0;
    case WM_LBUTTONDOWN: {
      const POINT at{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)};
      if (PtInRect(&FAllanArea, at)) {
        // A click on the deviation plot moves to the next kind of deviation. The figures text
        // depends on the kind, hence the new layout.
        FDeviation = NextDeviation(FDeviation);
        Layout();
        InvalidateRect(FWindow, nullptr, FALSE);
      }
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(WParam) == BN_CLICKED) {
        switch (LOWORD(WParam)) {
          case kClearId:
            Clear();
            return 0;
          case kSaveCsvId:
            AskForFile(L"Save CSV", L"csv", [this](const std::wstring& Path, std::wstring& Error) {
              return SaveCsv(Path, Error);
            });
            return 0;
          case kSavePngId:
            AskForFile(L"Save PNG", L"png", [this](const std::wstring& Path, std::wstring& Error) {
              return SavePng(Path, Error);
            });
            return 0;
          case kOpenId:
            AskToOpen();
            return 0;
          case kCancelId:
            CancelReading();
            return 0;
          default:
            break;
        }
      }
      break;
    case WM_CLOSE:
      // Closed, the live chart only hides: the readings go on being collected for the next look.
      // A file's window goes, once its message is handled.
      ShowWindow(FWindow, SW_HIDE);
      if (FOpener != nullptr) {
        PostMessageW(FOpener->FWindow, kLetGoOfWindow, 0, reinterpret_cast<LPARAM>(this));
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FWindow, Message, WParam, LParam);
}

void TChartWindow::Layout() {
  RECT client;
  GetClientRect(FWindow, &client);
  const TChartMetrics metrics = ChartMetrics(FWindow, FFixedFont, Dpi());
  // The figures text is cut to the lines there is room for in the client area, and a file's notes
  // are added to it.
  const std::string text =
      FiguresText(FSeries, FFigures, static_cast<size_t>(FiguresLinesRoom(BoxOf(client), metrics)),
                  FDeviation, Log() ? FileNotes(*Log()) : std::string());
  FFiguresText = Wide(text);
  const TChartPanes panes = LayOutChart(
      BoxOf(client), metrics, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  const int buttonWidth = Scaled(90);
  int left = metrics.Margin;
  // The row buttons run from the left margin. Cancel sits at the right edge, and the progress bar
  // fills the gap between them, never narrower than 0.
  for (const HWND button : RowButtons()) {
    MoveWindow(button, left, panes.ButtonsTop, buttonWidth, metrics.ButtonHeight, TRUE);
    left += buttonWidth + metrics.Margin;
  }
  const int cancelLeft = client.right - metrics.Margin - buttonWidth;
  MoveWindow(FCancel, cancelLeft, panes.ButtonsTop, buttonWidth, metrics.ButtonHeight, TRUE);
  MoveWindow(FProgress, left, panes.ButtonsTop, std::max(0, cancelLeft - metrics.Margin - left),
             metrics.ButtonHeight, TRUE);
  FPlotArea = Rect(panes.Plot);
  FFiguresArea = Rect(panes.Figures);
  FAllanArea = Rect(panes.Allan);
}

void TChartWindow::RefreshFigures() {
  // The figures are taken again only when the series version has changed since the last time. The
  // layout and title follow every call, because the text depends on the file's state as well.
  if (FSeries.Version() != FFiguresVersion) {
    FRunningFigures.Follow(FSeries);
    FFigures = FRunningFigures.Figures();
    FFiguresVersion = FSeries.Version();
  }
  Layout();
  // The title comes from ChartTitle, with the file's name for a file's window and an empty name
  // for the live chart.
  SetWindowTextW(FWindow, Wide(ChartTitle(FSeries, Log() ? Log()->FileName() : "")).c_str());
  InvalidateRect(FWindow, nullptr, FALSE);
}

std::wstring TChartWindow::DialogFolder() const {
  // The folder of the last save or open, or the user's Documents folder before either.
  if (!FSaveFolder.empty()) {
    return FSaveFolder;
  }
  wchar_t documents[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
  return documents;
}

void TChartWindow::AskForFile(const std::wstring& Title, const std::wstring& Suffix,
                              const std::function<bool(const std::wstring&, std::wstring&)>& Save) {
  const std::wstring path =
      FAskSavePath(FWindow, Title, DialogFolder(), ProposedName(Suffix), Suffix);
  if (path.empty()) {
    return;
  }
  std::wstring error;
  if (Save(path, error)) {
    // A successful save remembers the chosen file's folder, up to its last separator, for the next
    // dialog.
    FSaveFolder = path.substr(0, path.find_last_of(L"\\/"));
    return;
  }
  FMessageBox(FWindow, L"Cannot save " + path + L":\n" + error, Title, MB_ICONERROR | MB_OK);
}

void TChartWindow::AskToOpen() {
  const std::wstring path = FAskOpenPath(FWindow, DialogFolder());
  if (path.empty()) {
    return;
  }
  FSaveFolder = path.substr(0, path.find_last_of(L"\\/"));
  (FOpener != nullptr ? FOpener : this)->OpenLogBeside(path, FWindow);
}

TChartWindow* TChartWindow::OpenLogBeside(const std::wstring& Path, HWND Beside) {
  std::wstring error;
  TChartWindow* opened = OpenLog(Path, error);
  if (opened == nullptr) {
    // A file that cannot be opened is reported in a message box over this window, and no window is
    // shown.
    FMessageBox(FWindow, L"Cannot open " + Path + L":\n" + error, L"Open a log",
                MB_ICONERROR | MB_OK);
    return nullptr;
  }
  opened->ShowBeside(Beside);
  return opened;
}

TChartWindow* TChartWindow::OpenLog(const std::wstring& Path, std::wstring& Error) {
  // The new window uses the same dialog and message box functions as this one.
  auto window = std::make_unique<TChartWindow>(FAskSavePath, FMessageBox, FAskOpenPath);
  TChartWindow* shown = window.get();
  // The callbacks capture a raw pointer. That holds because the window is owned by FOpened for as
  // long as it reads, or destroyed at once if Open fails.
  window->FFile = std::make_unique<TFileReading>(
      window->FSeries, [shown] { shown->ShowProgress(); }, [shown] { shown->EndReading(); });
  std::string error;
  // On failure the unique_ptr destroys the new window before it is ever shown.
  if (!window->FFile->Open(std::filesystem::path(Path), error)) {
    Error = Wide(error);
    return nullptr;
  }
  window->FOpener = this;
  window->FSaveFolder = FSaveFolder;
  // A file's series is what the file holds: nothing to clear.
  DestroyWindow(window->FClear);
  window->FClear = nullptr;
  ShowWindow(window->FProgress, SW_SHOWNA);
  ShowWindow(window->FCancel, SW_SHOWNA);
  // WM_TIMER comes after input and paints: the window stays responsive while it reads.
  SetTimer(window->FWindow, kReadingTimer, USER_TIMER_MINIMUM, nullptr);
  window->RefreshFigures();
  FOpened.push_back(std::move(window));
  return FOpened.back().get();
}

void TChartWindow::ShowProgress() {
  // Fraction is scaled to the bar's range of 0 to 1000: a quarter read sets 250.
  SendMessageW(FProgress, PBM_SETPOS, static_cast<WPARAM>(Log()->Fraction() * 1000), 0);
  if (IsWindowVisible(FWindow)) {
    InvalidateRect(FWindow, nullptr, FALSE);
    FFiguresRefresh.Request();
  }
}

void TChartWindow::CancelReading() {
  FFile->Cancel();
}

void TChartWindow::EndReading() {
  // The file is done or cancelled: the timer stops, the controls for reading go, and the figures
  // are taken a last time.
  KillTimer(FWindow, kReadingTimer);
  ShowWindow(FProgress, SW_HIDE);
  ShowWindow(FCancel, SW_HIDE);
  RefreshFigures();
}

std::vector<HWND> TChartWindow::RowButtons() const {
  std::vector<HWND> buttons;
  // Cancel is placed on its own at the right edge, and a file's window has no Clear button.
  for (const HWND button : {FClear, FSaveCsv, FSavePng, FOpen}) {
    if (button != nullptr) {
      buttons.push_back(button);
    }
  }
  return buttons;
}

std::string TChartWindow::PlotStartTime() const {
  // A file's chart starts at the time the file gives; the live chart starts at its first reading.
  return Log() ? FileStartClock(*Log()) : StartTime(FSeries);
}

std::string TChartWindow::CsvStartTime() const {
  // The start time written into the CSV, as an ISO time.
  return Log() ? FileStartIso(*Log()) : IsoTime(LocalTimeAt(WallClockTime(FSeries.Start())));
}

void TChartWindow::Paint(HDC Dc, const RECT& Client) const {
  // The face is filled first, then the plot, the figures column and the deviation plot are drawn
  // over it, each into the pane Layout gave it.
  FillRect(Dc, &Client, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(Dc, TRANSPARENT);
  PaintPlot(Dc, FPlotArea);
  SelectObject(Dc, FFixedFont);
  SetTextColor(Dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextIn(Dc, FFiguresArea, FFiguresText, DT_LEFT | DT_TOP);
  PaintAllan(Dc, FAllanArea);
}

void TChartWindow::PaintPlot(HDC Dc, const RECT& Bounds) const {
  const HBRUSH background = CreateSolidBrush(kPlotBackground);
  FillRect(Dc, &Bounds, background);
  DeleteObject(background);
  SelectObject(Dc, FFont);
  SetTextColor(Dc, kAxisText);
  // With no readings there is nothing to scale, so only the notice is drawn.
  if (FSeries.Empty()) {
    DrawTextIn(Dc, Bounds, L"No readings yet", DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  const TMeasureText measure = MeasureIn(Dc);
  const TBox bounds = BoxOf(Bounds);
  const TDriftPlotLayout layout = LayOutDriftPlot(FSeries, bounds, measure);
  const TDriftPlot& plot = layout.Plot;
  const RECT area = Rect(layout.Area);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  DrawTextIn(Dc, Rect(TitleBox(bounds, layout.Area, measure)),
             Wide(PlotTitle(FSeries, PlotStartTime())), DT_LEFT | DT_SINGLELINE);
  {
    const TSelected grid(Dc, CreatePen(PS_SOLID, 1, kGrid));
    for (const double tick : plot.OffsetTicks.Values) {
      // Each offset tick gets a grid line across the plot and a label to the left of the plot.
      const int y = area.top + Rounded(plot.Y(tick, height));
      Line(Dc, area.left, y, area.right, y);
      DrawTextIn(Dc, Rect(LabelLeftOf(bounds, layout.Area, y, measure)),
                 Wide(TickLabel(tick, plot.OffsetTicks.Decimals, true)),
                 DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
    for (const double tick : plot.Time.Ticks.Values) {
      // Time ticks are counted in the axis unit, so they are multiplied by UnitSeconds to place
      // them in seconds.
      const int x = area.left + Rounded(plot.X(tick * plot.Time.UnitSeconds, width));
      Line(Dc, x, area.top, x, area.bottom);
      const std::string label = TickLabel(tick, plot.Time.Ticks.Decimals, false);
      DrawTextIn(Dc, Rect(LabelBelow(layout.Area, x, label, measure)), Wide(label),
                 DT_CENTER | DT_SINGLELINE);
    }
  }
  DrawTextIn(Dc, Rect(AxisNameBox(layout.Area, measure)), L"time (" + Wide(plot.Time.Unit) + L")",
             DT_CENTER | DT_SINGLELINE);
  Frame(Dc, area);

  // The line first, so that the readings show over it.
  if (!std::isnan(FFigures.DriftPerMinute)) {
    const auto pointAt = [&](double Seconds) {
      return POINT{area.left + Rounded(plot.X(Seconds, width)),
                   area.top + Rounded(plot.Y(DriftLineOffset(FSeries, FFigures, Seconds), height))};
    };
    const POINT from = pointAt(plot.FromSeconds);
    const POINT to = pointAt(plot.ToSeconds);
    SaveDC(Dc);
    // The drift line is clipped to the plot area, since it runs from the plot's first second to
    // its last at offsets that may fall outside. RestoreDC gives back the clip and the pen that
    // were in place before.
    IntersectClipRect(Dc, area.left, area.top, area.right, area.bottom);
    const TSelected dashed(Dc, CreatePen(PS_DASH, 1, kDriftLine));
    // A transparent background leaves the gaps of the dashes showing the plot under them.
    SetBkMode(Dc, TRANSPARENT);
    Line(Dc, from.x, from.y, to.x, to.y);
    RestoreDC(Dc, -1);
  }

  const TSelected trace(Dc, CreatePen(PS_SOLID, 1, kTrace));
  for (const TSegment& segment : TraceSegments(plot, height)) {
    // The segments' x values are truncated to whole pixels, while their y values are rounded.
    const int toX = area.left + static_cast<int>(segment.ToX);
    const int toY = area.top + Rounded(segment.ToY);
    Line(Dc, area.left + static_cast<int>(segment.FromX), area.top + Rounded(segment.FromY), toX,
         toY);
    // LineTo leaves out the last pixel, which is all of a column whose readings are one.
    SetPixelV(Dc, toX, toY, kTrace);
  }
}

void TChartWindow::PaintAllan(HDC Dc, const RECT& Bounds) const {
  const HBRUSH background = CreateSolidBrush(kPlotBackground);
  FillRect(Dc, &Bounds, background);
  DeleteObject(background);
  SelectObject(Dc, FFont);
  SetTextColor(Dc, kAxisText);
  // The points are those of the deviation kind chosen with a click; without points, the kind's
  // empty text is drawn in the pane.
  const TAllanPlot plot = PlanAllanPlot(DeviationPoints(FFigures, FDeviation));
  if (plot.Points.empty()) {
    DrawTextIn(Dc, Bounds, Wide(DeviationPlotEmptyText(FDeviation)), DT_CENTER | DT_WORDBREAK);
    return;
  }
  const TMeasureText measure = MeasureIn(Dc);
  const TBox bounds = BoxOf(Bounds);
  const TBox box = AllanPlotArea(bounds, measure);
  const RECT area = Rect(box);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  DrawTextIn(Dc, Rect(TitleBox(bounds, box, measure)), Wide(DeviationPlotTitle(FDeviation)),
             DT_LEFT | DT_SINGLELINE);
  // The tau axis places values by the plot's fraction along it, such as one decade at a time
  // between FirstDecade and LastDecade.
  const auto x = [&](double Tau) { return area.left + Rounded(plot.Tau.Fraction(Tau) * width); };
  const auto y = [&](double Deviation) {
    // Larger deviations go up. A fraction of 0 is the bottom row, area.bottom - 1, and a fraction
    // of 1 is the top row: with a height of 101, 0.5 lands 50 rows above the bottom row.
    return area.bottom - 1 - Rounded(plot.Deviation.Fraction(Deviation) * (height - 1));
  };
  {
    const TSelected grid(Dc, CreatePen(PS_SOLID, 1, kGrid));
    for (int decade = plot.Tau.FirstDecade; decade <= plot.Tau.LastDecade; ++decade) {
      const int at = x(std::pow(10.0, decade));
      Line(Dc, at, area.top, at, area.bottom);
      const std::string label = DecadeLabel(decade);
      DrawTextIn(Dc, Rect(LabelBelow(box, at, label, measure)), Wide(label),
                 DT_CENTER | DT_SINGLELINE);
    }
    for (int decade = plot.Deviation.FirstDecade; decade <= plot.Deviation.LastDecade; ++decade) {
      const int at = y(std::pow(10.0, decade));
      Line(Dc, area.left, at, area.right, at);
      DrawTextIn(Dc, Rect(LabelLeftOf(bounds, box, at, measure)), Wide(DecadeLabel(decade)),
                 DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
  }
  Frame(Dc, area);
  std::vector<POINT> trace;
  for (const TAllanPoint& point : plot.Points) {
    trace.push_back({x(point.TauSeconds), y(point.Deviation)});
  }
  const TSelected pen(Dc, CreatePen(PS_SOLID, Scaled(2), kAllanTrace));
  const TSelected brush(Dc, CreateSolidBrush(kAllanTrace));
  // The points are joined in plot order, then each gets an error bar from its deviation minus its
  // error to its deviation plus its error.
  Polyline(Dc, trace.data(), static_cast<int>(trace.size()));
  for (const TAllanPoint& point : plot.Points) {
    const int at = x(point.TauSeconds);
    Line(Dc, at, y(point.Deviation - point.Error), at, y(point.Deviation + point.Error));
  }
  const int radius = Scaled(2);
  for (const POINT& point : trace) {
    // Ellipse leaves out its right and bottom edges, hence the + 1: a radius of 2 gives a dot 5
    // pixels across, centred on the point.
    Ellipse(Dc, point.x - radius, point.y - radius, point.x + radius + 1, point.y + radius + 1);
  }
}
