// The Windows window under wine: its controls as made, what it draws (read back from a capture
// of the window), and the panel's states driven through the messages a user's clicks and keys
// send, on a COM port that the peer plays or on the scripted device.
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>
#include <shlobj.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ChartWindow.h"
#include "ComPeer.h"
#include "ConsoleControl.h"
#include "DriftPlot.h"
#include "FakeSerialDevice.h"
#include "Form1.h"
#include "GlyphStrips.h"
#include "NightLog.h"
#include "ReadoutWindow.h"
#include "WindowFixture.h"

namespace {

// The window's client area, its controls' places and sizes, and their fonts: those stored at 96
// dpi, scaled to the window's.
void ExpectStoredLayoutAtItsDpi(const TForm1& Form) {
  const auto scaled = [&Form](int Pixels) { return MulDiv(Pixels, Form.Dpi(), 96); };
  RECT client;
  GetClientRect(Form.Handle(), &client);
  EXPECT_EQ(client.right, scaled(457));
  EXPECT_EQ(client.bottom, scaled(230));

  const struct {
    const char* Name;
    HWND Control;
    HWND Parent;
    const wchar_t* Class;
    DWORD Style;  // these bits, with the type bits of the class
    RECT Bounds;  // left, top, width, height
    const wchar_t* Caption;
    bool FitsCaption;  // a static text: as wide as its caption where that is wider
  } rows[] = {
      {"SpeedButton1",
       Form.SpeedButton1,
       Form.Handle(),
       L"TSpeedButton",
       0,
       {347, 129, 103, 27},
       L"Open Port",
       false},
      {"SpeedButton2",
       Form.SpeedButton2,
       Form.Handle(),
       L"TSpeedButton",
       0,
       {347, 167, 104, 26},
       L"Close Port",
       false},
      {"lblDisplay",
       Form.lblDisplay,
       Form.Handle(),
       L"Static",
       SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX,
       {16, 16, 281, 49},
       L"No Data",
       false},
      {"GroupBox1",
       Form.GroupBox1,
       Form.Handle(),
       L"Button",
       BS_GROUPBOX,
       {344, 8, 105, 81},
       L"Status",
       false},
      {"shPortOpen",
       Form.shPortOpen,
       Form.GroupBox1,
       L"Static",
       SS_OWNERDRAW,
       {8, 23, 14, 14},
       L"off",
       false},
      {"shError",
       Form.shError,
       Form.GroupBox1,
       L"Static",
       SS_OWNERDRAW,
       {8, 52, 14, 21},
       L"off",
       false},
      {"StaticText6",
       Form.StaticText6,
       Form.GroupBox1,
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {27, 24, 52, 17},
       L"Port Open",
       true},
      {"StaticText11",
       Form.StaticText11,
       Form.GroupBox1,
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {30, 58, 26, 17},
       L"Error",
       true},
      {"cbPorts",
       Form.cbPorts,
       Form.Handle(),
       L"ComboBox",
       CBS_DROPDOWNLIST | WS_TABSTOP,
       {344, 97, 104, 21},
       L"COM2",
       false},
      {"GroupBox2",
       Form.GroupBox2,
       Form.Handle(),
       L"Button",
       BS_GROUPBOX,
       {16, 88, 281, 105},
       L"Programming the counter",
       false},
      {"StaticText1",
       Form.StaticText1,
       Form.GroupBox2,
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {32, 16, 191, 17},
       L"Ground program pin and type text code.",
       true},
      {"StaticText2",
       Form.StaticText2,
       Form.GroupBox2,
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {32, 64, 227, 17},
       L"D0P090010  D4M004550  D2R090000 + Enter",
       true},
      {"StaticText3",
       Form.StaticText3,
       Form.GroupBox2,
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {32, 80, 231, 17},
       L"SA for fast CW, Sd for 12 WPM, Sz for slow CW",
       true},
      {"StaticText4",
       Form.StaticText4,
       Form.GroupBox2,
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {32, 32, 52, 17},
       L"Examples:",
       true},
      {"StaticText5",
       Form.StaticText5,
       Form.GroupBox2,
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {32, 48, 88, 17},
       L"? for current code",
       true},
      {"StaticText7",
       Form.StaticText7,
       Form.Handle(),
       L"Static",
       SS_LEFT | SS_NOPREFIX,
       {16, 208, 290, 17},
       L"Thanks to Varnholt for his RS232 routines (they work!)",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(GetParent(row.Control), row.Parent);
    EXPECT_EQ(ClassOf(row.Control), row.Class);
    const auto controlStyle = static_cast<DWORD>(GetWindowLongPtrW(row.Control, GWL_STYLE));
    EXPECT_EQ(controlStyle & row.Style, row.Style);
    // Only the port list is a tab stop; it lists in the discovery's order, unsorted.
    EXPECT_EQ((controlStyle & WS_TABSTOP) != 0, row.Control == Form.cbPorts);
    RECT bounds;
    GetWindowRect(row.Control, &bounds);
    MapWindowPoints(nullptr, row.Parent, reinterpret_cast<POINT*>(&bounds), 2);
    EXPECT_EQ(bounds.left, scaled(row.Bounds.left));
    EXPECT_EQ(bounds.top, scaled(row.Bounds.top));
    EXPECT_EQ(bounds.bottom - bounds.top, scaled(row.Bounds.bottom));
    if (row.FitsCaption) {
      const HDC dc = GetDC(row.Control);
      const HGDIOBJ old =
          SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(row.Control, WM_GETFONT, 0, 0)));
      SIZE size{};
      GetTextExtentPoint32W(dc, row.Caption, static_cast<int>(wcslen(row.Caption)), &size);
      SelectObject(dc, old);
      ReleaseDC(row.Control, dc);
      EXPECT_EQ(bounds.right - bounds.left, std::max<LONG>(scaled(row.Bounds.right), size.cx));
    } else {
      EXPECT_EQ(bounds.right - bounds.left, scaled(row.Bounds.right));
    }
    EXPECT_EQ(Text(row.Control), row.Caption);
  }
  EXPECT_EQ(GetWindowLongPtrW(Form.cbPorts, GWL_STYLE) & CBS_SORT, 0);
  EXPECT_EQ(SendMessageW(Form.cbPorts, CB_GETITEMHEIGHT, 0, 0), scaled(13));

  // The fonts: -11 pixels at 96 dpi, the display -32 bold.
  for (const auto& [control, height, weight] : {std::tuple{Form.StaticText1, 11, FW_NORMAL},
                                                {Form.GroupBox1, 11, FW_NORMAL},
                                                {Form.SpeedButton1, 11, FW_NORMAL},
                                                {Form.lblDisplay, 32, FW_BOLD}}) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfHeight, -scaled(height));
    EXPECT_EQ(font.lfWeight, weight);
    const std::wstring face = font.lfFaceName;
    EXPECT_TRUE(face == L"MS Sans Serif" || face == L"Microsoft Sans Serif");
  }
}

TEST_F(Window, ControlsAtTheirStoredPlacesScaledToTheSystemDpi) {
  Start({"COM2", "\\\\.\\COM10"});
  ASSERT_EQ(Form->Dpi(), ExpectedDpi());
  const HWND form = Form->Handle();
  EXPECT_EQ(Text(form), L"QRP Frequency counter with one 7 segments led display (V1.0)");
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(form, GWL_STYLE));
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
            static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  RECT frame;
  GetWindowRect(form, &frame);
  EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  ExpectStoredLayoutAtItsDpi(*Form);
  ASSERT_EQ(SendMessageW(Form->cbPorts, CB_GETCOUNT, 0, 0), 2);
  wchar_t second[32];
  SendMessageW(Form->cbPorts, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(second));
  EXPECT_STREQ(second, L"\\\\.\\COM10");

  // Tab order is the order of each parent's children.
  const auto children = [](HWND Parent) {
    std::vector<HWND> list;
    for (HWND child = GetWindow(Parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      list.push_back(child);
    }
    return list;
  };
  EXPECT_EQ(children(form), (std::vector<HWND>{Form->SpeedButton1, Form->SpeedButton2,
                                               Form->lblDisplay, Form->GroupBox1, Form->cbPorts,
                                               Form->GroupBox2, Form->StaticText7}));
  EXPECT_EQ(children(Form->GroupBox1), (std::vector<HWND>{Form->shPortOpen, Form->shError,
                                                          Form->StaticText6, Form->StaticText11}));
  EXPECT_EQ(children(Form->GroupBox2),
            (std::vector<HWND>{Form->StaticText1, Form->StaticText2, Form->StaticText3,
                               Form->StaticText4, Form->StaticText5}));
}

// Runs the tests of Filter in a second process at Dpi, which it reads when it starts; its exit
// status.
// How wide the open door glyph is drawn: the columns of Open Port with its doorway's yellow or
// its door's dark red.
int OpenDoorWidth(const TForm1& Form) {
  const TCapture capture(Form.Handle());
  RECT bounds;
  GetClientRect(Form.SpeedButton1, &bounds);
  int left = bounds.right;
  int right = -1;
  for (int y = 0; y < bounds.bottom; ++y) {
    for (int x = 0; x < bounds.right; ++x) {
      const TRgb colour = capture.At(Form.SpeedButton1, x, y);
      if (colour == TRgb{255, 255, 0} || colour == TRgb{128, 0, 0}) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return right - left + 1;
}

// Moved to a monitor of another scale (Windows tells it with WM_DPICHANGED and a place there),
// the window lays itself out from 96 dpi at that scale, fonts and glyphs included, as it does
// at that system dpi; the chart takes its fonts and layout at that scale, at the place given.
TEST_F(Window, OnAMonitorOfAnotherDpiTheWindowAndTheChartRescale) {
  Start({"COM2", "\\\\.\\COM10"});
  TChartWindow chart;
  chart.ShowBeside(Form->Handle());
  Settle();
  const int startDpi = Form->Dpi();
  const int startGlyph = OpenDoorWidth(*Form);
  ASSERT_GT(startGlyph, 0);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  for (const int dpi : {144, 192, 96}) {
    SCOPED_TRACE(dpi);
    // The place Windows proposes: the window's, scaled about its top left corner, on a screen
    // of the size of this one.
    const auto move = [dpi](HWND Window, int From) {
      RECT place;
      GetWindowRect(Window, &place);
      place.right = place.left + std::min(MulDiv(place.right - place.left, dpi, From),
                                          GetSystemMetrics(SM_CXSCREEN));
      place.bottom = place.top + std::min(MulDiv(place.bottom - place.top, dpi, From),
                                          GetSystemMetrics(SM_CYSCREEN));
      SendMessageW(Window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
      return place;
    };
    const RECT formPlace = move(Form->Handle(), Form->Dpi());
    const RECT chartPlace = move(chart.Handle(), chart.Dpi());
    Settle();
    ASSERT_EQ(Form->Dpi(), dpi);
    ExpectStoredLayoutAtItsDpi(*Form);
    RECT frame;
    GetWindowRect(Form->Handle(), &frame);
    EXPECT_EQ(frame.left, formPlace.left);
    EXPECT_EQ(frame.top, formPlace.top);
    EXPECT_NEAR(OpenDoorWidth(*Form), MulDiv(startGlyph, dpi, startDpi), 1);

    ASSERT_EQ(chart.Dpi(), dpi);
    GetWindowRect(chart.Handle(), &frame);
    EXPECT_EQ(frame.right - frame.left, chartPlace.right - chartPlace.left);
    EXPECT_EQ(frame.bottom - frame.top, chartPlace.bottom - chartPlace.top);
    RECT clear;
    GetWindowRect(chart.Button(TChartWindow::kClearId), &clear);
    EXPECT_EQ(clear.bottom - clear.top, MulDiv(26, dpi, 96));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(
                   SendMessageW(chart.Button(TChartWindow::kClearId), WM_GETFONT, 0, 0)),
               sizeof font, &font);
    EXPECT_EQ(font.lfHeight, MulDiv(metrics.lfMessageFont.lfHeight, dpi, startDpi));
    // Each line of the figures at least as tall as their font of 11 pixels at 96 dpi.
    const std::wstring& shown = chart.FiguresShown();
    EXPECT_GE(chart.FiguresArea().bottom - chart.FiguresArea().top,
              std::count(shown.begin(), shown.end(), L'\n') * MulDiv(11, dpi, 96));
  }
}

// Runs the tests of Filter in a second process made with CreationFlags, with Options for the
// tests; its exit status.
DWORD RunApart(const std::wstring& Filter, DWORD CreationFlags = 0,
               const std::wstring& Options = L"") {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring commandLine =
      std::wstring(L"\"") + program + L"\" --gtest_filter=" + Filter + L" " + Options;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE,
                                      CreationFlags, nullptr, nullptr, &startup, &process);
  const DWORD startError = started ? 0 : GetLastError();
  DWORD status = 1;
  if (started) {
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  EXPECT_TRUE(started) << "CreateProcess failed with error " << startError;
  return status;
}

DWORD RunAtDpi(DWORD Dpi, const std::wstring& Filter) {
  HKEY desktop = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop),
            ERROR_SUCCESS);
  RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Dpi),
                 sizeof Dpi);
  SetEnvironmentVariableW(L"PANEL_EXPECTED_DPI", std::to_wstring(Dpi).c_str());
  const DWORD status = RunApart(Filter);
  SetEnvironmentVariableW(L"PANEL_EXPECTED_DPI", nullptr);
  RegDeleteValueW(desktop, L"LogPixels");
  RegCloseKey(desktop);
  return status;
}

// The run at 144 dpi: the same structure in a second process, and the moves from there.
TEST_F(Window, At144DpiTheLayoutScalesFrom96) {
  if (std::getenv("PANEL_EXPECTED_DPI") != nullptr) {
    GTEST_SKIP() << "this is the run at another resolution";
  }
  EXPECT_EQ(RunAtDpi(144,
                     L"Window.ControlsAtTheirStoredPlaces*:Window.WhatItDraws*:"
                     L"Window.TheDriftChartKeepsItsSize*:Window.OnAMonitorOfAnotherDpi*"),
            0u);
}

// The chart's layout at 192 dpi, where the figures' font is twice as tall.
TEST_F(Window, At192DpiTheDriftChartKeepsItsSize) {
  if (std::getenv("PANEL_EXPECTED_DPI") != nullptr) {
    GTEST_SKIP() << "this is the run at another resolution";
  }
  EXPECT_EQ(RunAtDpi(192, L"Window.TheDriftChartKeepsItsSize*"), 0u);
}

// A run of hours: 2,000 readings give the Allan table nine rows. The window keeps its size, the
// figures' text fits its box above the Allan plot with the longest tau's row, and a window made
// larger gives the room to the plots.
TEST_F(Window, TheDriftChartKeepsItsSizeWhateverTheSeriesHolds) {
  Start({"COM2"});
  ASSERT_EQ(Form->Dpi(), ExpectedDpi());
  TChartWindow chart;
  chart.ShowBeside(Form->Handle());
  Settle();
  // Over the panel, never under it: the panel comes after it, from the top down.
  HWND below = chart.Handle();
  while (below != nullptr && below != Form->Handle()) {
    below = GetWindow(below, GW_HWNDNEXT);
  }
  EXPECT_EQ(below, Form->Handle());
  RECT before;
  GetWindowRect(chart.Handle(), &before);
  for (int reading = 0; reading < 2000; ++reading) {
    chart.Add(std::to_string(7030000 + reading % 13 + reading / 50));
  }
  ASSERT_TRUE(PumpUntil([&] { return chart.Figures().Count == 2000; }));
  Settle();
  ASSERT_EQ(chart.Figures().Allan.size(), 9u);
  RECT after;
  GetWindowRect(chart.Handle(), &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);

  const auto checkParts = [&] {
    const std::wstring& shown = chart.FiguresShown();
    const auto lines = std::count(shown.begin(), shown.end(), L'\n');
    const RECT& figures = chart.FiguresArea();
    const RECT& allan = chart.AllanArea();
    // Each line at least as tall as the figures' font of 11 pixels at 96 dpi.
    EXPECT_GE(figures.bottom - figures.top, lines * Scaled(11)) << lines << " lines";
    const std::wstring whole = WideOfText(CP_UTF8, FiguresText(chart.Series(), chart.Figures()));
    const auto lastLine = [](const std::wstring& Text) {
      return Text.substr(Text.rfind(L'\n', Text.size() - 2) + 1);
    };
    EXPECT_EQ(lastLine(shown), lastLine(whole));
    EXPECT_GE(allan.top, figures.bottom);
    EXPECT_GE(allan.bottom - allan.top, Scaled(170));
    RECT client;
    GetClientRect(chart.Handle(), &client);
    EXPECT_LE(allan.bottom, client.bottom);
    RECT clear;
    GetWindowRect(chart.Button(TChartWindow::kClearId), &clear);
    MapWindowPoints(nullptr, chart.Handle(), reinterpret_cast<POINT*>(&clear), 2);
    EXPECT_GT(clear.top, allan.bottom);
    EXPECT_LE(clear.bottom, client.bottom);
  };
  checkParts();
  SetWindowPos(chart.Handle(), nullptr, 0, 0, after.right - after.left + Scaled(200),
               after.bottom - after.top + Scaled(150), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Settle();
  checkParts();
}

// Each click on the drift chart's Allan plot shows the next deviation there and in the table; a
// click elsewhere changes nothing.
TEST_F(Window, AClickOnTheDriftChartsAllanPlotShowsTheNextDeviation) {
  Start({"COM2"});
  TChartWindow chart;
  chart.ShowBeside(Form->Handle());
  Settle();
  for (int reading = 0; reading < 300; ++reading) {
    chart.Add(std::to_string(7030000 + reading * 2 + reading * reading % 11));
  }
  ASSERT_TRUE(PumpUntil([&] { return chart.Figures().Count == 300; }));
  const auto clickAt = [&](int X, int Y) {
    SendMessageW(chart.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
    SendMessageW(chart.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(X, Y));
  };
  constexpr TRgb kAllanTrace{170, 40, 0};
  const RECT allan = chart.AllanArea();
  std::vector<std::vector<TRgb>> pictures;
  for (const TDeviationKind kind :
       {TDeviationKind::Hadamard, TDeviationKind::ModifiedAllan, TDeviationKind::Allan}) {
    const std::wstring name = WideOfText(CP_UTF8, DeviationName(kind));
    SCOPED_TRACE(name);
    clickAt((allan.left + allan.right) / 2, (allan.top + allan.bottom) / 2);
    EXPECT_EQ(chart.Deviation(), kind);
    EXPECT_NE(chart.FiguresShown().find(L"\n" + name + L" (Hz)\n"), std::wstring::npos)
        << chart.FiguresShown();
    const TCapture capture(chart.Handle());
    EXPECT_GT(capture.Count(chart.Handle(), kAllanTrace), 20);
    std::vector<TRgb> picture;
    for (int y = allan.top; y < allan.bottom; ++y) {
      for (int x = allan.left; x < allan.right; ++x) {
        picture.push_back(capture.At(chart.Handle(), x, y));
      }
    }
    pictures.push_back(std::move(picture));
  }
  // Each deviation draws a plot of its own.
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[1], pictures[2]);
  clickAt(chart.FiguresArea().left + 2, chart.FiguresArea().top + 2);
  EXPECT_EQ(chart.Deviation(), TDeviationKind::Allan);
}

TEST_F(Window, WhatItDrawsColoursLampsAndGlyphs) {
  Start({"COM2"});
  const TCapture capture(Form->Handle());
  EXPECT_EQ(capture.At(Form->Handle(), 2, 2),
            SystemColour(SystemColourIndex::GradientActiveCaption));
  EXPECT_EQ(capture.At(Form->lblDisplay, 2, 2), SystemColour(SystemColourIndex::ButtonHighlight));
  // The caption's text is drawn in the window-text colour, on the display's background.
  EXPECT_GT(capture.Count(Form->lblDisplay, SystemColour(SystemColourIndex::WindowText)), 50);
  EXPECT_EQ(capture.At(Form->GroupBox1, Scaled(90), Scaled(75)), kSkyBlue);
  EXPECT_EQ(capture.At(Form->GroupBox2, Scaled(270), Scaled(100)), kSkyBlue);
  EXPECT_EQ(capture.At(Form->StaticText6, 0, Scaled(16)), kSkyBlue);
  EXPECT_GT(capture.Count(Form->StaticText6, SystemColour(SystemColourIndex::WindowText)), 10);

  // Each lamp: a rounded square of the smaller side, centred, outlined in black.
  for (const HWND lamp : {Form->shPortOpen, Form->shError}) {
    RECT bounds;
    GetClientRect(lamp, &bounds);
    const int side = std::min(bounds.right, bounds.bottom);
    const int left = (bounds.right - side) / 2;
    const int top = (bounds.bottom - side) / 2;
    EXPECT_EQ(capture.At(lamp, left + side / 2, top + side / 2), kLampOff);
    EXPECT_EQ(capture.At(lamp, left, top + side / 2), kBlack);
    EXPECT_EQ(capture.At(lamp, left + side - 1, top + side / 2), kBlack);
    EXPECT_EQ(capture.At(lamp, left + side / 2, top), kBlack);
    EXPECT_EQ(capture.At(lamp, left + side / 2, top + side - 1), kBlack);
    // Rounded: the corner pixel is the group box's.
    EXPECT_EQ(capture.At(lamp, left, top), kSkyBlue);
    if (top > 0) {
      EXPECT_EQ(capture.At(lamp, left + side / 2, top - 1), kSkyBlue);
    }
  }

  // The door glyphs: the open door's yellow doorway and dark red door, the shut door's cyan
  // window; olive is transparent, so it shows nowhere.
  const TRgb yellow{255, 255, 0}, darkRed{128, 0, 0}, cyan{0, 255, 255};
  EXPECT_GT(capture.Count(Form->SpeedButton1, yellow), 0);
  EXPECT_GT(capture.Count(Form->SpeedButton1, darkRed), 0);
  EXPECT_EQ(capture.Count(Form->SpeedButton1, cyan), 0);
  EXPECT_GT(capture.Count(Form->SpeedButton2, cyan), 0);
  EXPECT_EQ(capture.Count(Form->SpeedButton1, kGlyphTransparent), 0);
  EXPECT_EQ(capture.Count(Form->SpeedButton2, kGlyphTransparent), 0);
}

// Disabled, the port list asks the window for its field's colours as a static text does: it
// keeps the system's, which draw its grey text readably, and the window's texts keep theirs.
TEST_F(Window, WhatItDrawsWithThePortListDisabledLeavesTheListTheSystemsColours) {
  Start({"COM77"});
  // A failed open leaves the list disabled.
  Click(Form->SpeedButton1);
  ASSERT_FALSE(IsWindowEnabled(Form->cbPorts));
  const TRgb formColour = SystemColour(SystemColourIndex::GradientActiveCaption);
  // What the system gives a control that asks, from the default window procedure.
  const HDC dc = CreateCompatibleDC(nullptr);
  LOGBRUSH systemBrush{};
  GetObjectW(reinterpret_cast<HGDIOBJ>(DefWindowProcW(Form->Handle(), WM_CTLCOLORSTATIC,
                                                      reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(Form->cbPorts))),
             sizeof systemBrush, &systemBrush);
  DeleteDC(dc);
  const TRgb systemColour{GetRValue(systemBrush.lbColor), GetGValue(systemBrush.lbColor),
                          GetBValue(systemBrush.lbColor)};
  ASSERT_NE(systemColour, formColour);

  const TCapture capture(Form->Handle());
  COMBOBOXINFO combo{};
  combo.cbSize = sizeof combo;
  ASSERT_TRUE(GetComboBoxInfo(Form->cbPorts, &combo));
  const RECT& field = combo.rcItem;
  EXPECT_EQ(capture.At(Form->cbPorts, field.right - 2, (field.top + field.bottom) / 2),
            systemColour);
  EXPECT_EQ(capture.Count(Form->cbPorts, formColour), 0);
  EXPECT_EQ(capture.At(Form->StaticText7, 0, Scaled(16)), formColour);
  EXPECT_GT(capture.Count(Form->StaticText7, SystemColour(SystemColourIndex::WindowText)), 10);
  EXPECT_EQ(capture.At(Form->StaticText1, 0, Scaled(16)), kSkyBlue);
  EXPECT_EQ(capture.At(Form->GroupBox2, Scaled(270), Scaled(100)), kSkyBlue);
}

TEST_F(Window, OpenTypeReadAndCloseThroughMessagesOnAComPort) {
  TPeer peer;
  Start({"COM2"});
  // Idle: the list has the focus; keys go to it.
  EXPECT_EQ(GetFocus(), Form->cbPorts);
  EXPECT_EQ(SendMessageW(Form->cbPorts, CB_GETCURSEL, 0, 0), 0);

  // A speed button clicks on release over it: pressed, then let go beside it, it does nothing,
  // and it never takes the focus.
  PostMessageW(Form->SpeedButton1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  PostMessageW(Form->SpeedButton1, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-20, 4));
  PostMessageW(Form->SpeedButton1, WM_LBUTTONUP, 0, MAKELPARAM(-20, 4));
  Settle();
  EXPECT_FALSE(Form->Panel.ComPort1->Active());
  EXPECT_EQ(GetFocus(), Form->cbPorts);

  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  EXPECT_FALSE(IsWindowEnabled(Form->cbPorts));
  // The list gave up the focus to the window itself, which now has the keys.
  EXPECT_EQ(GetFocus(), Form->Handle());
  EXPECT_EQ(Form->LampColour(TLamp::PortOpen), kPortOpenLamp);
  EXPECT_EQ(Text(Form->shPortOpen), L"on");
  {
    const TCapture capture(Form->Handle());
    EXPECT_EQ(capture.Count(Form->shPortOpen, kPortOpenLamp),
              capture.Count(Form->shError, kLampOff));
  }

  // "?" and Enter: two writes, each as it is typed.
  Type(L'?');
  EXPECT_EQ(peer.Ask("collect 2 1", Loop), "collected 3f");
  Type(L'\r');
  EXPECT_EQ(peer.Ask("collect 2 1", Loop), "collected 0d");
  // Backspace sends nothing: the next byte the counter gets is the next key's.
  Type(L'\b');
  Type(L'x');
  EXPECT_EQ(peer.Ask("collect 2 1", Loop), "collected 78");
  // A character outside the code page has no byte; one inside it is sent as its byte.
  Type(L'\u20ac');
  EXPECT_EQ(peer.Ask("collect 2 1", Loop), "collected 80");

  peer.Ask("send 2 " + Hex("704\r\n"), Loop);
  EXPECT_TRUE(PumpUntil([this] { return Text(Form->lblDisplay) == L"704"; }));

  Click(Form->SpeedButton2);
  EXPECT_FALSE(Form->Panel.ComPort1->Active());
  EXPECT_TRUE(IsWindowEnabled(Form->cbPorts));
  EXPECT_EQ(Form->LampColour(TLamp::PortOpen), kLampOff);
  EXPECT_EQ(Text(Form->lblDisplay), L"704");
  // Enabled again, the list does not take the focus back until the window is activated anew.
  EXPECT_EQ(GetFocus(), Form->Handle());
  SendMessageW(Form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), Form->cbPorts);
}

TEST_F(Window, TheErrorLampAfterALineErrorStaysRedUntilClosePort) {
  const auto script = std::make_shared<FakeDeviceScript>();
  Start({"COM5"}, FakeDeviceFactory(script));
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  script->Push({CommEvent::Err, "", 0, LineError::Frame});
  ASSERT_TRUE(PumpUntil([this] { return Form->LampColour(TLamp::Error) == kErrorLamp; }));
  EXPECT_EQ(Text(Form->shError), L"on");
  script->Push({CommEvent::RxChar, "70\r", 0, 0});
  ASSERT_TRUE(PumpUntil([this] { return Text(Form->lblDisplay) == L"70"; }));
  {
    const TCapture capture(Form->Handle());
    RECT bounds;
    GetClientRect(Form->shError, &bounds);
    EXPECT_EQ(capture.At(Form->shError, bounds.right / 2, bounds.bottom / 2), kErrorLamp);
  }
  Click(Form->SpeedButton2);
  EXPECT_EQ(Form->LampColour(TLamp::Error), kLampOff);
  EXPECT_EQ(Form->LampColour(TLamp::PortOpen), kLampOff);
  const TCapture capture(Form->Handle());
  RECT bounds;
  GetClientRect(Form->shError, &bounds);
  EXPECT_EQ(capture.At(Form->shError, bounds.right / 2, bounds.bottom / 2), kLampOff);
}

TEST_F(Window, ClosingTheWindowWithThePortOpenTurnsTheLampsGreyAndClosesThePort) {
  TPeer peer;
  Start({"COM2"});
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  SendMessageW(Form->Handle(), WM_CLOSE, 0, 0);
  ExpectClosedWithThePortLetGo("COM2");
}

// The end of the session (log-off, shut-down) closes the window as the user does: the lamps go
// grey, the port is let go and the log has every reading. A session that goes on after all
// (another program refused to end) keeps the port open.
TEST_F(Window, TheEndOfTheSessionClosesThePortAsClosingTheWindowDoes) {
  TPeer peer;
  Start({"COM2"});
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring log = std::wstring(folder) + L"session-end.csv";
  DeleteFileW(log.c_str());
  Form->Panel.StartReadingLog(std::string(log.begin(), log.end()));
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  peer.Ask("send 2 " + Hex("7030010\r\n"), Loop);
  ASSERT_TRUE(PumpUntil([this] { return Text(Form->lblDisplay) == L"7030010"; }));

  EXPECT_EQ(SendMessageW(Form->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(Form->Handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  Settle();
  EXPECT_TRUE(Form->Panel.ComPort1->Active());
  EXPECT_EQ(Form->LampColour(TLamp::PortOpen), kPortOpenLamp);

  EXPECT_EQ(SendMessageW(Form->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(Form->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  ExpectClosedWithThePortLetGo("COM2");
  const std::string rows = FileText(log);
  EXPECT_NE(rows.find(",7030010\r\n"), std::string::npos) << rows;
  DeleteFileW(log.c_str());
}

// Ctrl+C in the console the program was started from closes the window the same way, from the
// thread the system runs the console's handlers on. Run apart, in a console of its own, which
// the other tests' windows need not share. (Wine makes no Ctrl+Break there; the same handler
// takes it.)
TEST_F(Window, AConsolesCtrlCClosesThePortAsClosingTheWindowDoes) {
  if (std::getenv("PANEL_IN_A_CONSOLE") == nullptr) {
    // The run apart says how it went in a report: a process that Ctrl+C ended writes none.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring report = std::wstring(folder) + L"console-run.xml";
    DeleteFileW(report.c_str());
    SetEnvironmentVariableW(L"PANEL_IN_A_CONSOLE", L"1");
    EXPECT_EQ(RunApart(L"Window.AConsolesCtrlC*", CREATE_NEW_CONSOLE,
                       L"--gtest_output=xml:\"" + report + L"\""),
              0u);
    SetEnvironmentVariableW(L"PANEL_IN_A_CONSOLE", nullptr);
    const std::string xml = FileText(report);
    EXPECT_NE(xml.find(R"(name="AConsolesCtrlCClosesThePortAsClosingTheWindowDoes")"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
    DeleteFileW(report.c_str());
    return;
  }
  TPeer peer;
  Start({"COM2"});
  CloseOnConsoleControl(Form->Handle());
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_TRUE(PumpUntil([this] { return Form->Handle() == nullptr; }));
  CloseOnConsoleControl(nullptr);
  ExpectClosedWithThePortLetGo("COM2");
}

TEST_F(Window, AFailedOpenShowsTheErrorBoxAndTheWindowKeepsTheKeys) {
  Start({"COM77"});
  Click(Form->SpeedButton1);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Title, L"window_win32_tests");
  EXPECT_EQ(Boxes[0].Type, static_cast<UINT>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(Boxes[0].Text.rfind(L"TCOMPORT : cannot open COM77\n", 0), 0u) << Boxes[0].Text.c_str();
  EXPECT_EQ(Boxes[0].Text.back(), L'.');
  EXPECT_FALSE(IsWindowEnabled(Form->cbPorts));
  EXPECT_EQ(GetFocus(), Form->Handle());
  EXPECT_EQ(Form->LampColour(TLamp::PortOpen), kLampOff);
  // The program goes on: Close Port enables the list again.
  Click(Form->SpeedButton2);
  EXPECT_TRUE(IsWindowEnabled(Form->cbPorts));
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(Window, ThePortListsTooltipTellsTheSelectedPortsDevice) {
  Form = std::make_unique<TForm1>(TPortDiscovery{
      [] {
        return std::vector<TPortCandidate>{{"COM2", "USB Serial Port (COM2)"}, {"COM3", ""}};
      },
      [] { return TPortProbe([](const TByteString&) { return 0; }); }});
  EXPECT_EQ(PortListTip(), L"USB Serial Port (COM2)");
  // The user picks the next port with the arrow key: it tells nothing of its device.
  SendMessageW(Form->cbPorts, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(Form->cbPorts, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(PortListTip(), L"");
}

// In the dropped list the tooltip tells of the entry under the mouse as the mouse goes from one
// to the next, whichever is selected; over an entry the system tells nothing of, it shows none.
TEST_F(Window, ThePortListsTooltipTellsTheDeviceOfTheEntryUnderTheMouseInTheDroppedList) {
  StartWith({[] {
               return std::vector<TPortCandidate>{{"COM2", "USB Serial Port (COM2)"},
                                                  {"COM3", ""},
                                                  {"COM4", "Silicon Labs CP210x (COM4)"}};
             },
             [] { return TPortProbe([](const TByteString&) { return 0; }); }});
  SendMessageW(Form->cbPorts, CB_SHOWDROPDOWN, TRUE, 0);
  Settle();
  const HWND list = Form->PortDropList();
  ASSERT_TRUE(IsWindowVisible(list));
  // The mouse moved over the middle of an entry, as the user moves it.
  const auto hover = [list](int Entry) {
    RECT item;
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(Entry), reinterpret_cast<LPARAM>(&item));
    POINT middle{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(list, &middle);
    SetCursorPos(middle.x, middle.y);
  };
  // The text of the tooltip shown now; empty while none is shown.
  const auto shown = [this]() -> std::wstring {
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    if (!IsWindowVisible(Form->cbPortsTip) ||
        !SendMessageW(Form->cbPortsTip, TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
      return L"";
    }
    wchar_t text[512] = L"";
    tool.lpszText = text;
    SendMessageW(Form->cbPortsTip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
    return text;
  };
  hover(2);
  EXPECT_TRUE(PumpUntil([&] { return shown() == L"Silicon Labs CP210x (COM4)"; }))
      << shown().c_str();
  hover(0);
  EXPECT_TRUE(PumpUntil([&] { return shown() == L"USB Serial Port (COM2)"; })) << shown().c_str();
  hover(1);
  EXPECT_TRUE(PumpUntil([&] { return shown().empty(); })) << shown().c_str();
  SendMessageW(Form->cbPorts, CB_SHOWDROPDOWN, FALSE, 0);
}

// A long name, such as a counter at a remote station's, shows whole in the dropped list, which
// is wider than the closed list then, and as wide as the closed list once only short names are
// left.
TEST_F(Window, TheDroppedListShowsEachNameWhole) {
  std::vector<TPortCandidate> ports = {{"rfc2217://shack-pi.example.net:2217", ""}, {"COM2", ""}};
  StartWith({[&ports] { return ports; },
             [] { return TPortProbe([](const TByteString&) { return 0; }); }});
  const auto droppedWidth = [this] {
    SendMessageW(Form->cbPorts, CB_SHOWDROPDOWN, TRUE, 0);
    Settle();
    RECT shown;
    GetClientRect(Form->PortDropList(), &shown);
    SendMessageW(Form->cbPorts, CB_SHOWDROPDOWN, FALSE, 0);
    return static_cast<int>(shown.right - shown.left);
  };
  const auto nameWidth = [this](const wchar_t* Name) {
    const HDC dc = GetDC(Form->cbPorts);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Form->cbPorts, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, Name, static_cast<int>(wcslen(Name)), &size);
    SelectObject(dc, old);
    ReleaseDC(Form->cbPorts, dc);
    return static_cast<int>(size.cx);
  };
  RECT closed;
  GetWindowRect(Form->cbPorts, &closed);
  const int closedWidth = closed.right - closed.left;
  const int longName = nameWidth(L"rfc2217://shack-pi.example.net:2217");
  ASSERT_GT(longName, closedWidth);
  EXPECT_GE(droppedWidth(), longName);

  ports = {{"COM2", ""}};
  SendMessageW(Form->Handle(), WM_COMMAND, TForm1::kRefreshPortsId, 0);
  Settle();
  ASSERT_EQ(Listed(), std::vector<TByteString>{"COM2"});
  EXPECT_LE(droppedWidth(), closedWidth);
}

// With no port the list shows why in its field, greyed and as no entry, and its tooltip says
// what to do; a port that comes takes the place, one that goes gives it back.
TEST_F(Window, AnEmptyPortListShowsAGreyHintAndTellsWhatToDo) {
  std::vector<TPortCandidate> ports;
  StartWith({[&ports] { return ports; },
             [] { return TPortProbe([](const TByteString&) { return 0; }); }});
  // The grey text's pixels in the list's field, which shows the selected entry.
  const auto greyInField = [this] {
    const TCapture capture(Form->Handle());
    COMBOBOXINFO combo{};
    combo.cbSize = sizeof combo;
    GetComboBoxInfo(Form->cbPorts, &combo);
    int count = 0;
    for (int y = combo.rcItem.top; y < combo.rcItem.bottom; ++y) {
      for (int x = combo.rcItem.left; x < combo.rcItem.right; ++x) {
        count += capture.At(Form->cbPorts, x, y) == SystemColour(COLOR_GRAYTEXT) ? 1 : 0;
      }
    }
    return count;
  };
  const auto hintShown = [&] {
    const std::wstring tip = PortListTip();
    return Listed().empty() && SendMessageW(Form->cbPorts, CB_GETCURSEL, 0, 0) == CB_ERR &&
           greyInField() > 20 &&
           tip.rfind(L"Plug in the counter or its USB serial adapter", 0) == 0 &&
           tip.find(L"Refresh ports") != std::wstring::npos &&
           tip.find(L"driver") != std::wstring::npos;
  };
  EXPECT_TRUE(hintShown()) << PortListTip().c_str();

  ports = {{"COM2", ""}};
  SendMessageW(Form->Handle(), WM_COMMAND, TForm1::kRefreshPortsId, 0);
  Settle();
  ASSERT_EQ(Listed(), std::vector<TByteString>{"COM2"});
  EXPECT_EQ(greyInField(), 0);
  EXPECT_EQ(PortListTip(), L"");

  ports.clear();
  SendMessageW(Form->Handle(), WM_COMMAND, TForm1::kRefreshPortsId, 0);
  Settle();
  EXPECT_TRUE(hintShown());
  // The hint is no entry: Open Port opens no port, as with any empty list.
  Click(Form->SpeedButton1);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.rfind(L"TCOMPORT : cannot open \n", 0), 0u) << Boxes[0].Text.c_str();
  EXPECT_EQ(Form->Panel.ComPort1->Port(), "");
}

// The port list's "Refresh ports" lists the ports of now by the panel's rule: the selected one
// stays selected.
TEST_F(Window, RefreshPortsOnTheListsMenuListsThePortsOfNow) {
  std::vector<TPortCandidate> ports = {{"COM3", ""}};
  Form = std::make_unique<TForm1>(TPortDiscovery{
      [&ports] { return ports; }, [] { return TPortProbe([](const TByteString&) { return 0; }); }});
  ports = {{"COM2", ""}, {"COM3", ""}};
  SendMessageW(Form->Handle(), WM_COMMAND, TForm1::kRefreshPortsId, 0);
  ASSERT_EQ(SendMessageW(Form->cbPorts, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(Form->PortCount(), 2);
  EXPECT_EQ(SendMessageW(Form->cbPorts, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Form->SelectedPort(), "COM3");
}

// COM ports that come after start-up (adapters plugged in) are listed once the system tells the
// window. A refresh opens only ports it has not listed: never the one just open, nor another
// listed before, since an open raises DTR and RTS. Wine reads its port mappings once, at its
// start, so the ports that come are the peer's, kept back from the system's listing until then.
TEST_F(Window, ComPortsThatComeAreListedOnTheSystemsWordAndNoListedPortIsOpenedAgain) {
  TPeer peer;
  std::vector<TByteString> unplugged = {"COM3", "COM4"};
  const auto plugged = [&unplugged](const TByteString& Name) {
    return std::find(unplugged.begin(), unplugged.end(), Name) == unplugged.end();
  };
  std::vector<TByteString> probed;
  TPortDiscovery discovery = PlatformPortDiscovery();
  discovery.Candidates = [plugged, candidates = discovery.Candidates] {
    std::vector<TPortCandidate> ports = candidates();
    std::erase_if(ports, [&](const TPortCandidate& Port) { return !plugged(Port.Name); });
    return ports;
  };
  discovery.PresentWithoutOpening =
      [plugged, present = discovery.PresentWithoutOpening](const TByteString& Name) {
        return plugged(Name) && present(Name);
      };
  discovery.StartProbing = [&probed] {
    return TPortProbe([&probed, probe = PlatformProbe()](const TByteString& Name) {
      probed.push_back(Name);
      return probe(Name);
    });
  };
  StartWith(std::move(discovery));
  // Wine lets the probe open the peer's control port, which the test holds.
  ASSERT_EQ(Listed(), (std::vector<TByteString>{"COM1", "COM2", "\\\\.\\COM10"}));
  SendMessageW(Form->cbPorts, CB_SETCURSEL, 1, 0);
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  ASSERT_EQ(Form->Panel.ComPort1->Port(), "COM2");

  // While the port is open the list waits; Close Port lets the refresh run.
  unplugged = {"COM4"};
  probed.clear();
  PostMessageW(Form->Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  Settle();
  EXPECT_EQ(Listed(), (std::vector<TByteString>{"COM1", "COM2", "\\\\.\\COM10"}));
  EXPECT_TRUE(probed.empty());
  Click(Form->SpeedButton2);
  EXPECT_EQ(Listed(), (std::vector<TByteString>{"COM1", "COM2", "COM3", "\\\\.\\COM10"}));
  EXPECT_EQ(Form->SelectedPort(), "COM2");

  // A port's arrival just after that refresh is listed by the one that follows it.
  unplugged.clear();
  DEV_BROADCAST_PORT_W arrival{};
  arrival.dbcp_size = sizeof arrival;
  arrival.dbcp_devicetype = DBT_DEVTYP_PORT;
  wcscpy(arrival.dbcp_name, L"COM4");
  SendMessageW(Form->Handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
               reinterpret_cast<LPARAM>(&arrival));
  EXPECT_TRUE(PumpUntil([this] { return Listed().size() == 5; }));
  EXPECT_EQ(Listed(), (std::vector<TByteString>{"COM1", "COM2", "COM3", "COM4", "\\\\.\\COM10"}));
  EXPECT_EQ(Form->SelectedPort(), "COM2");
  for (const TByteString port : {"COM1", "COM2", "COM3", "COM4", "\\\\.\\COM10"}) {
    EXPECT_EQ(std::count(probed.begin(), probed.end(), port),
              port == "COM3" || port == "COM4" ? 1 : 0)
        << port;
  }
}

// A call for later (here the report of a log that does not open) runs once the window's loop
// comes round to its posted message, not in the handler that asked for it.
TEST_F(Window, ALogThatCannotBeOpenedIsReportedOnceTheLoopRuns) {
  Start({"COM2"});
  Form->Panel.StartReadingLog("C:\\no such folder\\readings.csv");
  EXPECT_TRUE(Boxes.empty());
  Settle();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(
      Boxes[0].Text.rfind(L"Cannot open the readings log C:\\no such folder\\readings.csv\n", 0),
      0u)
      << Boxes[0].Text.c_str();
  EXPECT_EQ(Boxes[0].Type, static_cast<UINT>(MB_ICONERROR | MB_OK));
}

}  // namespace

namespace {

// A PNG file as the Windows Imaging Component reads it back: its size and pixels. Width stays 0
// when it does not decode.
class TDecodedPng {
 public:
  explicit TDecodedPng(const std::wstring& Path) {
    using Microsoft::WRL::ComPtr;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> pixels;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateDecoderFromFilename(Path.c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&width, &height)) ||
        FAILED(WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame.Get(), &pixels))) {
      return;
    }
    std::vector<BYTE> bgr(3 * static_cast<size_t>(width) * height);
    if (SUCCEEDED(
            pixels->CopyPixels(nullptr, 3 * width, static_cast<UINT>(bgr.size()), bgr.data()))) {
      Width = static_cast<int>(width);
      Height = static_cast<int>(height);
      FBgr = std::move(bgr);
    }
  }
  int Width = 0;
  int Height = 0;
  int Count(TRgb Colour) const {
    int count = 0;
    for (size_t at = 0; at + 2 < FBgr.size(); at += 3) {
      count += TRgb{FBgr[at + 2], FBgr[at + 1], FBgr[at]} == Colour ? 1 : 0;
    }
    return count;
  }

 private:
  std::vector<BYTE> FBgr;
};

std::wstring ClipboardText(HWND Owner) {
  std::wstring text;
  if (OpenClipboard(Owner) != 0) {
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
      text = static_cast<const wchar_t*>(GlobalLock(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
  }
  return text;
}

}  // namespace

TEST_F(Window, TheDriftChartFromTheDisplaysMenuFollowsTheReadingsAndLeavesThePanelTheKeys) {
  constexpr TRgb kTrace{0, 70, 170};
  TPeer peer;
  Start({"COM2"});
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::vector<std::wstring> asked;
  std::vector<std::wstring> folders;
  std::wstring answer;
  TChartWindow chart(
      [&](HWND, const std::wstring& Title, const std::wstring& Folder, const std::wstring& Proposed,
          const std::wstring&) {
        asked.push_back(Title + L" " + Proposed);
        folders.push_back(Folder);
        return answer;
      },
      [this](HWND, const std::wstring& Text, const std::wstring& Title, UINT Type) {
        Boxes.push_back({Text, Title, Type});
        return IDOK;
      });
  // As the program wires them.
  Form->Panel.SetOnReading([&chart](const TByteString& Reading) { chart.Add(Reading); });
  Form->SetOnDriftChart([&] { chart.ShowBeside(Form->Handle()); });
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  // Collected while the chart is hidden.
  peer.Ask("send 2 " + Hex("7030010\r\n"), Loop);
  ASSERT_TRUE(PumpUntil([&] { return chart.Series().Count() == 1; }));
  EXPECT_FALSE(IsWindowVisible(chart.Handle()));

  SendMessageW(Form->Handle(), WM_COMMAND, TForm1::kDriftChartId, 0);
  Settle();
  ASSERT_TRUE(IsWindowVisible(chart.Handle()));
  EXPECT_EQ(Text(chart.Handle()), L"Drift chart: 1 readings from 7030010");
  // The panel keeps the keys: a typed key still goes to the counter.
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
  EXPECT_EQ(GetFocus(), Form->Handle());
  Type(L'x');
  EXPECT_EQ(peer.Ask("collect 2 1", Loop), "collected 78");

  peer.Ask("send 2 " + Hex("7030030\r\n7030020\r\n7030050\r\n"), Loop);
  ASSERT_TRUE(PumpUntil([&] { return chart.Series().Count() == 4; }));
  // The figures follow on the chart's timer.
  ASSERT_TRUE(PumpUntil([&] { return chart.Figures().Count == 4; }));
  EXPECT_EQ(chart.FiguresShown().rfind(L"Readings       4\n", 0), 0u) << chart.FiguresShown();
  EXPECT_EQ(Text(chart.Handle()), L"Drift chart: 4 readings from 7030010");
  EXPECT_GT(TCapture(chart.Handle()).Count(chart.Handle(), kTrace), 20);
  EXPECT_EQ(GetActiveWindow(), Form->Handle());

  SendMessageW(Form->Handle(), WM_COMMAND, TForm1::kCopyReadingId, 0);
  EXPECT_EQ(ClipboardText(Form->Handle()), L"7030050");

  // The files, where the dialog's stand-in says; cancelled, nothing is written.
  answer = std::wstring(folder) + L"drift-test.csv";
  DeleteFileW(answer.c_str());
  SendMessageW(chart.Button(TChartWindow::kSaveCsvId), BM_CLICK, 0, 0);
  const std::string csv = FileText(answer);
  // The heading gives the first reading's local time; every line ends as on Windows.
  EXPECT_TRUE(std::regex_search(
      csv, std::regex(
               R"(^seconds since \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,reading\r\n)")))
      << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5) << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), 5) << csv;
  EXPECT_EQ(csv.substr(csv.size() - 10), ",7030050\r\n") << csv;
  answer = std::wstring(folder) + L"drift-test.png";
  DeleteFileW(answer.c_str());
  SendMessageW(chart.Button(TChartWindow::kSavePngId), BM_CLICK, 0, 0);
  const std::string png = FileText(answer);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  RECT client;
  GetClientRect(chart.Handle(), &client);
  EXPECT_EQ(static_cast<uint8_t>(png[18]) << 8 | static_cast<uint8_t>(png[19]), client.right);
  EXPECT_EQ(static_cast<uint8_t>(png[22]) << 8 | static_cast<uint8_t>(png[23]), client.bottom);
  // Compressed: flat colours take far less than a tenth of the bare pixels.
  EXPECT_LT(png.size(), 3u * client.right * client.bottom / 10);
  const TDecodedPng decoded(answer);
  EXPECT_EQ(decoded.Width, client.right);
  EXPECT_EQ(decoded.Height, client.bottom);
  EXPECT_GT(decoded.Count(kTrace), 20);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].rfind(L"Save CSV drift-", 0), 0u);
  EXPECT_EQ(asked[1].substr(asked[1].size() - 4), L".png");
  EXPECT_TRUE(Boxes.empty());
  // A folder that is not there: the box says so, and nothing is left behind.
  answer = std::wstring(folder) + L"no such folder\\drift.csv";
  SendMessageW(chart.Button(TChartWindow::kSaveCsvId), BM_CLICK, 0, 0);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.rfind(L"Cannot save " + answer + L":\n", 0), 0u) << Boxes[0].Text.c_str();
  EXPECT_EQ(Boxes[0].Type, static_cast<UINT>(MB_ICONERROR | MB_OK));
  answer.clear();
  SendMessageW(chart.Button(TChartWindow::kSaveCsvId), BM_CLICK, 0, 0);
  EXPECT_EQ(Boxes.size(), 1u);
  // The first dialog starts in the documents folder, the later ones in the last save's folder.
  wchar_t documents[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents),
            S_OK);
  const std::wstring temporary = std::wstring(folder).substr(0, wcslen(folder) - 1);
  EXPECT_EQ(folders, (std::vector<std::wstring>{documents, temporary, temporary, temporary}));

  SendMessageW(chart.Button(TChartWindow::kClearId), BM_CLICK, 0, 0);
  EXPECT_TRUE(chart.Series().Empty());
  EXPECT_EQ(Text(chart.Handle()), L"Drift chart: no readings yet");
  EXPECT_EQ(TCapture(chart.Handle()).Count(chart.Handle(), kTrace), 0);

  // Closed, it hides and goes on collecting.
  SendMessageW(chart.Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(chart.Handle()));
  peer.Ask("send 2 " + Hex("7030060\r\n"), Loop);
  EXPECT_TRUE(PumpUntil([&] { return chart.Series().Count() == 1; }));
  Click(Form->SpeedButton2);
}

std::wstring WriteTemporaryFile(const std::wstring& Name, const std::string& Text) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = folder + Name;
  std::ofstream(std::filesystem::path(path), std::ios::binary) << Text;
  return path;
}

// Open… reads the file into a chart window of its own beside the chart, with a progress bar and
// Cancel while it reads; the live chart keeps its own readings; closed, the file's window goes. A
// picture of it is left in the test's folder to be looked at.
TEST_F(Window, TheDriftChartOpensALogInAWindowOfItsOwn) {
  constexpr TRgb kTrace{0, 70, 170};
  Start({"COM2"});
  const size_t rows = 20000;
  std::wstring answer = WriteTemporaryFile(L"night.csv", NightLog(rows));
  std::vector<std::wstring> askedIn;
  TChartWindow chart(
      SystemAskSavePath,
      [this](HWND, const std::wstring& Text, const std::wstring& Title, UINT Type) {
        Boxes.push_back({Text, Title, Type});
        return IDOK;
      },
      [&](HWND, const std::wstring& Folder) {
        askedIn.push_back(Folder);
        return answer;
      });
  chart.Add("7030100");
  chart.ShowBeside(Form->Handle());
  Settle();
  SendMessageW(chart.Button(TChartWindow::kOpenId), BM_CLICK, 0, 0);
  ASSERT_EQ(chart.Opened().size(), 1u);
  TChartWindow& log = *chart.Opened().front();
  EXPECT_EQ(askedIn.size(), 1u);
  EXPECT_TRUE(IsWindowVisible(log.Handle()));
  EXPECT_TRUE(IsWindowVisible(log.Progress()));
  EXPECT_TRUE(IsWindowVisible(log.Button(TChartWindow::kCancelId)));
  EXPECT_EQ(log.Button(TChartWindow::kClearId), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return log.Log()->State() == TLogReader::TState::Done; }, 60000));
  Settle();
  EXPECT_FALSE(IsWindowVisible(log.Progress()));
  EXPECT_EQ(log.Series().Count(), rows);
  EXPECT_EQ(log.Figures().Count, rows);
  EXPECT_EQ(Text(log.Handle()), L"Drift chart of night.csv: 20000 readings from 7030000");
  for (const wchar_t* line : {L"\nNot numbers    1\n", L"\nStarted        2024-05-01 00:00:00\n",
                              L"\nBad rows       2 (1 back in time)\n"}) {
    EXPECT_NE(log.FiguresShown().find(line), std::wstring::npos) << log.FiguresShown();
  }
  EXPECT_GT(TCapture(log.Handle()).Count(log.Handle(), kTrace), 20);
  std::wstring error;
  EXPECT_TRUE(log.SavePng(L"log-chart-win32.png", error)) << error;
  EXPECT_EQ(chart.Series().Count(), 1u);
  EXPECT_TRUE(Boxes.empty());

  // Cancelled, what was read stays.
  const size_t longRows = 1000000;
  answer = WriteTemporaryFile(L"long.csv", NightLog(longRows));
  SendMessageW(log.Button(TChartWindow::kOpenId), BM_CLICK, 0, 0);
  ASSERT_EQ(chart.Opened().size(), 2u);
  TChartWindow& cancelled = *chart.Opened().back();
  // One message at a time, so that Cancel comes after the first slices.
  MSG message;
  while (cancelled.Series().Empty() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  SendMessageW(cancelled.Button(TChartWindow::kCancelId), BM_CLICK, 0, 0);
  EXPECT_EQ(cancelled.Log()->State(), TLogReader::TState::Cancelled);
  EXPECT_LT(cancelled.Series().Count(), longRows);
  EXPECT_FALSE(IsWindowVisible(cancelled.Progress()));
  EXPECT_NE(cancelled.FiguresShown().find(L"\nCancelled at   "), std::wstring::npos);

  // A file that is not there opens no window and says so.
  answer = WriteTemporaryFile(L"gone.csv", "") + L".missing";
  SendMessageW(chart.Button(TChartWindow::kOpenId), BM_CLICK, 0, 0);
  EXPECT_EQ(chart.Opened().size(), 2u);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.rfind(L"Cannot open " + answer + L":\n", 0), 0u) << Boxes[0].Text;

  SendMessageW(log.Handle(), WM_CLOSE, 0, 0);
  SendMessageW(cancelled.Handle(), WM_CLOSE, 0, 0);
  Settle();
  EXPECT_TRUE(chart.Opened().empty());
  EXPECT_TRUE(IsWindowVisible(chart.Handle()));
}

// The readout shows what the display shows, overwritten in place as the bytes come, in type that
// fills it, also full screen; it is never activated, so typed keys still go to the counter.
TEST_F(Window, TheLargeReadingFollowsTheDisplayFillsItsWindowAndLeavesThePanelTheKeys) {
  TPeer peer;
  Start({"COM2"});
  TReadoutWindow readout;
  // As the program wires it.
  readout.LookLike(Form->lblDisplay);
  Form->Panel.SetOnCaption([&readout](const TByteString& Caption) { readout.SetCaption(Caption); });
  Form->SetOnLargeReading([&] { readout.ShowBeside(Form->Handle()); });
  SendMessageW(Form->Handle(), WM_COMMAND, TForm1::kLargeReadingId, 0);
  Settle();
  ASSERT_TRUE(IsWindowVisible(readout.Handle()));
  EXPECT_EQ(Text(readout.Reading()), L"No Data");
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  peer.Ask("send 2 " + Hex("147\r\n"), Loop);
  ASSERT_TRUE(PumpUntil([&] { return Text(readout.Reading()) == L"147"; }));
  for (const auto& [byte, shown] : {std::pair{"7", L"747"}, {"0", L"707"}, {"\r", L"70"}}) {
    peer.Ask("send 2 " + Hex(byte), Loop);
    EXPECT_TRUE(PumpUntil([&] { return Text(readout.Reading()) == shown; }));
    EXPECT_EQ(Text(Form->lblDisplay), shown);
  }

  // The reading fills the window, in the display's colours.
  EXPECT_GT(readout.TextHeight(), 2 * Scaled(32));
  const TCapture capture(readout.Handle());
  EXPECT_EQ(capture.At(readout.Reading(), 2, 2), SystemColour(SystemColourIndex::ButtonHighlight));
  EXPECT_GT(capture.Count(readout.Reading(), SystemColour(SystemColourIndex::WindowText)), 500);
  const int normalHeight = readout.TextHeight();

  // Full screen by a double-click, back by its menu; the panel keeps the keys throughout.
  SendMessageW(readout.Reading(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  Settle();
  ASSERT_TRUE(readout.FullScreen());
  RECT window;
  GetWindowRect(readout.Handle(), &window);
  EXPECT_EQ(window.right - window.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(window.bottom - window.top, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GT(readout.TextHeight(), normalHeight);
  EXPECT_EQ(GetActiveWindow(), Form->Handle());
  EXPECT_EQ(GetFocus(), Form->Handle());
  Type(L'x');
  EXPECT_EQ(peer.Ask("collect 2 1", Loop), "collected 78");
  SendMessageW(readout.Handle(), WM_COMMAND, TReadoutWindow::kFullScreenId, 0);
  Settle();
  EXPECT_FALSE(readout.FullScreen());
  EXPECT_EQ(readout.TextHeight(), normalHeight);
  EXPECT_EQ(GetActiveWindow(), Form->Handle());

  // Closed, it hides and still follows the display.
  SendMessageW(readout.Handle(), WM_COMMAND, TReadoutWindow::kCloseId, 0);
  EXPECT_FALSE(IsWindowVisible(readout.Handle()));
  peer.Ask("send 2 " + Hex("7030012\r\n"), Loop);
  EXPECT_TRUE(PumpUntil([&] { return Text(readout.Reading()) == L"7030012"; }));
  Click(Form->SpeedButton2);
}
