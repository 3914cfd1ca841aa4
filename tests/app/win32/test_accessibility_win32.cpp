// What a screen reader gets from the Windows window through Microsoft Active Accessibility, asked
// as a screen reader asks it (AccessibleObjectFromWindow, AccessibleChildren) and heard as it
// hears it (a win event hook): the reading, each lamp's name and state, the buttons, the port list
// and its entries' devices, before and after Open Port, a reading, a line error and Close Port.
#include <windows.h>

#include <oleacc.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FakeSerialDevice.h"
#include "WindowFixture.h"

namespace {

// One object's facts as a screen reader reads them.
struct TRead {
  long Role = 0;
  std::wstring Name;
  std::wstring Value;
  std::wstring Description;
  long State = 0;
  bool operator==(const TRead&) const = default;
};

void PrintTo(const TRead& Read, std::ostream* Out) {
  const auto utf8 = [](const std::wstring& Text) { return std::string(Text.begin(), Text.end()); };
  *Out << "role " << Read.Role << ", name \"" << utf8(Read.Name) << "\", value \""
       << utf8(Read.Value) << "\", description \"" << utf8(Read.Description) << "\", state 0x"
       << std::hex << Read.State << std::dec;
}

std::wstring Taken(BSTR Text) {
  std::wstring text = Text != nullptr ? Text : L"";
  SysFreeString(Text);
  return text;
}

TRead ReadOf(IAccessible& Object, long Child = CHILDID_SELF) {
  VARIANT child{};
  child.vt = VT_I4;
  child.lVal = Child;
  TRead read;
  VARIANT role{};
  VARIANT state{};
  BSTR text = nullptr;
  if (Object.get_accRole(child, &role) == S_OK && role.vt == VT_I4) {
    read.Role = role.lVal;
  }
  if (Object.get_accState(child, &state) == S_OK && state.vt == VT_I4) {
    read.State = state.lVal;
  }
  Object.get_accName(child, &text);
  read.Name = Taken(std::exchange(text, nullptr));
  Object.get_accValue(child, &text);
  read.Value = Taken(std::exchange(text, nullptr));
  Object.get_accDescription(child, &text);
  read.Description = Taken(text);
  return read;
}

struct TReleaser {
  void operator()(IUnknown* Object) const { Object->Release(); }
};
using TObject = std::unique_ptr<IAccessible, TReleaser>;

TObject ObjectOf(HWND Control) {
  IAccessible* object = nullptr;
  EXPECT_EQ(AccessibleObjectFromWindow(Control, static_cast<DWORD>(OBJID_CLIENT),
                                       __uuidof(IAccessible), reinterpret_cast<void**>(&object)),
            S_OK);
  return TObject(object);
}

TRead ReadOf(HWND Control) {
  const TObject object = ObjectOf(Control);
  return object ? ReadOf(*object) : TRead{};
}

// An event a screen reader hears, with the name its object had when it came.
struct THeard {
  DWORD Event;
  HWND Control;
  std::wstring Name;
  bool operator==(const THeard&) const = default;
};

void PrintTo(const THeard& Heard, std::ostream* Out) {
  *Out << "event 0x" << std::hex << Heard.Event << std::dec << " \""
       << std::string(Heard.Name.begin(), Heard.Name.end()) << "\"";
}

// The object-change events of this process's controls, as a screen reader's hook gets them.
class TEventsHeard {
 public:
  TEventsHeard()
      : FHook(SetWinEventHook(EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, Heard,
                              GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT)) {
    EXPECT_NE(FHook, nullptr);
  }
  ~TEventsHeard() {
    UnhookWinEvent(FHook);
    All().clear();
  }
  // What was heard of Control since the last call, oldest first.
  std::vector<THeard> Take(HWND Control) {
    std::vector<THeard> taken;
    std::erase_if(All(), [&](const THeard& Heard) {
      if (Heard.Control != Control) {
        return false;
      }
      taken.push_back(Heard);
      return true;
    });
    return taken;
  }

 private:
  static std::vector<THeard>& All() {
    static std::vector<THeard> heard;
    return heard;
  }
  static void CALLBACK Heard(HWINEVENTHOOK, DWORD Event, HWND Control, LONG Object, LONG Child,
                             DWORD, DWORD) {
    if (Object == OBJID_CLIENT && Child == CHILDID_SELF) {
      All().push_back({Event, Control, ReadOf(Control).Name});
    }
  }

  HWINEVENTHOOK FHook;
};

class Accessibility : public Window {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Start({"COM5"}, FakeDeviceFactory(Script));
  }
  void TearDown() override {
    Form.reset();
    CoUninitialize();
  }
  // Bytes that come from the counter in one chunk, once the display shows Shown.
  void Receive(const std::string& Bytes, const std::wstring& Shown) {
    Script->Push({CommEvent::RxChar, Bytes, 0, 0});
    ASSERT_TRUE(PumpUntil([&] { return Script->Idle() && Text(Form->lblDisplay) == Shown; }));
  }
  // What each control reads as now.
  void ExpectRead(const std::vector<std::pair<HWND, TRead>>& Controls) {
    for (const auto& [control, read] : Controls) {
      SCOPED_TRACE(testing::Message() << "control " << GetDlgCtrlID(control) << " \""
                                      << std::string(read.Name.begin(), read.Name.end()) << "\"");
      EXPECT_EQ(ReadOf(control), read);
    }
  }
  // Presses a speed button as a screen reader does, by its object's default action.
  void Press(HWND Button) {
    const TObject object = ObjectOf(Button);
    ASSERT_TRUE(object);
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR action = nullptr;
    EXPECT_EQ(object->get_accDefaultAction(self, &action), S_OK);
    EXPECT_EQ(Taken(action), L"Press");
    EXPECT_EQ(object->accDoDefaultAction(self), S_OK);
    Settle();
  }

  std::shared_ptr<FakeDeviceScript> Script = std::make_shared<FakeDeviceScript>();
};

constexpr long kReadOnly = STATE_SYSTEM_READONLY;
constexpr long kLit = STATE_SYSTEM_READONLY | STATE_SYSTEM_CHECKED;
constexpr long kRed = kLit | STATE_SYSTEM_ALERT_HIGH;
constexpr long kList = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_HASPOPUP | STATE_SYSTEM_COLLAPSED;
const std::wstring kOpenDescription = L"On while the port is open";
const std::wstring kErrorDescription = L"On after a line error, until Close Port";

TEST_F(Accessibility, EachControlReadsItsRoleNameValueAndStateThroughOpenReadingErrorAndClose) {
  const auto display = [](const std::wstring& Reading) {
    return TRead{ROLE_SYSTEM_STATICTEXT, Reading, Reading, L"Counter reading", kReadOnly};
  };
  const auto lamp = [](const std::wstring& Name, bool On, long State,
                       const std::wstring& Description) {
    return TRead{ROLE_SYSTEM_INDICATOR, Name, On ? L"on" : L"off", Description, State};
  };
  const TRead openPort{ROLE_SYSTEM_PUSHBUTTON, L"Open Port", L"", L"", 0};
  const TRead closePort{ROLE_SYSTEM_PUSHBUTTON, L"Close Port", L"", L"", 0};
  ExpectRead({{Form->lblDisplay, display(L"No Data")},
              {Form->shPortOpen, lamp(L"Port Open", false, kReadOnly, kOpenDescription)},
              {Form->shError, lamp(L"Error", false, kReadOnly, kErrorDescription)},
              {Form->SpeedButton1, openPort},
              {Form->SpeedButton2, closePort},
              {Form->cbPorts,
               {ROLE_SYSTEM_COMBOBOX, L"Port", L"COM5", L"", kList | STATE_SYSTEM_FOCUSED}}});

  Press(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  ExpectRead({{Form->lblDisplay, display(L"No Data")},
              {Form->shPortOpen, lamp(L"Port Open", true, kLit, kOpenDescription)},
              {Form->shError, lamp(L"Error", false, kReadOnly, kErrorDescription)},
              {Form->cbPorts,
               {ROLE_SYSTEM_COMBOBOX, L"Port", L"COM5", L"", kList | STATE_SYSTEM_UNAVAILABLE}}});

  Receive("7030010\r\n", L"7030010");
  ASSERT_TRUE(PumpUntil([this] { return ReadOf(Form->lblDisplay).Name == L"7030010"; }));
  ExpectRead({{Form->lblDisplay, display(L"7030010")}});

  Script->Push({CommEvent::Err, "", 0, LineError::Frame});
  ASSERT_TRUE(PumpUntil([this] { return Form->LampColour(TLamp::Error) == kErrorLamp; }));
  ExpectRead({{Form->shPortOpen, lamp(L"Port Open", true, kLit, kOpenDescription)},
              {Form->shError, lamp(L"Error", true, kRed, kErrorDescription)}});

  Press(Form->SpeedButton2);
  ASSERT_FALSE(Form->Panel.ComPort1->Active());
  ExpectRead({{Form->lblDisplay, display(L"7030010")},
              {Form->shPortOpen, lamp(L"Port Open", false, kReadOnly, kOpenDescription)},
              {Form->shError, lamp(L"Error", false, kReadOnly, kErrorDescription)},
              {Form->cbPorts, {ROLE_SYSTEM_COMBOBOX, L"Port", L"COM5", L"", kList}}});
}

// The display is heard once for each chunk at most, with the reading the chunk left, though its
// caption changes with every byte; the lamps are heard as they change, not when set again.
TEST_F(Accessibility, ChangesAreHeardOncePerChunkWithTheirObject) {
  TEventsHeard heard;
  Click(Form->SpeedButton1);
  ASSERT_TRUE(Form->Panel.ComPort1->Active());
  EXPECT_EQ(heard.Take(Form->shPortOpen),
            (std::vector<THeard>{{EVENT_OBJECT_STATECHANGE, Form->shPortOpen, L"Port Open"},
                                 {EVENT_OBJECT_VALUECHANGE, Form->shPortOpen, L"Port Open"}}));
  EXPECT_TRUE(heard.Take(Form->shError).empty());

  Receive("7030010\r\n", L"7030010");
  ASSERT_TRUE(PumpUntil([this] { return ReadOf(Form->lblDisplay).Name == L"7030010"; }));
  EXPECT_EQ(heard.Take(Form->lblDisplay),
            (std::vector<THeard>{{EVENT_OBJECT_NAMECHANGE, Form->lblDisplay, L"7030010"},
                                 {EVENT_OBJECT_VALUECHANGE, Form->lblDisplay, L"7030010"}}));

  // Readings one after the other: each heard is a whole one, the last of them among them.
  for (const char* reading : {"7030020\r\n", "7030030\r\n", "7030040\r\n"}) {
    Receive(reading, std::wstring(reading, reading + 7));
  }
  ASSERT_TRUE(PumpUntil([this] { return ReadOf(Form->lblDisplay).Name == L"7030040"; }));
  const std::vector<THeard> readings = heard.Take(Form->lblDisplay);
  ASSERT_FALSE(readings.empty());
  EXPECT_LE(readings.size(), 6u);
  for (const THeard& reading : readings) {
    EXPECT_TRUE(reading.Name == L"7030020" || reading.Name == L"7030030" ||
                reading.Name == L"7030040")
        << testing::PrintToString(reading);
  }
  EXPECT_EQ(readings.back().Name, L"7030040");
  // A chunk that leaves the display as it was is not heard.
  Receive("\n", L"7030040");
  Settle();
  EXPECT_TRUE(heard.Take(Form->lblDisplay).empty());

  Script->Push({CommEvent::Err, "", 0, LineError::Frame});
  ASSERT_TRUE(PumpUntil([this] { return Form->LampColour(TLamp::Error) == kErrorLamp; }));
  Script->Push({CommEvent::Err, "", 0, LineError::Frame});
  ASSERT_TRUE(PumpUntil([this] { return Script->Idle(); }));
  Settle();
  EXPECT_EQ(heard.Take(Form->shError),
            (std::vector<THeard>{{EVENT_OBJECT_STATECHANGE, Form->shError, L"Error"},
                                 {EVENT_OBJECT_VALUECHANGE, Form->shError, L"Error"}}));

  Click(Form->SpeedButton2);
  EXPECT_EQ(heard.Take(Form->shPortOpen).size(), 2u);
  EXPECT_EQ(heard.Take(Form->shError).size(), 2u);
}

// The dropped list's entries: each port's name, and the device the system tells of as its
// description; the selected one is selected.
TEST_F(Accessibility, ThePortListsEntriesCarryTheirDevicesAsDescription) {
  Form = std::make_unique<TForm1>(TPortDiscovery{
      [] {
        return std::vector<TPortCandidate>{{"COM2", "USB Serial Port (COM2)"},
                                           {"COM3", ""},
                                           {"\\\\.\\COM10", "Prolific <b>USB</b> & Serial"}};
      },
      [] { return TPortProbe([](const TByteString&) { return 0; }); }});
  Form->Show(SW_SHOWNORMAL);
  Settle();
  EXPECT_EQ(ReadOf(Form->cbPorts).Description, L"USB Serial Port (COM2)");
  SendMessageW(Form->cbPorts, CB_SHOWDROPDOWN, TRUE, 0);
  Settle();
  const TObject list = ObjectOf(Form->PortDropList());
  ASSERT_TRUE(list);
  EXPECT_EQ(ReadOf(*list).Role, ROLE_SYSTEM_LIST);
  long count = 0;
  ASSERT_EQ(list->get_accChildCount(&count), S_OK);
  ASSERT_EQ(count, 3);
  std::vector<VARIANT> children(3);
  long got = 0;
  ASSERT_EQ(AccessibleChildren(list.get(), 0, count, children.data(), &got), S_OK);
  ASSERT_EQ(got, 3);
  const long selectable = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
  const TRead entries[] = {
      {ROLE_SYSTEM_LISTITEM, L"COM2", L"", L"USB Serial Port (COM2)",
       selectable | STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED},
      {ROLE_SYSTEM_LISTITEM, L"COM3", L"", L"", selectable},
      // The device's own text, as plain text.
      {ROLE_SYSTEM_LISTITEM, L"\\\\.\\COM10", L"", L"Prolific <b>USB</b> & Serial", selectable},
  };
  for (long entry = 0; entry < 3; ++entry) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(children[static_cast<size_t>(entry)].vt, VT_I4);
    EXPECT_EQ(children[static_cast<size_t>(entry)].lVal, entry + 1);
    EXPECT_EQ(ReadOf(*list, entry + 1), entries[entry]);
    // Where it is drawn in the dropped list.
    long left, top, width, height;
    VARIANT child{};
    child.vt = VT_I4;
    child.lVal = entry + 1;
    ASSERT_EQ(list->accLocation(&left, &top, &width, &height, child), S_OK);
    RECT item;
    SendMessageW(Form->PortDropList(), LB_GETITEMRECT, static_cast<WPARAM>(entry),
                 reinterpret_cast<LPARAM>(&item));
    MapWindowPoints(Form->PortDropList(), nullptr, reinterpret_cast<POINT*>(&item), 2);
    EXPECT_EQ(left, item.left);
    EXPECT_EQ(top, item.top);
    EXPECT_EQ(width, item.right - item.left);
    EXPECT_EQ(height, item.bottom - item.top);
  }
  // Another selection moves the selected state, and the list's description with it.
  SendMessageW(Form->PortDropList(), LB_SETCURSEL, 2, 0);
  EXPECT_EQ(ReadOf(*list, 3).State, selectable | STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED);
  EXPECT_EQ(ReadOf(*list, 1).State, selectable);
  SendMessageW(Form->cbPorts, CB_SHOWDROPDOWN, FALSE, 0);
  SendMessageW(Form->cbPorts, CB_SETCURSEL, 2, 0);
  EXPECT_EQ(ReadOf(Form->cbPorts).Description, L"Prolific <b>USB</b> & Serial");
  EXPECT_EQ(ReadOf(Form->cbPorts).Value, L"\\\\.\\COM10");
}

// A screen reader that still holds an object once its window is gone is told so, and nothing
// of the window is touched.
TEST_F(Accessibility, AnObjectOutlivingItsWindowSaysItIsDisconnected) {
  const TObject display = ObjectOf(Form->lblDisplay);
  ASSERT_TRUE(display);
  Form.reset();
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  EXPECT_EQ(display->get_accName(self, &name), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(name, nullptr);
}

}  // namespace
