#include "Application.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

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
  // Called on the reader thread; the queued call runs the waiting calls on the main thread, under
  // the handler guard, so an exception from a port event's handler is shown as any handler's.
  SetMainThreadWakeUp([this] {
    QMetaObject::invokeMethod(
        this, [] { RunHandler([] { CheckSynchronize(); }); }, Qt::QueuedConnection);
  });
}

TApplication::~TApplication() {
  SetMainThreadWakeUp(nullptr);
}

QString TApplication::Title() {
  return QFileInfo(applicationFilePath()).completeBaseName();
}
