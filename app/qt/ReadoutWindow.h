// The readout: a window beside the panel, resizable and with a full-screen mode, whose reading
// fills it. It shows each caption the display is given, in the display's font and colours, and
// never takes the keyboard: what the user types still goes to the panel.
#pragma once

#include <QWidget>

#include "ComTypes.h"
#include "qt/ChartWindow.h"

class QAction;
class QLabel;

class TReadoutWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TReadoutWindow(QWidget* Parent = nullptr);

  // Takes the display's font, colours and caption.
  void LookLike(const QLabel& Display);
  // A caption the display was given; shown by the next frame.
  void SetCaption(const TByteString& Caption);
  // Shows the window beside Panel, leaving the keyboard with Panel.
  void ShowBeside(const QWidget& Panel);
  void SetFullScreen(bool FullScreen);

  QLabel* Reading() const { return FReading; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

 private:
  void ShowCaption();
  void FitText();

  QString FCaption;
  QLabel* FReading;
  QAction* FFullScreen;
  TTimedPacedCall FShowCaption;
};
