#include "Application.h"

#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QSvgRenderer>

#include "FrameInterval.h"
#include "FrontPanel.h"
#include "platform/Thread.h"

namespace {

// The icon the package installs. Qt SVG draws it here, not through its icon plugin, so the
// package depends on the library that does.
QIcon PanelIcon() {
  QSvgRenderer renderer(QStringLiteral(":/qrp-counter-panel.svg"));
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  // The classic Windows look of the panel: plain group box captions, grey 3D buttons.
  setStyle(QStringLiteral("Windows"));
  setWindowIcon(PanelIcon());
  FHeldRun.setSingleShot(true);
  FHeldRun.setTimerType(Qt::PreciseTimer);
  // A held run goes when its hold ends, whatever came meanwhile.
  connect(&FHeldRun, &QTimer::timeout, this, [this] {
    FCallPacer.Ran(TCallPacer::TClock::now());
    CheckSynchronizeShowingErrors();
  });
  // Called on the reader thread; the queued call runs the waiting calls on the main thread.
  SetMainThreadWakeUp([this] {
    QMetaObject::invokeMethod(
        this, [this] { RunWaitingCalls(); }, Qt::QueuedConnection);
  });
}

TApplication::~TApplication() {
  SetMainThreadWakeUp(nullptr);
}

void TApplication::RunWaitingCalls() {
  const auto hold = FCallPacer.Hold(TCallPacer::TClock::now(), FrameIntervalOf(primaryScreen()));
  if (hold > TCallPacer::TClock::duration::zero()) {
    if (!FHeldRun.isActive()) {
      // Rounded up, so that it fires in the next frame and not just before it.
      FHeldRun.start(std::chrono::ceil<std::chrono::milliseconds>(hold));
    }
    return;
  }
  FHeldRun.stop();
  CheckSynchronizeShowingErrors();
}

void TApplication::CheckSynchronizeShowingErrors() {
  // An exception from a port event's handler is shown in the error box as any handler's is.
  // Caught here, in our own frame: Qt's libraries are built without exception support, so an
  // exception must never unwind through them.
  try {
    CheckSynchronize();
  } catch (const std::exception& Error) {
    ShowErrorBox(ErrorBoxText(Error.what()));
  }
}

QString TApplication::Title() {
  return QFileInfo(applicationFilePath()).completeBaseName();
}

void TApplication::ShowErrorBox(const std::string& Text) {
  QMessageBox box(QMessageBox::Critical, Title(), QString::fromStdString(Text), QMessageBox::Ok,
                  activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
