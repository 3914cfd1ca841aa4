// What a screen reader gets from the window through Qt's accessibility interfaces: the reading,
// and each lamp's meaning and state, kept current and announced as they change.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <ostream>
#include <utility>

#include "WindowFixture.h"

#ifdef PANEL_HAVE_QT_GUI_PRIVATE
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#endif

namespace {

QString NameOf(QWidget* Widget) {
  return QAccessible::queryAccessibleInterface(Widget)->text(QAccessible::Name);
}

std::vector<QObject*> LabelsOf(QWidget* Widget) {
  std::vector<QObject*> labels;
  for (const auto& [label, relation] :
       QAccessible::queryAccessibleInterface(Widget)->relations(QAccessible::Label)) {
    labels.push_back(label->object());
  }
  return labels;
}

QString DescriptionOf(QWidget* Widget) {
  return QAccessible::queryAccessibleInterface(Widget)->text(QAccessible::Description);
}

struct NameChange {
  QObject* Object;
  QString Name;
  bool operator==(const NameChange&) const = default;
};

void PrintTo(const NameChange& Change, std::ostream* Out) {
  *Out << (Change.Object ? Change.Object->objectName().toStdString() : "null") << " \""
       << Change.Name.toStdString() << "\"";
}

// Collects the name changes that Qt would hand to a screen reader. The offscreen platform has
// no screen reader to switch accessibility on, so this switches it on while it lives.
class AnnouncedNames {
 public:
  AnnouncedNames() {
#ifdef PANEL_HAVE_QT_GUI_PRIVATE
    FPrevious = QAccessible::installUpdateHandler(Record);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
#endif
  }
  ~AnnouncedNames() {
#ifdef PANEL_HAVE_QT_GUI_PRIVATE
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    QAccessible::installUpdateHandler(FPrevious);
#endif
    Changes().clear();
  }

  // The changes since the last call, oldest first.
  static std::vector<NameChange> Take() {
    return std::exchange(Changes(), {});
  }

 private:
  static std::vector<NameChange>& Changes() {
    static std::vector<NameChange> changes;
    return changes;
  }
  static void Record(QAccessibleEvent* Event) {
    if (Event->type() == QAccessible::NameChanged) {
      QAccessibleInterface* interface = Event->accessibleInterface();
      // The interface the event hands over must be the changed object's own.
      EXPECT_EQ(interface->object(), Event->object());
      Changes().push_back({Event->object(), interface->text(QAccessible::Name)});
    }
  }

  QAccessible::UpdateHandler FPrevious = nullptr;
};

class Accessibility : public WindowFixture {
 protected:
  void SetUp() override { StartWithCounter(); }

  void RaiseLineError() { Form1->Panel.ComPort1->DoStatus(CommEvent::Err, 0); }
  void ExpectLamps(const QString& PortOpen, const QString& Error) {
    EXPECT_EQ(NameOf(Form1->shPortOpen), PortOpen);
    EXPECT_EQ(NameOf(Form1->shError), Error);
  }
};

TEST_F(Accessibility, RolesAndDescriptions) {
  const struct {
    QWidget* Widget;
    QString Description;
  } cases[] = {
      {Form1->lblDisplay, "Counter reading"},
      {Form1->shPortOpen, "On while the port is open"},
      {Form1->shError, "On after a line error, until Close Port"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Widget->objectName().toStdString());
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(testCase.Widget);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->object(), testCase.Widget);
    EXPECT_EQ(interface->role(), QAccessible::StaticText);
    EXPECT_EQ(interface->text(QAccessible::Description), testCase.Description);
    EXPECT_FALSE(interface->state().invisible);
  }
}

// A lamp's caption is its label: a screen reader reads the caption with the lamp, not again on
// its own, and the lamp itself reads only its state.
TEST_F(Accessibility, EachLampIsLabelledByTheCaptionBesideIt) {
  const struct {
    QWidget* Lamp;
    QWidget* Caption;
  } cases[] = {
      {Form1->shPortOpen, Form1->StaticText6},
      {Form1->shError, Form1->StaticText11},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Lamp->objectName().toStdString());
    QAccessibleInterface* lamp = QAccessible::queryAccessibleInterface(testCase.Lamp);
    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(testCase.Caption);
    // Qt makes the group box a label of what it holds too.
    EXPECT_EQ(LabelsOf(testCase.Lamp), (std::vector<QObject*>{testCase.Caption, Form1->GroupBox1}));
    const auto labelled = caption->relations(QAccessible::Labelled);
    ASSERT_EQ(labelled.size(), 1);
    EXPECT_EQ(labelled[0].first->object(), testCase.Lamp);
    EXPECT_FALSE(lamp->text(QAccessible::Name).contains(caption->text(QAccessible::Name)));
  }
}

// The port list has no caption on screen. Qt on Linux names a combo box by its label (on other
// systems it takes the label's text as its name), so it is labelled by a caption never shown.
TEST_F(Accessibility, PortListIsLabelledPort) {
  const std::vector<QObject*> labels = LabelsOf(Form1->cbPorts);
  ASSERT_EQ(labels.size(), 1u);
  auto* caption = qobject_cast<QLabel*>(labels[0]);
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(caption)->text(QAccessible::Name), "Port");
  EXPECT_FALSE(caption->isVisible());
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(caption)->state().invisible);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Form1->cbPorts);
  EXPECT_EQ(list->role(), QAccessible::ComboBox);
  // Its value stays the port chosen.
  EXPECT_EQ(list->text(QAccessible::Value).toStdString(), Counter.SlavePath());
}

TEST_F(Accessibility, LampsReadTheirStateThroughOpenErrorAndClose) {
  ExpectLamps("off", "off");
  EXPECT_EQ(NameOf(Form1->lblDisplay), "No Data");

  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->Panel.ComPort1->Active());
  ExpectLamps("on", "off");

  RaiseLineError();
  ExpectLamps("on", "on");
  // A second error leaves it on.
  RaiseLineError();
  ExpectLamps("on", "on");

  Click(Form1->SpeedButton2);
  ASSERT_FALSE(Form1->Panel.ComPort1->Active());
  ExpectLamps("off", "off");

  // A failed open leaves both off.
  Form1->cbPorts->setItemData(0, QByteArray("/nonexistent/ttyUSB0"));
  EXPECT_THROW(Form1->Panel.btnOpenClick(), EComError);
  ExpectLamps("off", "off");
  // The descriptions stay as they are.
  EXPECT_EQ(DescriptionOf(Form1->shPortOpen), "On while the port is open");
  EXPECT_EQ(DescriptionOf(Form1->shError), "On after a line error, until Close Port");
}

TEST_F(Accessibility, LampStateIsWhatTheLampShows) {
  // A lamp is on exactly when it shows its lit colour; another colour reads as off.
  const struct {
    TShape* Lamp;
    QColor Fill;
    QString Name;
  } cases[] = {
      {Form1->shPortOpen, QColor(255, 255, 0), "on"},
      {Form1->shPortOpen, QColor(128, 128, 128), "off"},
      {Form1->shPortOpen, QColor(255, 0, 0), "off"},
      {Form1->shError, QColor(255, 0, 0), "on"},
      {Form1->shError, QColor(128, 128, 128), "off"},
      {Form1->shError, QColor(255, 255, 0), "off"},
  };
  for (const auto& testCase : cases) {
    testCase.Lamp->SetFillColor(testCase.Fill);
    EXPECT_EQ(NameOf(testCase.Lamp), testCase.Name);
  }
}

TEST_F(Accessibility, DisplayReadsTheCaption) {
  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->Panel.ComPort1->Active());
  // Markup is read as the characters that came, as it is shown.
  for (const char* reading : {"704", "14.31", "<b>1</b>"}) {
    SCOPED_TRACE(reading);
    Counter.Write(std::string(reading) + "\r\n");
    ASSERT_TRUE(CaptionBecomes(reading));
    EXPECT_EQ(NameOf(Form1->lblDisplay), reading);
    EXPECT_EQ(DescriptionOf(Form1->lblDisplay), "Counter reading");
  }
}

TEST_F(Accessibility, ChangesAreAnnouncedWithTheirObject) {
#ifndef PANEL_HAVE_QT_GUI_PRIVATE
  GTEST_SKIP() << "needs Qt's private GUI headers (qt6-base-private-dev) to switch on "
                  "accessibility on the offscreen platform";
#endif
  AnnouncedNames announced;
  TShape* portOpen = Form1->shPortOpen;
  TShape* error = Form1->shError;

  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->Panel.ComPort1->Active());
  EXPECT_EQ(announced.Take(), (std::vector<NameChange>{{portOpen, "on"}}));

  RaiseLineError();
  EXPECT_EQ(announced.Take(), (std::vector<NameChange>{{error, "on"}}));

  Counter.Write("704\r\n");
  ASSERT_TRUE(CaptionBecomes("704"));
  const std::vector<NameChange> reading = announced.Take();
  ASSERT_FALSE(reading.empty());
  for (const NameChange& change : reading) {
    EXPECT_EQ(change.Object, Form1->lblDisplay);
  }
  EXPECT_EQ(reading.back().Name, "704");

  Click(Form1->SpeedButton2);
  EXPECT_EQ(announced.Take(), (std::vector<NameChange>{{portOpen, "off"}, {error, "off"}}));
}

}  // namespace
