// The panel's behaviour through a fake window, on a real serial line: the states of the window,
// the keys, the lamps, the boxes and the readings log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "CounterLine.h"
#include "FakeView.h"
#include "FrontPanel.h"
#include "MainLoop.h"
#include "NamedPorts.h"
#include "PortListing.h"
#include "TempDirectory.h"

namespace {

class Panel : public testing::Test {
 protected:
  TestMainLoop Loop;
  CounterLine Counter{Loop};
  FakeView View;
  std::unique_ptr<TFrontPanel> Form1;

  void Start(std::vector<TByteString> Ports) {
    Form1 = std::make_unique<TFrontPanel>(View, Listing(std::move(Ports)));
    Form1->FormCreate();
  }
  void StartWithCounter() { Start({Counter.PortName()}); }
  // A click as the window routes it.
  void Click(void (TFrontPanel::*Handler)()) {
    Form1->RunHandler([this, Handler] { ((*Form1).*Handler)(); });
  }
  void Type(const std::string& Keys) {
    for (const char key : Keys) {
      Form1->RunHandler([this, key] { Form1->KeyPress(key); });
    }
  }
  bool CaptionBecomes(const TByteString& Text) {
    return Loop.RunUntil([&] { return View.Caption == Text; });
  }
};

enum class TState { Idle, Open, FailedOpen, ClosedAgain };

struct StateRow {
  const char* Name;
  TState State;
  bool PortListEnabled;
  TRgb PortOpenLamp;
  bool KeysSent;
};

void PrintTo(const StateRow& Row, std::ostream* Out) {
  *Out << Row.Name;
}

class PanelStates : public Panel, public testing::WithParamInterface<StateRow> {};

// Each state of the window as the user reaches it, and what it shows and does with keys.
TEST_P(PanelStates, ListLampsAndKeys) {
  const StateRow& row = GetParam();
  Start(row.State == TState::FailedOpen ? std::vector<TByteString>{CounterLine::MissingPortName()}
                                        : std::vector<TByteString>{Counter.PortName()});
  if (row.State != TState::Idle) {
    Click(&TFrontPanel::btnOpenClick);
  }
  if (row.State == TState::ClosedAgain) {
    Click(&TFrontPanel::btnCloseClick);
  }
  EXPECT_EQ(View.Selected, 0);
  EXPECT_EQ(View.PortListEnabled, row.PortListEnabled);
  EXPECT_EQ(View.PortOpenLamp, row.PortOpenLamp);
  EXPECT_EQ(View.ErrorLamp, kLampOff);
  EXPECT_EQ(View.ErrorBoxes.size(), row.State == TState::FailedOpen ? 1u : 0u);
  EXPECT_EQ(Form1->ComPort1->Active(), row.State == TState::Open);

  Type("?\r");
  if (row.KeysSent) {
    EXPECT_EQ(Counter.Receive(2), "?\r");
  } else {
    // Nothing was kept for later either: once the port opens, the first byte is the next key.
    Form1->ComPort1->SetPort(Counter.PortName());
    Form1->ComPort1->Open();
    Type("x");
    EXPECT_EQ(Counter.Receive(1), "x");
  }
  EXPECT_TRUE(View.ErrorBoxes.size() <= 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelStates,
    testing::Values(StateRow{"Idle", TState::Idle, true, kLampOff, false},
                    StateRow{"Open", TState::Open, false, kPortOpenLamp, true},
                    StateRow{"FailedOpen", TState::FailedOpen, false, kLampOff, false},
                    StateRow{"ClosedAgain", TState::ClosedAgain, true, kLampOff, false}),
    [](const testing::TestParamInfo<StateRow>& Info) { return Info.param.Name; });

// A machine's serial ports as they come and go. Its discovery finds each of them openable and
// notes which it probed; where its probe opens ports (as on Windows), it tells which are there.
struct Machine {
  std::vector<TByteString> Ports;
  bool ProbeOpens = false;
  std::vector<TByteString> Probed;

  TPortDiscovery Discovery() {
    TPortDiscovery discovery{[this] {
                               std::vector<TPortCandidate> candidates;
                               for (const TByteString& port : Ports) {
                                 candidates.push_back({port, {}});
                               }
                               return candidates;
                             },
                             [this] {
                               return TPortProbe([this](const TByteString& Name) {
                                 Probed.push_back(Name);
                                 return 0;
                               });
                             }};
    if (ProbeOpens) {
      discovery.PresentWithoutOpening = [this](const TByteString& Name) {
        return std::find(Ports.begin(), Ports.end(), Name) != Ports.end();
      };
    }
    return discovery;
  }
};

std::vector<TByteString> ListedNames(const FakeView& View) {
  std::vector<TByteString> names;
  for (const auto& port : View.Ports) {
    names.push_back(port.first);
  }
  return names;
}

// In the rows, "counter" is the counter's port and "missing" a port that does not open.
struct RefreshRow {
  const char* Name;
  TState State;
  std::vector<TByteString> Before;
  TByteString Picked;
  std::vector<TByteString> After;
  TByteString SelectedAfter;  // empty: none
};

void PrintTo(const RefreshRow& Row, std::ostream* Out) {
  *Out << Row.Name;
}

class PortRefresh : public Panel, public testing::WithParamInterface<RefreshRow> {
 protected:
  Machine Computer;

  std::vector<TByteString> Resolved(std::vector<TByteString> Names) const {
    for (TByteString& name : Names) {
      name = name == "counter"   ? Counter.PortName()
             : name == "missing" ? CounterLine::MissingPortName()
                                 : name;
    }
    return Names;
  }
};

// What a change of the machine's ports does to the list, in each state of the window.
TEST_P(PortRefresh, TheListBecomesThePortsOfNowWhileItIsEnabled) {
  const RefreshRow& row = GetParam();
  Computer.Ports = Resolved(row.Before);
  Form1 = std::make_unique<TFrontPanel>(View, Computer.Discovery());
  Form1->FormCreate();
  const std::vector<TByteString> before = ListedNames(View);
  const auto picked = std::find(before.begin(), before.end(), Resolved({row.Picked})[0]);
  View.Selected = picked == before.end() ? -1 : static_cast<int>(picked - before.begin());
  if (row.State != TState::Idle) {
    Click(&TFrontPanel::btnOpenClick);
    ASSERT_EQ(Form1->ComPort1->Active(), row.State != TState::FailedOpen);
  }
  if (row.State == TState::ClosedAgain) {
    Click(&TFrontPanel::btnCloseClick);
  }

  Computer.Ports = Resolved(row.After);
  Form1->RunHandler([this] { Form1->PortsMayHaveChanged(); });
  if (!View.PortListEnabled) {
    // Left as it is while disabled; Close Port enables it and the refresh runs.
    EXPECT_EQ(ListedNames(View), before);
    EXPECT_EQ(View.SelectedPort(), Resolved({row.Picked})[0]);
    Click(&TFrontPanel::btnCloseClick);
  }
  EXPECT_EQ(ListedNames(View), Computer.Ports);
  EXPECT_EQ(View.SelectedPort(), Resolved({row.SelectedAfter})[0]);
  // An unchanged list is not touched: an open drop-down stays open.
  EXPECT_EQ(View.Clears, row.Before == row.After ? 0 : 1);
  EXPECT_TRUE(View.ErrorBoxes.size() == (row.State == TState::FailedOpen ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PortRefresh,
    testing::Values(RefreshRow{"Idle_SelectedStays",
                               TState::Idle,
                               {"ttyUSB0", "ttyUSB2"},
                               "ttyUSB2",
                               {"ttyUSB0", "ttyUSB1", "ttyUSB2"},
                               "ttyUSB2"},
                    RefreshRow{"Idle_SelectedGoesFirstTakesIt",
                               TState::Idle,
                               {"ttyUSB0", "ttyUSB1"},
                               "ttyUSB1",
                               {"ttyUSB0", "ttyUSB2"},
                               "ttyUSB0"},
                    RefreshRow{
                        "Idle_FirstPortAppears", TState::Idle, {}, "", {"ttyUSB0"}, "ttyUSB0"},
                    RefreshRow{"Idle_LastPortGoes", TState::Idle, {"ttyUSB0"}, "ttyUSB0", {}, ""},
                    RefreshRow{"Idle_NothingChanged",
                               TState::Idle,
                               {"ttyUSB0", "ttyUSB1"},
                               "ttyUSB1",
                               {"ttyUSB0", "ttyUSB1"},
                               "ttyUSB1"},
                    RefreshRow{"ClosedAgain_SelectedStays",
                               TState::ClosedAgain,
                               {"counter"},
                               "counter",
                               {"ttyUSB0", "counter"},
                               "counter"},
                    RefreshRow{"Open_WaitsForClose",
                               TState::Open,
                               {"ttyUSB0", "counter"},
                               "counter",
                               {"counter", "ttyUSB1"},
                               "counter"},
                    RefreshRow{"FailedOpen_WaitsForClose",
                               TState::FailedOpen,
                               {"ttyUSB0", "missing"},
                               "missing",
                               {"ttyUSB0"},
                               "ttyUSB0"}),
    [](const testing::TestParamInfo<RefreshRow>& Info) { return Info.param.Name; });

// Where a probe opens the port, an open raises DTR and RTS, which resets many boards: a refresh
// there probes only the ports it has not listed, never one listed before or the one just open.
TEST_F(Panel, ARefreshProbesOnlyPortsNotListedBeforeWhereAProbeOpensThem) {
  for (const bool probeOpens : {false, true}) {
    SCOPED_TRACE(probeOpens ? "probe opens" : "probe opens nothing");
    Machine computer;
    computer.Ports = {Counter.PortName(), "ttyUSB1"};
    computer.ProbeOpens = probeOpens;
    FakeView view;
    TFrontPanel panel(view, computer.Discovery());
    panel.FormCreate();
    EXPECT_EQ(computer.Probed, computer.Ports);
    panel.btnOpenClick();
    ASSERT_TRUE(panel.ComPort1->Active());
    computer.Ports = {Counter.PortName(), "ttyUSB2"};
    computer.Probed.clear();
    panel.PortsMayHaveChanged();
    panel.btnCloseClick();
    EXPECT_EQ(ListedNames(view), computer.Ports);
    EXPECT_EQ(computer.Probed, probeOpens ? std::vector<TByteString>{"ttyUSB2"} : computer.Ports);
  }
}

// A port named with --port is listed first and selected, as typed, without a probe, and stays
// first through refreshes; a port both named and found is listed once, where it was named.
TEST_F(Panel, NamedPortsComeFirstSelectedAndUnprobed) {
  for (const bool probeOpens : {false, true}) {
    SCOPED_TRACE(probeOpens ? "probe opens" : "probe opens nothing");
    Machine computer;
    computer.Ports = {"ttyUSB0", "ttyUSB1"};
    computer.ProbeOpens = probeOpens;
    FakeView view;
    TFrontPanel panel(view, WithNamedPorts(computer.Discovery(), {"rfc2217://shack-pi:2217",
                                                                  "ttyUSB1", "tcp://[::1]:1"}));
    panel.FormCreate();
    const std::vector<TByteString> listed{"rfc2217://shack-pi:2217", "ttyUSB1", "tcp://[::1]:1",
                                          "ttyUSB0"};
    EXPECT_EQ(ListedNames(view), listed);
    EXPECT_EQ(view.SelectedPort(), "rfc2217://shack-pi:2217");
    EXPECT_EQ(computer.Probed, std::vector<TByteString>{"ttyUSB0"});
    computer.Ports = {"ttyUSB2"};
    computer.Probed.clear();
    panel.PortsMayHaveChanged();
    EXPECT_EQ(ListedNames(view), (std::vector<TByteString>{"rfc2217://shack-pi:2217", "ttyUSB1",
                                                           "tcp://[::1]:1", "ttyUSB2"}));
    EXPECT_EQ(view.SelectedPort(), "rfc2217://shack-pi:2217");
    EXPECT_EQ(computer.Probed, std::vector<TByteString>{"ttyUSB2"});
  }
}

TEST_F(Panel, TheOpenPortUnpluggedLightsTheErrorLampOnceAndIsNotListedAfterClose) {
  Machine computer;
  computer.Ports = {Counter.PortName()};
  Form1 = std::make_unique<TFrontPanel>(View, computer.Discovery());
  Form1->FormCreate();
  int errors = 0;
  Form1->ComPort1->SetOnError([this, &errors](TObject* Sender) {
    ++errors;
    Form1->ComPort1Error(Sender);
  });
  Click(&TFrontPanel::btnOpenClick);
  ASSERT_TRUE(Form1->ComPort1->Active());
  Counter.Unplug();
  computer.Ports.clear();
  Form1->RunHandler([this] { Form1->PortsMayHaveChanged(); });
  ASSERT_TRUE(Loop.RunUntil([&] { return errors > 0; }));
  // Whatever else the reader would report of the dead line.
  Loop.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(View.ErrorLamp, kErrorLamp);
  EXPECT_EQ(ListedNames(View), std::vector<TByteString>{Counter.PortName()});
  Click(&TFrontPanel::btnCloseClick);
  EXPECT_TRUE(View.Ports.empty());
  EXPECT_EQ(View.Selected, -1);
  EXPECT_TRUE(View.ErrorBoxes.empty());
}

TEST_F(Panel, WithNoPortOpenFailsOnceInTheErrorBoxAndTheListStaysDisabledUntilClose) {
  Start({});
  EXPECT_EQ(View.Selected, -1);
  Click(&TFrontPanel::btnOpenClick);
  ASSERT_EQ(View.ErrorBoxes.size(), 1u);
  // The message's carriage return is the box's line break; the reason gets its full stop.
  const std::string& text = View.ErrorBoxes[0];
  EXPECT_TRUE(text.starts_with("TCOMPORT : cannot open \n")) << text;
  EXPECT_GT(text.size(), std::string("TCOMPORT : cannot open \n.").size()) << text;
  EXPECT_EQ(text.back(), '.');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_FALSE(View.PortListEnabled);
  Click(&TFrontPanel::btnOpenClick);
  EXPECT_EQ(View.ErrorBoxes.size(), 2u);
  EXPECT_FALSE(View.PortListEnabled);
  Click(&TFrontPanel::btnCloseClick);
  EXPECT_TRUE(View.PortListEnabled);
  EXPECT_EQ(View.ErrorBoxes.size(), 2u);
}

TEST_F(Panel, EachKeyIsAWriteOfItsOwnAndControlKeysOtherThanEnterSendNothing) {
  StartWithCounter();
  Click(&TFrontPanel::btnOpenClick);
  ASSERT_TRUE(Form1->ComPort1->Active());
  // Each key goes out as it is typed, before the next one.
  Type("?");
  EXPECT_EQ(Counter.Receive(1), "?");
  // Backspace, tab, line feed, escape, NUL and 31 are dropped; Enter, 127 and 255 go out.
  Type(std::string("\b\t\n\x1b", 4) + std::string(1, '\0') + "\x1f\r\x7f\xff");
  EXPECT_EQ(Counter.Receive(3), "\r\x7f\xff");
}

TEST_F(Panel, ClickingOpenPortWhileOpenOnlySetsThePort) {
  StartWithCounter();
  Click(&TFrontPanel::btnOpenClick);
  View.Ports.push_back({CounterLine::MissingPortName(), {}});
  View.Selected = 1;
  Click(&TFrontPanel::btnOpenClick);
  EXPECT_TRUE(View.ErrorBoxes.empty());
  EXPECT_EQ(Form1->ComPort1->Port(), CounterLine::MissingPortName());
  Type("7");
  EXPECT_EQ(Counter.Receive(1), "7");
}

TEST_F(Panel, ReadingsReachTheDisplayAndTheErrorLampStaysRedUntilClose) {
  StartWithCounter();
  Click(&TFrontPanel::btnOpenClick);
  Counter.Send("147\r");
  ASSERT_TRUE(CaptionBecomes("147"));
  Form1->ComPort1Error(Form1->ComPort1.get());
  EXPECT_EQ(View.ErrorLamp, kErrorLamp);
  Counter.Send("70\r");
  ASSERT_TRUE(CaptionBecomes("70"));
  EXPECT_EQ(View.ErrorLamp, kErrorLamp);
  Click(&TFrontPanel::btnCloseClick);
  EXPECT_EQ(View.ErrorLamp, kLampOff);
  EXPECT_EQ(View.PortOpenLamp, kLampOff);
  // The display keeps its text after Close Port.
  EXPECT_EQ(View.Caption, "70");
}

TEST_F(Panel, ClosingTheWindowWhileOpenClosesThePortAndTurnsTheLampsGrey) {
  StartWithCounter();
  Click(&TFrontPanel::btnOpenClick);
  Form1->ComPort1Error(Form1->ComPort1.get());
  Form1->FormDestroy();
  EXPECT_EQ(View.PortOpenLamp, kLampOff);
  EXPECT_EQ(View.ErrorLamp, kLampOff);
  // The port is free for the next program.
  TComPort next;
  next.SetPort(Counter.PortName());
  EXPECT_NO_THROW(next.Open());
}

TEST_F(Panel, AReadingsLogThatCannotBeOpenedIsReportedOnceTheWindowRuns) {
  StartWithCounter();
  TempDirectory dir;
  const std::string path = dir / "missing/readings.csv";
  Form1->StartReadingLog(path);
  EXPECT_TRUE(View.ErrorBoxes.empty());
  View.RunLaterCalls();
  ASSERT_EQ(View.ErrorBoxes.size(), 1u);
  EXPECT_TRUE(View.ErrorBoxes[0].starts_with("Cannot open the readings log " + path + "\n"))
      << View.ErrorBoxes[0];
  Click(&TFrontPanel::btnOpenClick);
  Counter.Send("704\r\n");
  EXPECT_TRUE(CaptionBecomes("704"));
  View.RunLaterCalls();
  EXPECT_EQ(View.ErrorBoxes.size(), 1u);
}

// A machine may have dozens of serial nodes, none of them the user's: the box names a few.
TEST_F(Panel, ThePermissionBoxNamesAFewDeniedPortsAndCountsTheRest) {
  const struct {
    int Denied;
    std::string Named;
  } cases[] = {
      {1, "ttyS0"},
      {3, "ttyS0, ttyS1, ttyS2"},
      {4, "ttyS0, ttyS1, ttyS2 and 1 more"},
      {32, "ttyS0, ttyS1, ttyS2 and 29 more"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Denied);
    std::vector<TPortCandidate> candidates;
    for (int port = 0; port < testCase.Denied; ++port) {
      candidates.push_back({"ttyS" + std::to_string(port), {}});
    }
    FakeView view;
    TFrontPanel panel(view, {[candidates] { return candidates; },
                             [] { return TPortProbe([](const TByteString&) { return EACCES; }); },
                             [](int Error) { return Error == EACCES; }});
    panel.FormCreate();
    view.RunLaterCalls();
    ASSERT_EQ(view.PermissionBoxes.size(), 1u);
    const std::string start = "No serial port can be opened: you have no permission to use ";
    EXPECT_EQ(view.PermissionBoxes[0].substr(0, start.size() + testCase.Named.size() + 3),
              start + testCase.Named + ".\n\n");
  }
}

TEST(ErrorBoxText, FullStopAndLineBreaks) {
  const struct {
    std::string Message;
    std::string Text;
  } cases[] = {
      {"TCOMPORT : cannot open COM1\rNo such file or directory",
       "TCOMPORT : cannot open COM1\nNo such file or directory."},
      {"Terminator string cannot be empty!", "Terminator string cannot be empty!"},
      {"ends in a full stop.", "ends in a full stop."},
      {"ends in a bracket)", "ends in a bracket)"},
      {"ends in a slash/", "ends in a slash/."},
      {"ends in a digit 7", "ends in a digit 7."},
      {"a\r\nb", "a\nb."},
      {"a\r", "a\n"},
      // A name that is not UTF-8 comes a character per byte, as the port list shows it.
      {"cannot open tty\xe9\rgone", "cannot open tty\xc3\xa9\ngone."},
      {"cannot open tty\xc3\xbc", "cannot open tty\xc3\xbc."},
      {"", ""},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ErrorBoxText(testCase.Message), testCase.Text) << testCase.Message;
  }
}

}  // namespace
