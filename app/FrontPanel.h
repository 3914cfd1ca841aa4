// The front panel's behaviour, apart from any window: the handlers of Form1, ComPort1 with its
// stored settings, the reading display and the readings log. It drives the window through a
// TPanelView; the window raises FormCreate and FormDestroy and routes the user's actions here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComPort.h"
#include "PanelView.h"
#include "ReadingDisplay.h"
#include "ReadingLog.h"
#include "platform/PortDiscovery.h"

inline constexpr TRgb kLampOff{128, 128, 128};
inline constexpr TRgb kPortOpenLamp{255, 255, 0};
inline constexpr TRgb kErrorLamp{255, 0, 0};

class TFrontPanel {
 public:
  // FormCreate lists the ports that Discovery finds. DeviceFactory, when set, makes ComPort1's
  // devices (tests pass a scripted one); unset, the platform's.
  explicit TFrontPanel(TPanelView& View, TPortDiscovery Discovery = PlatformPortDiscovery(),
                       TSerialDeviceFactory DeviceFactory = nullptr);

  void FormCreate();
  void FormDestroy();
  void btnOpenClick();
  void btnCloseClick();
  // Key is a character typed on the window itself, as its code-page byte.
  void KeyPress(char Key);
  void ComPort1PortOpen(TObject* Sender);
  void ComPort1PortClose(TObject* Sender);
  void ComPort1Error(TObject* Sender);
  void ComPort1ReceiveCallBack(const TByteString& Data);
  // The machine's serial ports may have changed (a watch saw something, or the user asked):
  // while the port list is enabled it becomes the ports that can be opened now, the selected
  // one kept where it is still there; while it is disabled, once Close Port enables it.
  void PortsMayHaveChanged();

  // The window runs each handler it calls for the user through here: an exception that leaves
  // the handler is shown in the error box, and the panel goes on.
  void RunHandler(const std::function<void()>& Handler);
  // Appends each reading the display takes whole to the file at Path. A file that cannot be
  // opened is reported in the error box once the window runs, and the panel runs without a log.
  // The first row that cannot be written is reported likewise; the panel runs on and tries each
  // later row anew.
  void StartReadingLog(const std::string& Path);
  // Handler gets each reading the display takes whole, after the log has it (the drift chart).
  void SetOnReading(TReadingDisplay::TReadingHandler Handler) { FOnReading = std::move(Handler); }
  // Handler gets each caption lblDisplay is given, as it is given (the readout).
  void SetOnCaption(std::function<void(const TByteString&)> Handler) {
    FOnCaption = std::move(Handler);
  }

  std::unique_ptr<TComPort> ComPort1;

 private:
  void SetUpComPort1(TSerialDeviceFactory DeviceFactory);
  std::vector<TPortCandidate> OpenablePorts(std::vector<TByteString>* Denied) const;
  void ShowPorts(const std::vector<TPortCandidate>& Ports);
  void RefreshPortList();
  void ShowPermissionHelp(const std::vector<TByteString>& Denied);
  void ReadingTaken(const TByteString& Reading);
  void LogReading(const TByteString& Reading);
  // Shown after the running handler has returned: a box must not hold up a reader's hand-off.
  void ShowErrorBoxLater(const std::string& Message);

  TPanelView& FView;
  TPortDiscovery FPortDiscovery;
  // What the port list shows, as the last listing found it.
  std::vector<TPortCandidate> FListedPorts;
  bool FPortListEnabled = true;
  bool FRefreshWhenEnabled = false;
  TReadingDisplay FReadingDisplay;
  TReadingLog FReadingLog;
  bool FLogging = false;
  bool FLogWriteFailureReported = false;
  TReadingDisplay::TReadingHandler FOnReading;
  std::function<void(const TByteString&)> FOnCaption;
};

// The error box's text, in UTF-8, for an exception message (system text, see Utf8OfSystemText):
// a full stop appended when the last character sorts after the full stop, each carriage return
// (or CR LF) a line feed.
std::string ErrorBoxText(const std::string& Message);
