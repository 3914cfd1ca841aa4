// The real window on the offscreen platform, a pty pair standing in for the counter's port.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "Application.h"
#include "Glyphs.h"
#include "ReadingDisplay.h"
#include "WindowFixture.h"

namespace {

const QColor kGrey(128, 128, 128);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kSkyBlue(166, 202, 240);
const QColor kWhite(255, 255, 255);

// Candidates tried in order, each with the result of its open: 0 opens the named device for
// real, any other value is the error of a scripted device that fails to open.
TPortDiscovery CandidatesOpening(std::vector<std::pair<TByteString, int>> Candidates) {
  std::vector<TPortCandidate> ports;
  for (const auto& candidate : Candidates) {
    ports.push_back({candidate.first, {}});
  }
  return {[ports] { return ports; },
          [Candidates] {
            return TPortProbe([Candidates, probe = PlatformProbe(),
                               tried = size_t{0}](const TByteString& Name) mutable {
              const int error = Candidates.at(tried++).second;
              return error == 0 ? probe(Name) : error;
            });
          },
          PlatformPortDiscovery().LacksPermission};
}

class Window : public WindowFixture {
 protected:
  void Type(Qt::Key Key, const QString& Text = {},
            Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    if (Text.isEmpty()) {
      QTest::keyClick(Form1->windowHandle(), Key, Modifiers);
    } else {
      QTest::sendKeyEvent(QTest::Click, Form1->windowHandle(), Key, Text, Modifiers);
    }
  }
  void Open() {
    Click(Form1->SpeedButton1);
    ASSERT_TRUE(Form1->Panel.ComPort1->Active());
  }
  // Clicks Control and returns the error box that the click brings up, closing it.
  std::optional<MessageBox> ErrorBoxAfterClicking(QWidget* Control) {
    MessageBoxes boxes;
    Click(Control);
    if (boxes.Seen.empty()) {
      return std::nullopt;
    }
    EXPECT_EQ(boxes.Seen.size(), 1u);
    return boxes.Seen.front();
  }
};

struct ControlRow {
  const char* Name;
  const char* Kind;
  const char* Parent;
  QRect Geometry;
  const char* Caption;
};

const ControlRow kControls[] = {
    {"SpeedButton1", "QPushButton", "Form1", {347, 129, 103, 27}, "Open Port"},
    {"SpeedButton2", "QPushButton", "Form1", {347, 167, 104, 26}, "Close Port"},
    {"lblDisplay", "QLabel", "Form1", {16, 16, 281, 49}, "No Data"},
    {"GroupBox1", "QGroupBox", "Form1", {344, 8, 105, 81}, "Status"},
    {"shPortOpen", "TShape", "GroupBox1", {8, 23, 14, 14}, nullptr},
    {"shError", "TShape", "GroupBox1", {8, 52, 14, 21}, nullptr},
    {"StaticText6", "QLabel", "GroupBox1", {27, 24, 52, 17}, "Port Open"},
    {"StaticText11", "QLabel", "GroupBox1", {30, 58, 26, 17}, "Error"},
    {"cbPorts", "QComboBox", "Form1", {344, 97, 104, 21}, nullptr},
    {"GroupBox2", "QGroupBox", "Form1", {16, 88, 281, 105}, "Programming the counter"},
    {"StaticText1",
     "QLabel",
     "GroupBox2",
     {32, 16, 191, 17},
     "Ground program pin and type text code."},
    {"StaticText2",
     "QLabel",
     "GroupBox2",
     {32, 64, 227, 17},
     "D0P090010  D4M004550  D2R090000 + Enter"},
    {"StaticText3",
     "QLabel",
     "GroupBox2",
     {32, 80, 231, 17},
     "SA for fast CW, Sd for 12 WPM, Sz for slow CW"},
    {"StaticText4", "QLabel", "GroupBox2", {32, 32, 52, 17}, "Examples:"},
    {"StaticText5", "QLabel", "GroupBox2", {32, 48, 88, 17}, "? for current code"},
    {"StaticText7",
     "QLabel",
     "Form1",
     {16, 208, 290, 17},
     "Thanks to Varnholt for his RS232 routines (they work!)"},
};

QString CaptionOf(QWidget* Control) {
  if (auto* label = qobject_cast<QLabel*>(Control)) {
    return label->text();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(Control)) {
    return button->text();
  }
  if (auto* box = qobject_cast<QGroupBox*>(Control)) {
    return box->title();
  }
  return {};
}

TEST_F(Window, ControlsAsStored) {
  Start({});
  EXPECT_EQ(Form1->objectName(), "Form1");
  EXPECT_EQ(Form1->windowTitle(), "QRP Frequency counter with one 7 segments led display (V1.0)");
  EXPECT_EQ(Form1->size(), QSize(457, 230));
  EXPECT_EQ(Form1->minimumSize(), QSize(457, 230));
  EXPECT_EQ(Form1->maximumSize(), QSize(457, 230));
  const Qt::WindowFlags flags = Form1->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(Form1->frameGeometry().center(), Form1->screen()->geometry().center());
  EXPECT_EQ(Form1->palette().color(QPalette::Window), kSkyBlue);
  EXPECT_EQ(Form1->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  EXPECT_EQ(Form1->font().families().value(0), "MS Sans Serif");
  EXPECT_EQ(Form1->font().pixelSize(), 11);
  EXPECT_FALSE(Form1->font().bold());

  std::vector<QString> creationOrder;
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.Name);
    auto* control = Form1->findChild<QWidget*>(row.Name);
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->metaObject()->className(), row.Kind);
    EXPECT_EQ(control->parentWidget()->objectName(), row.Parent);
    if (row.Caption != nullptr) {
      EXPECT_EQ(CaptionOf(control), row.Caption);
    }
    auto* label = qobject_cast<QLabel*>(control);
    if (label != nullptr && control != Form1->lblDisplay) {
      // A static text may grow where the font in use is wider, so its caption is never cut.
      EXPECT_EQ(control->pos(), row.Geometry.topLeft());
      EXPECT_EQ(control->height(), row.Geometry.height());
      EXPECT_GE(control->width(), row.Geometry.width());
      EXPECT_GE(control->width(), label->fontMetrics().horizontalAdvance(label->text()));
      EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
    } else {
      EXPECT_EQ(control->geometry(), row.Geometry);
    }
    if (control->parentWidget() == Form1.get()) {
      creationOrder.push_back(row.Name);
    }
  }
  // The controls shown; the port list's caption for screen readers is never shown.
  std::vector<QString> children;
  for (QWidget* child : Form1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisibleTo(Form1.get())) {
      children.push_back(child->objectName());
    }
  }
  EXPECT_EQ(children, creationOrder);

  EXPECT_EQ(Form1->SpeedButton1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Form1->SpeedButton2->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Form1->lblDisplay->alignment(), Qt::AlignCenter);
  EXPECT_EQ(Form1->lblDisplay->textFormat(), Qt::PlainText);
  EXPECT_TRUE(Form1->lblDisplay->autoFillBackground());
  EXPECT_EQ(Form1->lblDisplay->palette().color(QPalette::Window), kWhite);
  EXPECT_EQ(Form1->lblDisplay->font().pixelSize(), 32);
  EXPECT_TRUE(Form1->lblDisplay->font().bold());
  EXPECT_EQ(Form1->lblDisplay->font().families().value(0), "MS Sans Serif");
  for (QGroupBox* box : {Form1->GroupBox1, Form1->GroupBox2}) {
    EXPECT_TRUE(box->autoFillBackground());
    EXPECT_EQ(box->palette().color(QPalette::Window), kSkyBlue);
  }
  EXPECT_FALSE(Form1->cbPorts->isEditable());
  EXPECT_FALSE(Form1->SpeedButton1->icon().isNull());
  EXPECT_FALSE(Form1->SpeedButton2->icon().isNull());
}

TEST_F(Window, IconIsTheInstalledIcon) {
  Start({});
  // The package's icon: a sky-blue case, a dark display, a yellow lamp, clear around it.
  const QImage icon = Form1->windowIcon().pixmap(64).toImage();
  ASSERT_EQ(icon.size(), QSize(64, 64));
  EXPECT_EQ(icon.pixelColor(1, 1).alpha(), 0);
  EXPECT_EQ(icon.pixelColor(8, 30), QColor(0xa6, 0xca, 0xf0));
  EXPECT_EQ(icon.pixelColor(26, 16), QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(icon.pixelColor(50, 22), QColor(0xff, 0xff, 0x00));
  // The application's, so the boxes carry it too.
  EXPECT_EQ(QApplication::windowIcon().cacheKey(), Form1->windowIcon().cacheKey());
}

TEST_F(Window, TabOrder) {
  Start({});
  const QStringList expected = {"GroupBox1",   "StaticText6", "StaticText11", "cbPorts",
                                "GroupBox2",   "StaticText1", "StaticText2",  "StaticText3",
                                "StaticText4", "StaticText5", "StaticText7"};
  QStringList chain;
  for (QWidget* widget = Form1->nextInFocusChain(); widget != Form1.get();
       widget = widget->nextInFocusChain()) {
    if (expected.contains(widget->objectName())) {
      chain << widget->objectName();
    }
  }
  EXPECT_EQ(chain, expected);
  // The port list is the only control that takes the focus.
  for (QWidget* widget : Form1->findChildren<QWidget*>()) {
    if (widget->window() == Form1.get() && widget != Form1->cbPorts) {
      EXPECT_FALSE(widget->focusPolicy() & Qt::TabFocus) << widget->objectName().toStdString();
    }
  }
}

TEST_F(Window, StartUpState) {
  PtyPair second;
  Start({Counter.SlavePath(), second.SlavePath()});
  ASSERT_EQ(Form1->cbPorts->count(), 2);
  EXPECT_EQ(Form1->cbPorts->itemText(0).toStdString(), Counter.SlavePath());
  EXPECT_EQ(Form1->cbPorts->itemText(1).toStdString(), second.SlavePath());
  EXPECT_EQ(Form1->cbPorts->currentIndex(), 0);
  EXPECT_TRUE(Form1->cbPorts->isEnabled());
  EXPECT_TRUE(Form1->cbPorts->hasFocus());
  EXPECT_EQ(Form1->cbPorts->view()->sizeHintForRow(0), 13);
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kGrey);
  EXPECT_EQ(Form1->shError->FillColor(), kGrey);
  EXPECT_EQ(Form1->lblDisplay->text(), "No Data");

  TComPort& port = *Form1->Panel.ComPort1;
  EXPECT_FALSE(port.Active());
  EXPECT_EQ(port.Port(), "COM1");
  EXPECT_EQ(port.Baud(), 9600u);
  EXPECT_EQ(port.DataBits(), 8);
  EXPECT_EQ(port.Parity(), ptNONE);
  EXPECT_EQ(port.StopBits(), sbONE);
  EXPECT_EQ(port.WinQSizeIn(), 8192u);
  EXPECT_EQ(port.WinQSizeOut(), 8192u);
  EXPECT_EQ(port.ReceiveMode(), rmRAW);
  EXPECT_EQ(port.Terminator(), "#13#10");
  EXPECT_TRUE(port.OnPortOpen());
  EXPECT_TRUE(port.OnPortClose());
  EXPECT_TRUE(port.ReceiveCallBack());
  EXPECT_TRUE(port.OnError());
  EXPECT_FALSE(port.OnCTSChanged());
  EXPECT_FALSE(port.OnDSRChanged());
  EXPECT_FALSE(port.OnRingChanged());
  EXPECT_FALSE(port.OnRLSDChanged());

  // Keys go to the port list while it has the focus.
  Type(Qt::Key_Down);
  EXPECT_EQ(Form1->cbPorts->currentIndex(), 1);
}

// The text a tooltip shows: Qt renders one that looks like markup as rich text.
std::string ShownToolTip(const QVariant& ToolTip) {
  const QString text = ToolTip.toString();
  return (Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text)
      .toStdString();
}

TEST_F(Window, PortListTellsAdaptersApart) {
  PtyPair second;
  const std::string adapter = "FT232R USB UART — FTDI — A50285BI";
  const std::vector<TPortCandidate> candidates = {{Counter.SlavePath(), adapter},
                                                  {second.SlavePath(), ""}};
  Form1 = std::make_unique<TForm1>(TPortDiscovery{[&] { return candidates; }, PlatformProbe});
  ASSERT_EQ(Form1->cbPorts->count(), 2);
  // The item's text stays the port's name; what the system told is its tooltip and its
  // description for screen readers.
  EXPECT_EQ(Form1->cbPorts->itemText(0).toStdString(), Counter.SlavePath());
  EXPECT_EQ(ShownToolTip(Form1->cbPorts->itemData(0, Qt::ToolTipRole)), adapter);
  EXPECT_EQ(Form1->cbPorts->itemData(0, Qt::AccessibleDescriptionRole).toString().toStdString(),
            adapter);
  EXPECT_FALSE(Form1->cbPorts->itemData(1, Qt::ToolTipRole).isValid());
  EXPECT_FALSE(Form1->cbPorts->itemData(1, Qt::AccessibleDescriptionRole).isValid());
  // As a screen reader reads the open list.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Form1->cbPorts->view());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->childCount(), 2);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name).toStdString(), Counter.SlavePath());
  EXPECT_EQ(list->child(0)->text(QAccessible::Description).toStdString(), adapter);
  EXPECT_EQ(list->child(1)->text(QAccessible::Description).toStdString(), "");
}

// A long name, such as a counter at a remote station's, shows whole in the dropped list, which
// is wider than the closed list then, and narrow again once only short names are left.
TEST_F(Window, TheDroppedListShowsEachNameWhole) {
  std::vector<TPortCandidate> candidates = {{"rfc2217://shack-pi.example.net:2217", ""},
                                            {Counter.SlavePath(), ""}};
  Form1 = std::make_unique<TForm1>(TPortDiscovery{
      [&] { return candidates; }, [] { return TPortProbe([](const TByteString&) { return 0; }); }});
  Form1->show();
  QAbstractItemView* list = Form1->cbPorts->view();
  const auto eachNameFits = [&] {
    Form1->cbPorts->showPopup();
    bool fits = true;
    for (int item = 0; item < Form1->cbPorts->count(); ++item) {
      const QString name = Form1->cbPorts->itemText(item);
      const QRect shown = list->visualRect(list->model()->index(item, 0));
      fits = fits && shown.width() >= list->fontMetrics().horizontalAdvance(name) &&
             list->viewport()->rect().contains(shown);
    }
    Form1->cbPorts->hidePopup();
    return fits;
  };
  EXPECT_TRUE(eachNameFits());
  Form1->cbPorts->showPopup();
  EXPECT_GT(list->window()->width(), Form1->cbPorts->width());
  Form1->cbPorts->hidePopup();
  candidates.erase(candidates.begin());
  Form1->Panel.PortsMayHaveChanged();
  ASSERT_EQ(Form1->cbPorts->count(), 1);
  EXPECT_TRUE(eachNameFits());
  Form1->cbPorts->showPopup();
  EXPECT_EQ(list->window()->width(), Form1->cbPorts->width());
  Form1->cbPorts->hidePopup();
}

// What a device tells of itself is anybody's text: a tooltip and a screen reader show it as it
// is, never as markup.
TEST_F(Window, DeviceStringsAreShownAsPlainText) {
  const std::string hostile[] = {
      "<b>FT232R</b> USB UART",
      "<img src=\"file:///etc/hostname\">",
      "<a href=\"https://example.com/\">Update the driver</a>",
      "<qt>rich</qt>",
      "<table><tr><td>FTDI</td></tr></table>",
      "Tom &amp; Jerry &lt;3",
      "5 < 6 > 4 & done",
  };
  std::vector<TPortCandidate> candidates;
  for (const std::string& description : hostile) {
    candidates.push_back({Counter.SlavePath(), description});
  }
  Form1 = std::make_unique<TForm1>(TPortDiscovery{[&] { return candidates; }, PlatformProbe});
  ASSERT_EQ(Form1->cbPorts->count(), static_cast<int>(std::size(hostile)));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Form1->cbPorts->view());
  ASSERT_NE(list, nullptr);
  for (int item = 0; item < Form1->cbPorts->count(); ++item) {
    const std::string& description = hostile[item];
    EXPECT_EQ(ShownToolTip(Form1->cbPorts->itemData(item, Qt::ToolTipRole)), description);
    EXPECT_EQ(list->child(item)->text(QAccessible::Description).toStdString(), description);
  }
}

TEST_F(Window, NoPortListed) {
  Start({"/nonexistent/ttyUSB0"});
  EXPECT_EQ(Form1->cbPorts->count(), 0);
  EXPECT_EQ(Form1->cbPorts->currentIndex(), -1);
}

// How many pixels of the list's field, as the list paints itself, are grey (Grey), or black.
int FieldPixels(QComboBox* List, bool Grey) {
  QStyleOptionComboBox option;
  option.initFrom(List);
  const QRect field = List->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, List);
  const QImage image = List->grab().toImage();
  int count = 0;
  for (int y = field.top(); y <= field.bottom(); ++y) {
    for (int x = field.left(); x <= field.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const bool neutral = pixel.red() == pixel.green() && pixel.green() == pixel.blue();
      count += neutral && (Grey ? pixel.red() >= 100 && pixel.red() <= 180 : pixel.red() < 60);
    }
  }
  return count;
}

// With no port the list shows why in its place, greyed and as no entry, and its tooltip says
// what to do; a port that comes takes the place, one that goes gives it back.
TEST_F(Window, AnEmptyPortListShowsAGreyHintAndTellsWhatToDo) {
  std::vector<TByteString> ports;
  StartWith(PortsIn(ports));
  QComboBox* list = Form1->cbPorts;
  const auto hintShown = [&] {
    return list->count() == 0 && list->currentIndex() == -1 && list->currentText().isEmpty() &&
           list->placeholderText() == "No serial port found" && FieldPixels(list, true) > 20 &&
           FieldPixels(list, false) == 0 &&
           list->toolTip().startsWith("Plug in the counter or its USB serial adapter") &&
           list->toolTip().contains("Refresh ports") &&
           list->toolTip().contains("sudo adduser $USER dialout");
  };
  EXPECT_TRUE(hintShown()) << list->toolTip().toStdString();

  ports = {Counter.SlavePath()};
  Form1->Panel.PortsMayHaveChanged();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(list->currentText().toStdString(), Counter.SlavePath());
  EXPECT_EQ(FieldPixels(list, true), 0);
  EXPECT_EQ(list->toolTip(), "");

  ports.clear();
  Form1->Panel.PortsMayHaveChanged();
  EXPECT_TRUE(hintShown());
  // The hint is no entry: Open Port opens no port, as with any empty list.
  const std::optional<MessageBox> box = ErrorBoxAfterClicking(Form1->SpeedButton1);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->Text.toStdString(),
            "TCOMPORT : cannot open \n" + SystemErrorMessage(ENOENT) + ".");
  EXPECT_EQ(Form1->Panel.ComPort1->Port(), "");
}

TEST_F(Window, PermissionBoxWhenOnlyDeniedPortsWereFound) {
  const QString advice = QStringLiteral(
      ".\n\nSerial ports belong to the group \"dialout\". To join it, run\n\n"
      "    sudo adduser $USER dialout\n\n"
      "then log out and in again, and start the panel anew.");
  const struct {
    const char* Title;
    std::vector<std::pair<TByteString, int>> Candidates;
    // Empty: no box.
    QString Named;
  } cases[] = {
      {"all denied",
       {{"/nonexistent/ttyS0", EACCES}, {"/nonexistent/ttyUSB0", EPERM}},
       "/nonexistent/ttyS0, /nonexistent/ttyUSB0"},
      {"denied and absent or busy",
       {{"/nonexistent/ttyS0", ENOENT},
        {"/nonexistent/ttyS1", EBUSY},
        {"/nonexistent/ttyUSB0", EACCES}},
       "/nonexistent/ttyUSB0"},
      {"a port is listed", {{"/nonexistent/ttyS0", EACCES}, {Counter.SlavePath(), 0}}, ""},
      {"none denied", {{"/nonexistent/ttyS0", ENOENT}, {"/nonexistent/ttyUSB0", EBUSY}}, ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Title);
    const std::vector<MessageBox> seen = [&] {
      MessageBoxes boxes;
      StartWith(CandidatesOpening(testCase.Candidates));
      return boxes.Seen;
    }();
    if (testCase.Named.isEmpty()) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    const MessageBox& box = seen.front();
    EXPECT_EQ(box.Title, "window_tests");
    EXPECT_EQ(box.Text, "No serial port can be opened: you have no permission to use " +
                            testCase.Named + advice);
    EXPECT_EQ(box.Icon, QMessageBox::Information);
    EXPECT_EQ(box.Buttons, QMessageBox::Ok);
    EXPECT_EQ(box.Format, Qt::PlainText);
    // Past the box the window is as with any empty list: Open Port fails as ever.
    EXPECT_EQ(Form1->cbPorts->count(), 0);
    const std::optional<MessageBox> error = ErrorBoxAfterClicking(Form1->SpeedButton1);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Text.toStdString(),
              "TCOMPORT : cannot open \n" + SystemErrorMessage(ENOENT) + ".");
  }
}

TEST_F(Window, OpenAndCloseDriveTheLampsAndTheFocus) {
  StartWithCounter();
  Open();
  EXPECT_EQ(Form1->Panel.ComPort1->Port(), Counter.SlavePath());
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kYellow);
  EXPECT_EQ(Form1->shError->FillColor(), kGrey);
  EXPECT_FALSE(Form1->cbPorts->isEnabled());
  EXPECT_EQ(Form1->focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), nullptr);

  // Open Port while open only sets the port again.
  Click(Form1->SpeedButton1);
  EXPECT_TRUE(Form1->Panel.ComPort1->Active());
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kYellow);

  Click(Form1->SpeedButton2);
  EXPECT_FALSE(Form1->Panel.ComPort1->Active());
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kGrey);
  EXPECT_EQ(Form1->shError->FillColor(), kGrey);
  EXPECT_TRUE(Form1->cbPorts->isEnabled());
  // Enabling the list does not give it the focus back; Tab on the window does not either.
  EXPECT_EQ(Form1->focusWidget(), nullptr);
  Type(Qt::Key_Tab);
  EXPECT_EQ(Form1->focusWidget(), nullptr);
  // A click on the list does.
  Click(Form1->cbPorts);
  Form1->cbPorts->hidePopup();
  EXPECT_TRUE(Form1->cbPorts->hasFocus());

  Open();
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kYellow);
}

TEST_F(Window, ListTakesTheFocusAgainWhenTheWindowIsActivatedAnew) {
  StartWithCounter();
  Open();
  Click(Form1->SpeedButton2);
  ASSERT_EQ(Form1->focusWidget(), nullptr);
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  Form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1.get()));
  EXPECT_TRUE(Form1->cbPorts->hasFocus());
}

TEST_F(Window, FailedOpenShowsTheErrorBoxAndKeepsTheListDisabled) {
  Start({});
  const std::optional<MessageBox> box = ErrorBoxAfterClicking(Form1->SpeedButton1);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->Title, "window_tests");
  // No entry is selected, so the port name is empty.
  EXPECT_EQ(box->Text.toStdString(),
            "TCOMPORT : cannot open \n" + SystemErrorMessage(ENOENT) + ".");
  EXPECT_EQ(box->Icon, QMessageBox::Critical);
  EXPECT_EQ(box->Buttons, QMessageBox::Ok);
  EXPECT_EQ(box->Format, Qt::PlainText);
  EXPECT_FALSE(Form1->Panel.ComPort1->Active());
  EXPECT_FALSE(Form1->cbPorts->isEnabled());
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kGrey);
  EXPECT_EQ(Form1->focusWidget(), nullptr);

  // The program goes on: a second try fails the same way.
  EXPECT_TRUE(ErrorBoxAfterClicking(Form1->SpeedButton1).has_value());
  EXPECT_FALSE(Form1->cbPorts->isEnabled());

  Click(Form1->SpeedButton2);
  EXPECT_TRUE(Form1->cbPorts->isEnabled());
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kGrey);
}

// The box names the port as the list shows it, whatever bytes the name holds.
TEST_F(Window, TheErrorBoxNamesThePortAsTheListShowsIt) {
  const struct {
    const char* Title;
    TByteString Name;
    QString Shown;
  } cases[] = {
      {"UTF-8", "/nonexistent/tty\xc3\xbc", QString::fromUtf16(u"/nonexistent/tty\u00fc")},
      {"not UTF-8: a character per byte", "/nonexistent/tty\xe9\x80",
       QString::fromUtf16(u"/nonexistent/tty\u00e9\u20ac")},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Title);
    const std::vector<TPortCandidate> candidates = {{testCase.Name, ""}};
    // Listed as a port that opens, gone when Open Port tries it.
    StartWith({[&] { return candidates; },
               [] { return TPortProbe([](const TByteString&) { return 0; }); }});
    ASSERT_EQ(Form1->cbPorts->count(), 1);
    EXPECT_EQ(Form1->cbPorts->itemText(0), testCase.Shown);
    const std::optional<MessageBox> box = ErrorBoxAfterClicking(Form1->SpeedButton1);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, "TCOMPORT : cannot open " + testCase.Shown + "\n" +
                             QString::fromStdString(SystemErrorMessage(ENOENT)) + ".");
  }
}

TEST_F(Window, ReadingsBecomeTheCaption) {
  StartWithCounter();
  Open();
  Counter.Write("704\r\n");
  EXPECT_TRUE(CaptionBecomes("704"));
  Counter.Write("147\r");
  EXPECT_TRUE(CaptionBecomes("147"));
  Counter.Write("70\r");
  EXPECT_TRUE(CaptionBecomes("70"));
  // Markup is shown as the characters that came.
  Counter.Write("<b>1</b>\r");
  EXPECT_TRUE(CaptionBecomes("<b>1</b>"));
  EXPECT_EQ(Form1->lblDisplay->textFormat(), Qt::PlainText);
  // Bytes from 128 up are one character each, in Windows-1252.
  Counter.Write("\x80\xe9\x81\r");
  EXPECT_TRUE(CaptionBecomes(QString::fromUtf16(u"€é\u0081")));

  // A reading cut off by Close Port goes on after the next Open Port.
  Counter.Write("12\r3");
  EXPECT_TRUE(CaptionBecomes("32"));
  Click(Form1->SpeedButton2);
  EXPECT_EQ(Form1->lblDisplay->text(), "32");
  Open();
  Counter.Write("4\r");
  EXPECT_TRUE(CaptionBecomes("34"));
}

// Each paint of a label, with the caption it had then.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QLabel* Label) : FLabel(Label) { Label->installEventFilter(this); }
  std::vector<QString> Captions;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FLabel && Event->type() == QEvent::Paint) {
      Captions.push_back(FLabel->text());
    }
    return false;
  }

 private:
  QLabel* FLabel;
};

TEST_F(Window, CaptionFollowsEveryByteWhileTheDisplayPaintsAtMostOncePerFrame) {
  StartWithCounter();
  std::string stream;
  for (int reading = 0; reading < 20; ++reading) {
    stream += std::to_string(7030000 + reading * 37) + "\r\n";
  }
  std::vector<TByteString> expected;
  TReadingDisplay model([&](const TByteString& Caption) { expected.push_back(Caption); });
  model.Receive(stream);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1.get()));
  PaintLog paints(Form1->lblDisplay);
  QAccessibleInterface* display = QAccessible::queryAccessibleInterface(Form1->lblDisplay);
  ASSERT_NE(display, nullptr);

  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < stream.size(); ++i) {
    // One byte per chunk, with the event loop running in between, as between two hand-offs.
    Form1->Panel.ComPort1ReceiveCallBack(stream.substr(i, 1));
    ASSERT_EQ(Form1->lblDisplay->text().toStdString(), expected[i]) << "byte " << i;
    ASSERT_EQ(display->text(QAccessible::Name).toStdString(), expected[i]) << "byte " << i;
    QCoreApplication::processEvents();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const size_t paintedDuringTheStream = paints.Captions.size();
  // The last caption reaches the screen with no further byte, at the next frame.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return !paints.Captions.empty() && paints.Captions.back().toStdString() == expected.back();
  }));
  const double frames = took.count() * Form1->screen()->refreshRate();
  // A run shorter than a frame may still straddle the start of one: it touches two frames.
  EXPECT_LE(static_cast<double>(paintedDuringTheStream), frames + 2)
      << stream.size() << " bytes in " << took.count() << " s";
}

// A counter whose bytes come every millisecond, each on its own, as a 16550 UART hands them on:
// the window takes them about once a frame, and still shows the last byte once the line is quiet.
TEST_F(Window, BytesComingEveryMillisecondAreTakenAboutOnceAFrameAndAllShown) {
  StartWithCounter();
  Open();
  size_t handOvers = 0;
  Form1->Panel.ComPort1->SetReceiveCallBack([this, &handOvers](const TByteString& Data) {
    ++handOvers;
    Form1->Panel.ComPort1ReceiveCallBack(Data);
  });
  const std::string stream = "7030001\r7030002\r7030003\r7030004\r7030005\r70300067";
  size_t sent = 0;
  QTimer byteClock;
  byteClock.setTimerType(Qt::PreciseTimer);
  // The window's own event loop runs between the bytes, as in the program (QTest's waits
  // would sleep between its turns).
  QEventLoop loop;
  QObject::connect(&byteClock, &QTimer::timeout, [&] {
    Counter.Write(stream.substr(sent++, 1));
    if (sent == stream.size()) {
      loop.quit();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  byteClock.start(1);
  loop.exec();
  byteClock.stop();
  // The last byte reaches the display with no further byte to bring it.
  EXPECT_TRUE(CaptionBecomes("70300067"));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Each run takes the event the reader handed on and what came while it waited. The first byte
  // goes at once and a run shorter than a frame may straddle the start of one.
  const double frames = took.count() * Form1->screen()->refreshRate();
  EXPECT_LE(static_cast<double>(handOvers), 2 * (frames + 2))
      << stream.size() << " bytes in " << took.count() << " s";
}

TEST_F(Window, QuestionMarkThenEnterAreTwoWrites) {
  StartWithCounter();
  Open();
  // Each key is read before the next is typed, so each byte came in a write of its own.
  Type(Qt::Key_Question, "?");
  EXPECT_EQ(Counter.Read(1), "?");
  EXPECT_EQ(Counter.ReadAvailable(), "");
  Type(Qt::Key_Return);
  EXPECT_EQ(Counter.Read(1), "\r");
  Type(Qt::Key_Enter);
  EXPECT_EQ(Counter.Read(1), "\r");
  EXPECT_EQ(Counter.ReadAvailable(), "");
}

TEST_F(Window, TypedCharactersAreSentAsTheirBytes) {
  StartWithCounter();
  Open();
  const struct {
    Qt::Key Key;
    QString Text;
    Qt::KeyboardModifiers Modifiers;
    TByteString Sent;
  } cases[] = {
      {Qt::Key_D, "d", Qt::NoModifier, "d"},
      {Qt::Key_D, "D", Qt::ShiftModifier, "D"},
      {Qt::Key_0, "0", Qt::NoModifier, "0"},
      {Qt::Key_Space, " ", Qt::NoModifier, " "},
      {Qt::Key_unknown, QString::fromUtf16(u"€"), Qt::NoModifier, "\x80"},
      {Qt::Key_Eacute, QString::fromUtf16(u"é"), Qt::NoModifier, "\xe9"},
      // AltGr+Q on a German keyboard: X11 reports a group switch, Windows Ctrl+Alt.
      {Qt::Key_At, "@", Qt::GroupSwitchModifier, "@"},
      {Qt::Key_At, "@", Qt::ControlModifier | Qt::AltModifier, "@"},
      {Qt::Key_Return, "\r", Qt::ShiftModifier, "\r"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Text.toStdString());
    Type(testCase.Key, testCase.Text, testCase.Modifiers);
    EXPECT_EQ(Counter.Read(testCase.Sent.size()), testCase.Sent);
  }
}

TEST_F(Window, DroppedKeysSendNothing) {
  StartWithCounter();
  Open();
  const struct {
    Qt::Key Key;
    QString Text;
    Qt::KeyboardModifiers Modifiers;
  } dropped[] = {
      {Qt::Key_Backspace, "\b", Qt::NoModifier},
      {Qt::Key_Tab, "\t", Qt::NoModifier},
      {Qt::Key_Escape, "\x1b", Qt::NoModifier},
      {Qt::Key_J, "\n", Qt::ControlModifier},
      {Qt::Key_Shift, "", Qt::NoModifier},
      {Qt::Key_unknown, QString::fromUtf16(u"Ā"), Qt::NoModifier},
      {Qt::Key_unknown, QString::fromUtf16(u"\U0001F600"), Qt::NoModifier},
      // X11 gives Delete the text DEL, on the main keys and on the keypad; it types nothing.
      {Qt::Key_Delete, "\x7f", Qt::NoModifier},
      {Qt::Key_Delete, "\x7f", Qt::KeypadModifier},
      // Alt chords are system keys, whatever text X11 gives them.
      {Qt::Key_D, "d", Qt::AltModifier},
      {Qt::Key_D, "D", Qt::AltModifier | Qt::ShiftModifier},
      {Qt::Key_1, "1", Qt::AltModifier},
      {Qt::Key_Return, "\r", Qt::AltModifier},
      // So are Meta (Super) chords.
      {Qt::Key_D, "d", Qt::MetaModifier},
      {Qt::Key_D, "D", Qt::MetaModifier | Qt::ShiftModifier},
      {Qt::Key_At, "@", Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier},
      {Qt::Key_Return, "\r", Qt::MetaModifier},
  };
  for (const auto& key : dropped) {
    SCOPED_TRACE(key.Text.toStdString());
    Type(key.Key, key.Text, key.Modifiers);
    // The byte of the next key is the first to come, so the dropped key sent nothing.
    Type(Qt::Key_X, "x");
    EXPECT_EQ(Counter.Read(1), "x");
  }
  EXPECT_EQ(Form1->focusWidget(), nullptr);
  EXPECT_EQ(Counter.ReadAvailable(), "");
}

TEST_F(Window, ErrorLampStaysRedThroughGoodDataUntilClosePort) {
  StartWithCounter();
  Open();
  Form1->Panel.ComPort1->DoStatus(CommEvent::Err, 0);
  EXPECT_EQ(Form1->shError->FillColor(), kRed);
  Counter.Write("123\r");
  EXPECT_TRUE(CaptionBecomes("123"));
  EXPECT_EQ(Form1->shError->FillColor(), kRed);
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kYellow);
  Click(Form1->SpeedButton2);
  EXPECT_EQ(Form1->shError->FillColor(), kGrey);
  EXPECT_EQ(Form1->shPortOpen->FillColor(), kGrey);
}

TEST_F(Window, HangUpTurnsTheErrorLampRed) {
  StartWithCounter();
  Open();
  Counter.CloseMaster();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form1->shError->FillColor() == kRed; }, 5000));
  Click(Form1->SpeedButton2);
  EXPECT_EQ(Form1->shError->FillColor(), kGrey);
}

TEST_F(Window, AnExceptionFromAPortEventsHandlerIsShownOnceAndTheReadingsGoOn) {
  StartWithCounter();
  Open();
  bool thrown = false;
  Form1->Panel.ComPort1->SetReceiveCallBack([this, &thrown](const TByteString& Data) {
    if (!thrown) {
      thrown = true;
      throw EComError("The handler failed");
    }
    Form1->Panel.ComPort1ReceiveCallBack(Data);
  });
  MessageBoxes boxes;
  Counter.Write("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Seen.empty(); }, 5000));
  Counter.Write("7030012\r");
  EXPECT_TRUE(CaptionBecomes("7030012"));
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen.front().Title, TApplication::Title());
  EXPECT_EQ(boxes.Seen.front().Text, "The handler failed.");
  EXPECT_EQ(boxes.Seen.front().Icon, QMessageBox::Critical);
  Click(Form1->SpeedButton2);
  EXPECT_FALSE(Form1->Panel.ComPort1->Active());
}

TEST_F(Window, ClosingTheWindowWhileOpenClosesThePort) {
  StartWithCounter();
  Open();
  Form1->Panel.ComPort1->DoStatus(CommEvent::Err, 0);
  std::optional<std::pair<QColor, QColor>> lampsAtClose;
  const TNotifyEvent closeHandler = Form1->Panel.ComPort1->OnPortClose();
  TForm1* window = Form1.get();
  window->Panel.ComPort1->SetOnPortClose([&](TObject* Sender) {
    closeHandler(Sender);
    lampsAtClose = {window->shPortOpen->FillColor(), window->shError->FillColor()};
  });
  Form1->close();
  Form1.reset();
  ASSERT_TRUE(lampsAtClose.has_value());
  EXPECT_EQ(lampsAtClose->first, kGrey);
  EXPECT_EQ(lampsAtClose->second, kGrey);
  // The port is free again: another program can take it.
  TComPort other;
  other.SetPort(Counter.SlavePath());
  EXPECT_NO_THROW(other.Open());
}

TEST_F(Window, WindowDestroyedFromAPortEventNeitherHangsNorCrashes) {
  for (const bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "OnError" : "ReceiveCallBack");
    PtyPair counter;
    Start({counter.SlavePath()});
    Open();
    if (unplug) {
      Form1->Panel.ComPort1->SetOnError([this](TObject*) { Form1.reset(); });
      counter.CloseMaster();
    } else {
      Form1->Panel.ComPort1->SetReceiveCallBack([this](const TByteString&) { Form1.reset(); });
      counter.Write("7");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form1 == nullptr; }, 5000));
    if (!unplug) {
      TComPort other;
      other.SetPort(counter.SlavePath());
      EXPECT_NO_THROW(other.Open());
    }
  }
}

TEST(Lamp, RoundedSquareCentredInItsBounds) {
  QWidget parent;
  parent.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, Qt::blue);
  parent.setPalette(palette);
  TShape lamp(&parent);
  lamp.setGeometry(0, 0, 14, 21);
  lamp.SetFillColor(kRed);
  EXPECT_EQ(lamp.FillColor(), kRed);
  const QImage image = parent.grab(QRect(0, 0, 14, 21)).toImage();
  // The square is 14 x 14, rows 3 to 16: outside it the parent shows.
  EXPECT_EQ(image.pixelColor(7, 2), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(7, 17), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(7, 3), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(7, 16), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(13, 10), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(7, 10), kRed);

  // Rounded by an ellipse a quarter of the side across: on a 40-pixel lamp the corner pixel
  // is outside, the outline starts 2 pixels in.
  lamp.setGeometry(0, 0, 40, 40);
  const QImage large = parent.grab(QRect(0, 0, 40, 40)).toImage();
  EXPECT_EQ(large.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(large.pixelColor(39, 39), QColor(Qt::blue));
  EXPECT_EQ(large.pixelColor(5, 0), QColor(Qt::black));
  EXPECT_EQ(large.pixelColor(20, 20), kRed);
}

TEST(Glyphs, NormalAndDisabledImagesWithOliveTransparent) {
  for (const char* const* strip : {kOpenDoorStrip, kShutDoorStrip}) {
    const QImage whole = QPixmap(strip).toImage();
    ASSERT_EQ(whole.size(), QSize(32, 16));
    const QIcon icon = GlyphIcon(strip);
    const QImage normal = icon.pixmap(16, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(16, QIcon::Disabled).toImage();
    ASSERT_EQ(normal.size(), QSize(16, 16));
    ASSERT_EQ(disabled.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool olive = whole.pixelColor(x, y) == QColor(128, 128, 0);
        EXPECT_EQ(normal.pixelColor(x, y).alpha() == 0, olive) << x << "," << y;
        if (!olive) {
          EXPECT_EQ(normal.pixelColor(x, y), whole.pixelColor(x, y));
        }
        const QColor off = whole.pixelColor(16 + x, y);
        EXPECT_EQ(disabled.pixelColor(x, y).alpha() == 0, off == QColor(128, 128, 0));
      }
    }
  }
}

}  // namespace
