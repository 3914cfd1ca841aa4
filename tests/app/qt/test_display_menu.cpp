// The drift chart wired into the panel as the program does it: the display's readings reach the
// log and the chart, and the display's context menu opens the chart and copies the
// reading while the window keeps its keys and focus rules.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "WindowFixture.h"
#include "qt/ChartWindow.h"

namespace {

class DisplayMenu : public WindowFixture {
 protected:
  ~DisplayMenu() override {
    // The window hands readings to the chart until it is gone.
    Form1.reset();
  }
  void StartWired() {
    StartWithCounter();
    Form1->Panel.StartReadingLog(LogPath.toStdString());
    Form1->Panel.SetOnReading([this](const TByteString& Reading) { Chart.Add(Reading); });
    AddDisplayMenu(*Form1->lblDisplay, Chart);
  }
  // Right-clicks the display and picks Entry from the menu that comes up.
  void Choose(const QString& Entry) {
    QTest::mouseClick(Form1->windowHandle(), Qt::RightButton, {},
                      Form1->lblDisplay->mapTo(Form1.get(), Form1->lblDisplay->rect().center()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      entries << action->text();
      chosen = action->text() == Entry ? action : chosen;
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Drift chart…"), "Copy reading"}));
    ASSERT_NE(chosen, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
  void Open() {
    Click(Form1->SpeedButton1);
    ASSERT_TRUE(Form1->Panel.ComPort1->Active());
  }
  void TypeQuestionMark() {
    QTest::sendKeyEvent(QTest::Click, Form1->windowHandle(), Qt::Key_Question, "?", {});
  }

  TChartWindow Chart;
  QTemporaryDir Scratch;
  const QString LogPath = Scratch.filePath("readings.csv");
};

TEST_F(DisplayMenu, ReadingsReachTheLogAndTheChart) {
  StartWired();
  Open();
  Counter.Write("7030012\r\n703001\r\nD0P090010\r\n7030010\r\n");
  ASSERT_TRUE(CaptionBecomes("7030010"));
  QFile log(LogPath);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  QStringList logged;
  for (const QByteArray& row : log.readAll().split('\n')) {
    if (!row.isEmpty()) {
      logged << QString::fromUtf8(row.mid(row.indexOf(',') + 1));
    }
  }
  EXPECT_EQ(logged, (QStringList{"7030012", "703001", "D0P090010", "7030010"}));
  ASSERT_EQ(Chart.Series().Count(), 2u);
  EXPECT_EQ(Chart.Series().OtherScaleCount(), 1u);
  EXPECT_EQ(Chart.Series().NotANumberCount(), 1u);
}

TEST_F(DisplayMenu, DriftChartOpensTheChartAndTheWindowKeepsItsFocusRules) {
  StartWired();
  ASSERT_TRUE(Form1->cbPorts->hasFocus());
  Choose(QStringLiteral("Drift chart…"));
  EXPECT_TRUE(Chart.isVisible());
  EXPECT_TRUE(Form1->cbPorts->hasFocus());
  // The chart is a window of its own: none of its controls joins the panel's focus chain.
  for (QWidget* widget = Form1->nextInFocusChain(); widget != Form1.get();
       widget = widget->nextInFocusChain()) {
    EXPECT_EQ(widget->window(), Form1.get()) << widget->objectName().toStdString();
  }

  // Back on the panel, the port list takes the focus as before; once the port is open, keys
  // go to the counter.
  Form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1.get()));
  EXPECT_TRUE(Form1->cbPorts->hasFocus());
  Open();
  EXPECT_EQ(Form1->focusWidget(), nullptr);
  TypeQuestionMark();
  EXPECT_EQ(Counter.Read(1), "?");
}

TEST_F(DisplayMenu, CopyReadingPutsTheDisplayedTextOnTheClipboard) {
  StartWired();
  Open();
  Counter.Write("7030012\r\n");
  ASSERT_TRUE(CaptionBecomes("7030012"));
  Choose("Copy reading");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "7030012");
  EXPECT_FALSE(Chart.isVisible());
  // The menu came and went; the window itself still has the keys.
  EXPECT_EQ(Form1->focusWidget(), nullptr);
  TypeQuestionMark();
  EXPECT_EQ(Counter.Read(1), "?");
}

}  // namespace
