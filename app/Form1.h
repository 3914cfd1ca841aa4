// The front-panel window: the port list, Open Port and Close Port, the two status lamps, the
// reading display, and keys typed on the window sent to the counter.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "ComPort.h"
#include "FramePacer.h"
#include "ReadingDisplay.h"
#include "platform/PortDiscovery.h"
#include "ui_Form1.h"

class QAbstractButton;

class TForm1 : public QWidget, public Ui_TForm1 {
  Q_OBJECT

 public:
  // Creating the window raises FormCreate, which lists the ports that Discovery finds.
  explicit TForm1(TPortDiscovery Discovery = PlatformPortDiscovery(), QWidget* Parent = nullptr);
  // Raises FormDestroy.
  ~TForm1() override;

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
  // Handler gets each reading the display takes whole (for the readings log).
  void SetOnReading(TReadingDisplay::TReadingHandler Handler);

  std::unique_ptr<TComPort> ComPort1;

 protected:
  void showEvent(QShowEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  void SetUpAppearance();
  void SetUpAccessibility();
  void SetUpComPort1();
  void OnClick(QAbstractButton* Button, void (TForm1::*Handler)());
  void WindowKeyPress(const QKeyEvent& Event);
  // Tells a user who may use none of the serial devices how to get the permission.
  void ShowPermissionHelp(const std::vector<TByteString>& Denied);
  // Lets a repaint through if its frame has had none yet, else holds it for the next frame: the
  // caption changes with every byte, the screen shows one frame per refresh.
  bool PaintNow();
  std::chrono::nanoseconds FrameInterval() const;

  TPortDiscovery FPortDiscovery;
  TReadingDisplay FReadingDisplay;
  TFramePacer FFramePacer;
  QTimer FNextFrame;
};
