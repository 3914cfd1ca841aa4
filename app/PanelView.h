// What the panel's behaviour needs of a window: the port list, the lamps, the display and the
// boxes. Each window implements it over its own controls (app/qt/ over Qt's widgets).
#pragma once

#include <functional>
#include <string>

#include "ComPort.h"
#include "SystemColours.h"

enum class TLamp { PortOpen, Error };

// What the port list shows in its place, greyed and not as an entry, while it holds no port, and
// the start of its tooltip then; each window adds what its system asks of the user.
inline constexpr char kNoPortHint[] = "No serial port found";
inline constexpr char kNoPortAdvice[] =
    "Plug in the counter or its USB serial adapter: the list follows the machine. Or right-click "
    "the list and pick Refresh ports.";
// The hint's text height: the list's font's, or less where the hint would not fit in the field.
inline int NoPortHintHeight(int FontHeight, int FieldWidth, int HintWidth) {
  return HintWidth <= FieldWidth ? FontHeight : FontHeight * FieldWidth / HintWidth;
}

class TPanelView {
 public:
  virtual ~TPanelView() = default;

  // Appends an entry to the port list: Name is what Open Port opens (shown as Utf8OfSystemText
  // has it), Description (UTF-8, plain text, possibly empty) what the system tells of the device.
  virtual void AddPort(const TByteString& Name, const std::string& Description) = 0;
  // Empties the port list; nothing is selected then. The keyboard focus stays where it is.
  virtual void ClearPorts() = 0;
  virtual int PortCount() const = 0;
  virtual void SelectPort(int Index) = 0;
  // The name of the selected entry; empty when none is selected.
  virtual TByteString SelectedPort() const = 0;
  virtual void EnablePortList(bool Enabled) = 0;
  virtual void SetLampColour(TLamp Lamp, TRgb Colour) = 0;
  virtual void SetDisplayCaption(const TByteString& Caption) = 0;
  // The boxes show plain UTF-8 text and have the window's title and an OK button.
  virtual void ShowPermissionBox(const std::string& Text) = 0;
  virtual void ShowErrorBox(const std::string& Text) = 0;
  // Runs Call on the main thread after the running handler has returned, once the window runs.
  virtual void RunLater(std::function<void()> Call) = 0;
};
