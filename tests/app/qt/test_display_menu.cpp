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

#include "Readout.h"
#include "WindowFixture.h"
#include "qt/ChartWindow.h"
#include "qt/ReadoutWindow.h"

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
    Form1->Panel.SetOnCaption([this](const TByteString& Caption) { Readout.SetCaption(Caption); });
    Readout.LookLike(*Form1->lblDisplay);
    AddDisplayMenu(*Form1->lblDisplay, Chart, Readout);
  }
  // Right-clicks the display and picks Entry from the menu that comes up.
  void Choose(const QString& Entry) {
    ChooseFrom(Form1.get(),
               Form1->lblDisplay->mapTo(Form1.get(), Form1->lblDisplay->rect().center()), Entry,
               {QStringLiteral("Drift chart…"), "Large reading", "Copy reading"});
  }
  // Right-clicks Window at At and picks Entry from the menu that comes up, which holds Entries.
  void ChooseFrom(QWidget* Window, QPoint At, const QString& Entry, const QStringList& Entries) {
    QTest::mouseClick(Window->windowHandle(), Qt::RightButton, {}, At);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      entries << action->text();
      chosen = action->text() == Entry ? action : chosen;
    }
    EXPECT_EQ(entries, Entries);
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

  bool ReadoutShows(const QString& Text) {
    return QTest::qWaitFor([&] { return Readout.Reading()->text() == Text; }, 5000);
  }

  TChartWindow Chart;
  TReadoutWindow Readout;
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

// The readout shows what the display shows, overwritten in place as the bytes come, in type that
// fills it, also full screen; it never takes the keys, which still go to the counter.
TEST_F(DisplayMenu, LargeReadingFollowsTheDisplayFillsItsWindowAndLeavesThePanelTheKeys) {
  StartWired();
  Choose("Large reading");
  ASSERT_TRUE(Readout.isVisible());
  EXPECT_EQ(Readout.Reading()->text(), "No Data");
  EXPECT_TRUE(Form1->cbPorts->hasFocus());
  // Asked to show without taking the focus; the window system keeps it off then (offscreen Qt
  // activates every window it shows, so the panel is activated again here).
  EXPECT_TRUE(Readout.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(Readout.testAttribute(Qt::WA_ShowWithoutActivating));
  Form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1.get()));
  Open();
  // A reading, then one byte at a time: each caption the display takes, the readout shows.
  Counter.Write("147\r\n");
  ASSERT_TRUE(CaptionBecomes("147"));
  EXPECT_TRUE(ReadoutShows("147"));
  for (const auto& [byte, shown] : {std::pair{"7", "747"}, {"0", "707"}, {"\r", "70"}}) {
    Counter.Write(byte);
    ASSERT_TRUE(CaptionBecomes(shown));
    EXPECT_TRUE(ReadoutShows(shown));
  }

  // The reading fills the window, wider or taller, and is drawn in the display's colours.
  const auto fills = [this] {
    const QFontMetrics metrics(Readout.Reading()->font());
    const double across = metrics.horizontalAdvance(QString::fromLatin1(kReadoutRoom));
    return (across <= Readout.width() && across >= 0.8 * Readout.width()) ||
           (metrics.height() <= Readout.height() && metrics.height() >= 0.6 * Readout.height());
  };
  EXPECT_TRUE(fills());
  EXPECT_GT(Readout.Reading()->font().pixelSize(), 3 * Form1->lblDisplay->font().pixelSize());
  Readout.resize(1200, 300);
  EXPECT_TRUE(fills());
  const int wide = Readout.Reading()->font().pixelSize();
  Readout.resize(300, 300);
  EXPECT_TRUE(fills());
  EXPECT_LT(Readout.Reading()->font().pixelSize(), wide);
  const QImage shown = Readout.grab().toImage();
  EXPECT_EQ(shown.pixelColor(2, 2), Form1->lblDisplay->palette().color(QPalette::Window));
  int textPixels = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      textPixels +=
          shown.pixelColor(x, y) == Form1->lblDisplay->palette().color(QPalette::WindowText);
    }
  }
  EXPECT_GT(textPixels, 500);

  // Full screen by a double-click, back by its menu; the panel keeps the keys throughout.
  QTest::mouseDClick(Readout.windowHandle(), Qt::LeftButton, {}, Readout.rect().center());
  ASSERT_TRUE(QTest::qWaitFor([this] { return Readout.isFullScreen(); }));
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return Readout.geometry() == Readout.screen()->geometry(); }));
  EXPECT_TRUE(fills());
  EXPECT_EQ(QApplication::activeWindow(), Form1.get());
  EXPECT_EQ(Form1->focusWidget(), nullptr);
  TypeQuestionMark();
  EXPECT_EQ(Counter.Read(1), "?");
  ChooseFrom(&Readout, Readout.rect().center(), "Full screen", {"Full screen", "Close"});
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Readout.isFullScreen(); }));
  EXPECT_EQ(QApplication::activeWindow(), Form1.get());
  for (QWidget* widget = Form1->nextInFocusChain(); widget != Form1.get();
       widget = widget->nextInFocusChain()) {
    EXPECT_EQ(widget->window(), Form1.get()) << widget->objectName().toStdString();
  }
  ChooseFrom(&Readout, Readout.rect().center(), "Close", {"Full screen", "Close"});
  EXPECT_FALSE(Readout.isVisible());
  // Hidden, it takes up what the display shows when it comes back.
  Counter.Write("7030012\r\n");
  ASSERT_TRUE(CaptionBecomes("7030012"));
  Choose("Large reading");
  EXPECT_EQ(Readout.Reading()->text(), "7030012");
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
