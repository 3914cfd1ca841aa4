/*
 * Shows the panel's reading large, in a window set up not to take the keyboard. LookLike copies
 * the display label's font, colours and text. SetCaption only stores each new caption, and while
 * the window is visible asks a paced call, timed by the screen's frame interval, to put it on the
 * label. FitText scales the font to the window on every caption shown and every resize. The menu's
 * tick and a double click both go through SetFullScreen.
 */
#include "qt/ReadoutWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "CodePage.h"
#include "FrameInterval.h"
#include "Readout.h"

TReadoutWindow::TReadoutWindow(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowDoesNotAcceptFocus),
      FReading(new QLabel(this)),
      FFullScreen(new QAction(QStringLiteral("Full screen"), this)),
      FShowCaption([this] { return FrameIntervalOf(screen()); }, [this] { ShowCaption(); }) {
  // The panel is the program: closing it ends the program with the readout open.
  setAttribute(Qt::WA_QuitOnClose, false);
  // With the window flag above, showing or clicking the readout leaves the keys with the panel.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setWindowTitle(QStringLiteral("Reading"));
  resize(640, 240);
  FReading->setAlignment(Qt::AlignCenter);
  FReading->setTextFormat(Qt::PlainText);
  FReading->setAutoFillBackground(true);
  // The window's size sets the text's, never the other way round.
  FReading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // A right click on the text passes to the window, which opens its own menu.
  FReading->setContextMenuPolicy(Qt::NoContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FReading);

  FFullScreen->setCheckable(true);
  connect(FFullScreen, &QAction::toggled, this, &TReadoutWindow::SetFullScreen);
  auto* menu = new QMenu(this);
  menu->addAction(FFullScreen);
  connect(menu->addAction(QStringLiteral("Close")), &QAction::triggered, this, &QWidget::close);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, menu,
          [this, menu](const QPoint& At) { menu->popup(mapToGlobal(At)); });
}

void TReadoutWindow::LookLike(const QLabel& Display) {
  FReading->setFont(Display.font());
  FReading->setPalette(Display.palette());
  FCaption = Display.text();
  ShowCaption();
}

void TReadoutWindow::SetCaption(const TByteString& Caption) {
  FCaption = QString::fromStdU16String(TextOfBytes(Caption));
  // While hidden, the caption is only kept; ShowBeside puts it on the label when the window opens.
  if (isVisible()) {
    FShowCaption.Request();
  }
}

void TReadoutWindow::ShowCaption() {
  FReading->setText(FCaption);
  FitText();
}

void TReadoutWindow::ShowBeside(const QWidget& Panel) {
  if (!isVisible()) {
    // Below the panel where the screen has room, else above it.
    const QRect panel = Panel.frameGeometry();
    const QRect screen = Panel.screen()->availableGeometry();
    QPoint at(panel.left(), panel.bottom() + 1);
    // E.g. panel bottom 500, window 300 high, screen bottom 768: 501 + 300 passes 768, so the
    // window goes to the panel's top minus 300, but not above the screen's top.
    if (at.y() + frameGeometry().height() > screen.bottom()) {
      at.setY(std::max(screen.top(), panel.top() - frameGeometry().height()));
    }
    move(at);
  }
  ShowCaption();
  show();
}

void TReadoutWindow::SetFullScreen(bool FullScreen) {
  // Keeps the menu's tick in step after a double click; setting the value it already has emits no
  // toggled, so there is no loop.
  FFullScreen->setChecked(FullScreen);
  // The window's state alone: showFullScreen would activate the window, taking the keys.
  if (FullScreen != isFullScreen()) {
    // XOR flips only the full-screen bit, keeping any other window state.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
  }
}

void TReadoutWindow::resizeEvent(QResizeEvent* Event) {
  FitText();
  QWidget::resizeEvent(Event);
}

void TReadoutWindow::mouseDoubleClickEvent(QMouseEvent*) {
  SetFullScreen(!isFullScreen());
}

// Set only when it changes: a new font lays the label out anew.
void TReadoutWindow::FitText() {
  QFont font = FReading->font();
  font.setPixelSize(kReadoutMeasureHeight);
  const QFontMetrics metrics(font);
  // The wider of the caption and kReadoutRoom, measured at kReadoutMeasureHeight, gives with the
  // window's size the pixel height.
  const int textWidth = std::max(metrics.horizontalAdvance(FCaption),
                                 metrics.horizontalAdvance(QString::fromLatin1(kReadoutRoom)));
  const int height = ReadoutTextHeight(width(), this->height(), textWidth);
  if (FReading->font().pixelSize() != height) {
    font.setPixelSize(height);
    FReading->setFont(font);
  }
}
