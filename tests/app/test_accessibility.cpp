// What a screen reader gets from the window through Qt's accessibility interfaces: the reading,
// and each lamp's meaning and state, kept current and announced as they change.
#include <gtest/gtest.h>

#include <QAccessible>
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

  void RaiseLineError() { Form1->ComPort1->DoStatus(CommEvent::Err, 0); }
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

TEST_F(Accessibility, LampsReadTheirStateThroughOpenErrorAndClose) {
  ExpectLamps("Port Open: off", "Error: off");
  EXPECT_EQ(NameOf(Form1->lblDisplay), "No Data");

  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->ComPort1->Active());
  ExpectLamps("Port Open: on", "Error: off");

  RaiseLineError();
  ExpectLamps("Port Open: on", "Error: on");
  // A second error leaves it on.
  RaiseLineError();
  ExpectLamps("Port Open: on", "Error: on");

  Click(Form1->SpeedButton2);
  ASSERT_FALSE(Form1->ComPort1->Active());
  ExpectLamps("Port Open: off", "Error: off");

  // A failed open leaves both off.
  Form1->cbPorts->setItemData(0, QByteArray("/nonexistent/ttyUSB0"));
  EXPECT_THROW(Form1->btnOpenClick(), EComError);
  ExpectLamps("Port Open: off", "Error: off");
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
      {Form1->shPortOpen, QColor(255, 255, 0), "Port Open: on"},
      {Form1->shPortOpen, QColor(128, 128, 128), "Port Open: off"},
      {Form1->shPortOpen, QColor(255, 0, 0), "Port Open: off"},
      {Form1->shError, QColor(255, 0, 0), "Error: on"},
      {Form1->shError, QColor(128, 128, 128), "Error: off"},
      {Form1->shError, QColor(255, 255, 0), "Error: off"},
  };
  for (const auto& testCase : cases) {
    testCase.Lamp->SetFillColor(testCase.Fill);
    EXPECT_EQ(NameOf(testCase.Lamp), testCase.Name);
  }
}

TEST_F(Accessibility, DisplayReadsTheCaption) {
  Click(Form1->SpeedButton1);
  ASSERT_TRUE(Form1->ComPort1->Active());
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
  ASSERT_TRUE(Form1->ComPort1->Active());
  EXPECT_EQ(announced.Take(), (std::vector<NameChange>{{portOpen, "Port Open: on"}}));

  RaiseLineError();
  EXPECT_EQ(announced.Take(), (std::vector<NameChange>{{error, "Error: on"}}));

  Counter.Write("704\r\n");
  ASSERT_TRUE(CaptionBecomes("704"));
  const std::vector<NameChange> reading = announced.Take();
  ASSERT_FALSE(reading.empty());
  for (const NameChange& change : reading) {
    EXPECT_EQ(change.Object, Form1->lblDisplay);
  }
  EXPECT_EQ(reading.back().Name, "704");

  Click(Form1->SpeedButton2);
  EXPECT_EQ(announced.Take(),
            (std::vector<NameChange>{{portOpen, "Port Open: off"}, {error, "Error: off"}}));
}

}  // namespace
