// The front panel's Windows window: the controls of Form1 made with CreateWindowEx at their
// stored places, scaled from 96 dpi to the system's; it routes clicks and typed characters to
// the panel's behaviour (Panel), which drives the controls back through TPanelView.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "FramePacer.h"
#include "FrontPanel.h"
#include "PanelView.h"
#include "RefreshCoalescer.h"
#include "Window.h"

// Shows a message box and returns the button pressed: MessageBoxW, or a test's stand-in.
using TMessageBox =
    std::function<int(HWND Owner, const std::wstring& Text, const std::wstring& Title, UINT Type)>;
int SystemMessageBox(HWND Owner, const std::wstring& Text, const std::wstring& Title, UINT Type);

// The program file's name without its extension: the title of its boxes.
std::wstring ProgramTitle();
// Text in a code page (the system's, CP_ACP, or UTF-8), as UTF-16.
std::wstring WideOfText(UINT CodePage, const std::string& Text);
std::wstring WideOfSystemText(const std::string& Text);
// Bytes in the panel's code page, as UTF-16.
std::wstring WideOfBytes(const TByteString& Bytes);

class TForm1 : public TPanelView, public TWin32Window {
 public:
  // Creating the window raises FormCreate, which lists the ports that Discovery finds; the
  // system's word that ports came or went refreshes the list. DeviceFactory as for TFrontPanel.
  explicit TForm1(TPortDiscovery Discovery = PlatformPortDiscovery(),
                  TSerialDeviceFactory DeviceFactory = nullptr,
                  TMessageBox MessageBox = SystemMessageBox);
  // Destroys the window if it is still there, which raises FormDestroy.
  ~TForm1() override;

  // The display's context menu: "Drift chart…" calls ShowChart, "Copy reading" puts the
  // displayed text on the clipboard, "Large reading" calls ShowReadout. The port list's:
  // "Refresh ports" lists the ports anew.
  enum : int { kDriftChartId = 100, kCopyReadingId, kRefreshPortsId, kLargeReadingId };
  void SetOnDriftChart(std::function<void()> ShowChart) { FShowChart = std::move(ShowChart); }
  void SetOnLargeReading(std::function<void()> ShowReadout) {
    FShowReadout = std::move(ShowReadout);
  }

  // Centred on the screen, then shown.
  void Show(int ShowCommand);
  TRgb LampColour(TLamp Lamp) const;

  void AddPort(const TByteString& Name, const std::string& Description) override;
  void ClearPorts() override;
  int PortCount() const override;
  void SelectPort(int Index) override;
  TByteString SelectedPort() const override;
  void EnablePortList(bool Enabled) override;
  void SetLampColour(TLamp Lamp, TRgb Colour) override;
  void SetDisplayCaption(const TByteString& Caption) override;
  void ShowPermissionBox(const std::string& Text) override;
  void ShowErrorBox(const std::string& Text) override;
  void RunLater(std::function<void()> Call) override;

  HWND SpeedButton1 = nullptr;
  HWND SpeedButton2 = nullptr;
  HWND lblDisplay = nullptr;
  HWND GroupBox1 = nullptr;
  HWND shPortOpen = nullptr;
  HWND shError = nullptr;
  HWND StaticText6 = nullptr;
  HWND StaticText11 = nullptr;
  HWND cbPorts = nullptr;
  HWND GroupBox2 = nullptr;
  HWND StaticText1 = nullptr;
  HWND StaticText2 = nullptr;
  HWND StaticText3 = nullptr;
  HWND StaticText4 = nullptr;
  HWND StaticText5 = nullptr;
  HWND StaticText7 = nullptr;
  // The port list's tooltip: what the system tells of the selected port's device, and in the
  // dropped list of the entry under the mouse.
  HWND cbPortsTip = nullptr;
  // The dropped list of cbPorts.
  HWND PortDropList() const;

  // Declared after the windows' handles: FormCreate fills the port list.
  TFrontPanel Panel;

 private:
  static LRESULT CALLBACK GroupBoxProcedure(HWND Box, UINT Message, WPARAM WParam, LPARAM LParam);
  static LRESULT CALLBACK PortListProcedure(HWND List, UINT Message, WPARAM WParam, LPARAM LParam);
  static LRESULT CALLBACK PortDropListProcedure(HWND List, UINT Message, WPARAM WParam,
                                                LPARAM LParam);
  void DrawNoPortHint();
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;
  void CreateControls();
  void LayOutAtDpi();
  HBRUSH ColourStatic(HDC Dc, HWND Control);
  void DrawLamp(const DRAWITEMSTRUCT& Item);
  void Activated();
  void RunLaterCalls();
  void ShowSelectedPortTip();
  void FitDroppedWidth();
  void ShowHoveredPortTip(LPARAM At);
  void SetPortTip(HWND Tool, std::wstring Text);
  void MakeControlsAccessible();
  void AnnounceReading();
  void ShowMenuOf(HWND Control, LPARAM At,
                  std::initializer_list<std::pair<int, const wchar_t*>> Entries);
  void PortsChanged(WPARAM Event, LPARAM Data);
  void CopyReading();

  TMessageBox FMessageBox;
  HFONT FFont = nullptr;
  HFONT FDisplayFont = nullptr;
  HBRUSH FFormBrush = nullptr;
  HBRUSH FDisplayBrush = nullptr;
  HBRUSH FGroupBrush = nullptr;
  TRgb FPortOpenLamp = kLampOff;
  TRgb FErrorLamp = kLampOff;
  std::vector<TByteString> FPortNames;
  std::vector<std::wstring> FPortDescriptions;
  std::vector<std::function<void()>> FLater;
  std::function<void()> FShowChart;
  std::function<void()> FShowReadout;
  TRefreshCoalescer FRefreshCoalescer;
  // The entry of the dropped list under the mouse; -1 for none.
  LRESULT FHoveredPort = -1;
  // A new caption is told to screen readers once the chunk that brought it is shown, and a few
  // times a second at most.
  TPacedCall FReadingAnnouncement;
  bool FReadingAnnouncementAsked = false;
  std::wstring FAnnouncedReading;
};
