// The readout: a window beside the panel, resizable and with a full-screen mode, whose reading
// fills it. It shows each caption the display is given, in the display's font and colours, and
// is never activated: what the user types still goes to the panel.
#pragma once

#include <windows.h>

#include "ComTypes.h"
#include "Window.h"

class TReadoutWindow : public TWin32Window {
 public:
  TReadoutWindow();
  ~TReadoutWindow();

  // Its context menu: "Full screen" (also a double-click) and "Close", which hides it.
  enum : int { kReadingId = 1, kFullScreenId = 200, kCloseId };

  // Takes the display's font, colours and caption.
  void LookLike(HWND Display);
  // A caption the display was given.
  void SetCaption(const TByteString& Caption);
  // Shows the window beside Panel without activating it.
  void ShowBeside(HWND Panel);
  void SetFullScreen(bool FullScreen);
  bool FullScreen() const { return FFullScreen; }

  HWND Reading() const { return FReading; }
  int TextHeight() const { return FTextHeight; }

 private:
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) override;
  void ShowMenu(LPARAM At);
  void FitText();

  HWND FReading = nullptr;
  LOGFONTW FLook{};
  HFONT FFont = nullptr;
  int FTextHeight = 0;
  HBRUSH FBackground = nullptr;
  bool FFullScreen = false;
  WINDOWPLACEMENT FNormalPlace{};
};
