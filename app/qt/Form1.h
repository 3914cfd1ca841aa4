// The front panel's Qt window: draws the controls of Form1.ui and routes the user's clicks and
// keys to the panel's behaviour (Panel), which drives the controls back through TPanelView.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "FramePacer.h"
#include "FrontPanel.h"
#include "PanelView.h"
#include "RefreshCoalescer.h"
#include "linux/DirectoryWatch.h"
#include "ui_Form1.h"

class QAbstractButton;

class TForm1 : public QWidget, public Ui_TForm1, public TPanelView {
  Q_OBJECT

 public:
  // Creating the window raises FormCreate, which lists the ports that Discovery finds; a change
  // in the directories it names refreshes the list.
  explicit TForm1(TPortDiscovery Discovery = PlatformPortDiscovery(), QWidget* Parent = nullptr);
  // Raises FormDestroy.
  ~TForm1() override;

  TFrontPanel Panel;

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

 protected:
  void showEvent(QShowEvent* Event) override;
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SetUpAppearance();
  void SetUpAccessibility();
  void OnClick(QAbstractButton* Button, void (TFrontPanel::*Handler)());
  void WindowKeyPress(const QKeyEvent& Event);
  // Lets a repaint through if its frame has had none yet, else holds it into the next frame:
  // the caption changes with every byte, the screen shows one frame per refresh.
  bool PaintNow();
  std::chrono::nanoseconds FrameInterval() const;
  void AddPortListMenu();
  // The tooltip of an empty list says what to do; a list with ports has the entries' own.
  void ShowPortListTip();
  // The list without a port: its frame and button as the style draws them, and in the field the
  // hint in grey, whether the list has the focus or not.
  void PaintNoPortHint();

  TFramePacer FFramePacer;
  QTimer FNextFrame;
  TDirectoryWatch FPortWatch;
  std::unique_ptr<QSocketNotifier> FPortWatchNotifier;
  TRefreshCoalescer FRefreshCoalescer;
  QTimer FRefreshDue;
};
