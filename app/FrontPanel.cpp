/*
 * Holds the front panel's logic and drives the window only through TPanelView. Received bytes go
 * from ComPort1 into the reading display, which sends each caption to the view and then to any
 * caption handler. Each finished reading goes to the log when one is open, and then to any reading
 * handler. The port list is filled from discovery when the window is created, and refreshed only
 * while it is enabled. A refresh asked for while the port is open waits until Close Port. Boxes
 * reporting log failures are queued through RunLater and not shown inside the running handler.
 */
#include "FrontPanel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "CodePage.h"

namespace {

// The port list's entries as ListComPorts appends them: each keeps its name's bytes, so the
// port opened is exactly the name listed.
class TPortListItems : public TStrings {
 public:
  // ListComPorts calls this for entries that have no description.
  void Add(const TByteString& S) override { Items.push_back({S, {}}); }
  void AddDescribed(const TByteString& S, const std::string& Description) override {
    Items.push_back({S, Description});
  }

  std::vector<TPortCandidate> Items;
};

}  // namespace

TFrontPanel::TFrontPanel(TPanelView& View, TPortDiscovery Discovery,
                         TSerialDeviceFactory DeviceFactory)
    : FView(View),
      FPortDiscovery(std::move(Discovery)),
      FReadingDisplay([this](const TByteString& Caption) {
        // The view gets the caption first and the caption handler after it, so the handler sees
        // what is already shown.
        FView.SetDisplayCaption(Caption);
        if (FOnCaption) {
          FOnCaption(Caption);
        }
      }) {
  FReadingDisplay.SetOnReading([this](const TByteString& Reading) { ReadingTaken(Reading); });
  SetUpComPort1(std::move(DeviceFactory));
}

void TFrontPanel::SetUpComPort1(TSerialDeviceFactory DeviceFactory) {
  // An empty factory selects TComPort's own default construction.
  ComPort1 = DeviceFactory ? std::make_unique<TComPort>(std::move(DeviceFactory))
                           : std::make_unique<TComPort>();
  ComPort1->SetPort("COM1");
  ComPort1->SetBaud(9600);
  ComPort1->SetDataBits(8);
  ComPort1->SetParity(ptNONE);
  ComPort1->SetStopBits(sbONE);
  ComPort1->SetWinQSizeIn(8192);
  ComPort1->SetWinQSizeOut(8192);
  ComPort1->SetReceiveMode(rmRAW);
  ComPort1->SetTerminator("#13#10");
  ComPort1->SetOnPortOpen([this](TObject* Sender) { ComPort1PortOpen(Sender); });
  ComPort1->SetOnPortClose([this](TObject* Sender) { ComPort1PortClose(Sender); });
  ComPort1->SetReceiveCallBack([this](const TByteString& Data) { ComPort1ReceiveCallBack(Data); });
  ComPort1->SetOnError([this](TObject* Sender) { ComPort1Error(Sender); });
}

void TFrontPanel::FormCreate() {
  // Only this first listing collects the denied names; later refreshes pass null.
  std::vector<TByteString> denied;
  ShowPorts(OpenablePorts(&denied));
  // The permission help appears only when nothing can be listed and at least one port was refused.
  if (FView.PortCount() > 0) {
    FView.SelectPort(0);
  } else if (!denied.empty()) {
    // Once the window is up, over it.
    FView.RunLater([this, denied] { ShowPermissionHelp(denied); });
  }
}

std::vector<TPortCandidate> TFrontPanel::OpenablePorts(std::vector<TByteString>* Denied) const {
  std::vector<TByteString> listed;
  // The names shown now are handed on to ListComPorts; at the first listing this is empty.
  for (const TPortCandidate& port : FListedPorts) {
    listed.push_back(port.Name);
  }
  TPortListItems items;
  ListComPorts(&items, FPortDiscovery, Denied, listed);
  return std::move(items.Items);
}

void TFrontPanel::ShowPorts(const std::vector<TPortCandidate>& Ports) {
  for (const TPortCandidate& port : Ports) {
    FView.AddPort(port.Name, port.Description);
  }
  // Kept equal to the view's entries: FormCreate starts from an empty list, and RefreshPortList
  // clears the view before calling this.
  FListedPorts = Ports;
}

void TFrontPanel::PortsMayHaveChanged() {
  if (FPortListEnabled) {
    RefreshPortList();
  } else {
    FRefreshWhenEnabled = true;
  }
}

// Left alone when nothing changed: an open drop-down stays open, the entries do not flicker.
void TFrontPanel::RefreshPortList() {
  std::vector<TPortCandidate> ports = OpenablePorts(nullptr);
  // The vectors compare element by element in order, so a reordered list counts as a change.
  if (ports == FListedPorts) {
    return;
  }
  // Read before ClearPorts, which leaves nothing selected.
  const TByteString selected = FView.SelectedPort();
  FView.ClearPorts();
  ShowPorts(ports);
  if (ports.empty()) {
    return;
  }
  const auto kept = std::find_if(ports.begin(), ports.end(),
                                 [&](const TPortCandidate& Port) { return Port.Name == selected; });
  // If the selected port was at index 2 and is now at index 1, index 1 is selected; if it has
  // gone, the first entry is selected.
  FView.SelectPort(kept == ports.end() ? 0 : static_cast<int>(kept - ports.begin()));
}

void TFrontPanel::ShowPermissionHelp(const std::vector<TByteString>& Denied) {
  // A machine may have dozens of serial nodes: a few names say which kind, a count the rest.
  constexpr size_t kNamed = 3;
  std::string names;
  for (size_t index = 0; index < std::min(Denied.size(), kNamed); ++index) {
    // With five denied names this gives "a, b, c and 2 more".
    names += (index == 0 ? "" : ", ") + Utf8OfSystemText(Denied[index]);
  }
  if (Denied.size() > kNamed) {
    names += " and " + std::to_string(Denied.size() - kNamed) + " more";
  }
  FView.ShowPermissionBox("No serial port can be opened: you have no permission to use " + names +
                          ".\n\n"
                          "Serial ports belong to the group \"dialout\". To join it, run\n\n"
                          "    sudo adduser $USER dialout\n\n"
                          "then log out and in again, and start the panel anew.");
}

void TFrontPanel::FormDestroy() {
  // ComPort1 is null after this, so the handlers that use it must not run afterwards.
  ComPort1.reset();
}

void TFrontPanel::btnOpenClick() {
  // The list is disabled while the port is open, so the selection cannot change under an open
  // port; FPortListEnabled mirrors its state for PortsMayHaveChanged.
  FView.EnablePortList(false);
  FPortListEnabled = false;
  ComPort1->SetPort(FView.SelectedPort());
  ComPort1->Open();
}

void TFrontPanel::btnCloseClick() {
  ComPort1->Close();
  FView.EnablePortList(true);
  FPortListEnabled = true;
  // std::exchange clears the flag while testing it, so any number of deferred requests gives one
  // refresh.
  if (std::exchange(FRefreshWhenEnabled, false)) {
    RefreshPortList();
  }
}

void TFrontPanel::KeyPress(char Key) {
  const auto code = static_cast<unsigned char>(Key);
  // Carriage return and every byte above 31 are sent, including 127 and code-page bytes; every
  // other control byte is dropped.
  if (code > 31 || code == 13) {
    ComPort1->SendString(TByteString(1, Key));
  }
}

void TFrontPanel::ComPort1PortOpen(TObject*) {
  FView.SetLampColour(TLamp::PortOpen, kPortOpenLamp);
}

void TFrontPanel::ComPort1PortClose(TObject*) {
  FView.SetLampColour(TLamp::PortOpen, kLampOff);
  // The error lamp goes off on close too, so after reopening it shows only errors since then.
  FView.SetLampColour(TLamp::Error, kLampOff);
}

void TFrontPanel::ComPort1Error(TObject*) {
  FView.SetLampColour(TLamp::Error, kErrorLamp);
}

void TFrontPanel::ComPort1ReceiveCallBack(const TByteString& Data) {
  FReadingDisplay.Receive(Data);
}

void TFrontPanel::RunHandler(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& Error) {
    // Only std::exception is caught; any other thrown type leaves this function.
    FView.ShowErrorBox(ErrorBoxText(Error.what()));
  }
}

void TFrontPanel::StartReadingLog(const std::string& Path) {
  // When Open fails, FLogging stays false, so ReadingTaken never appends to a file that was not
  // opened.
  FLogging = FReadingLog.Open(Path);
  if (!FLogging) {
    ShowErrorBoxLater("Cannot open the readings log " + Path + "\r" + FReadingLog.ErrorString());
  }
}

void TFrontPanel::ReadingTaken(const TByteString& Reading) {
  if (FLogging) {
    LogReading(Reading);
  }
  if (FOnReading) {
    FOnReading(Reading);
  }
}

void TFrontPanel::LogReading(const TByteString& Reading) {
  // Each reading is still appended, but only the first failure is reported.
  if (FReadingLog.Append(Reading) || FLogWriteFailureReported) {
    return;
  }
  FLogWriteFailureReported = true;
  ShowErrorBoxLater("Cannot write to the readings log " + FReadingLog.Path() + "\r" +
                    FReadingLog.ErrorString() + "\rThe panel tries again with each reading");
}

void TFrontPanel::ShowErrorBoxLater(const std::string& Message) {
  // Message is copied into the call because it runs later; the panel must still exist when it
  // runs.
  FView.RunLater([this, Message] { FView.ShowErrorBox(ErrorBoxText(Message)); });
}

std::string ErrorBoxText(const std::string& Message) {
  const std::string decoded = Utf8OfSystemText(Message);
  std::string text;
  for (size_t index = 0; index < decoded.size(); ++index) {
    if (decoded[index] != '\r') {
      text += decoded[index];
    } else if (index + 1 == decoded.size() || decoded[index + 1] != '\n') {
      text += '\n';
    }
  }
  // "disk full" becomes "disk full.", while text ending in '.', '!' or ')' is left as it is. The
  // unsigned cast makes a final UTF-8 byte, which is at least 0x80, count as after the full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
    text += '.';
  }
  return text;
}
