#include "Application.h"

#include <QFileInfo>
#include <QMessageBox>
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

void TApplication::RunHandler(const std::function<void()>& Handler) {
  // Caught here, in our own frame: Qt's widget libraries are built without exception support,
  // so an exception must never unwind through them.
  try {
    Handler();
  } catch (const std::exception& Error) {
    ShowException(Error);
  }
}

void TApplication::ShowException(const std::exception& Error) {
  QMessageBox box(QMessageBox::Critical, Title(), ErrorBoxText(Error.what()), QMessageBox::Ok,
                  activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString ErrorBoxText(const std::string& Message) {
  std::string text = Message;
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
    text += '.';
  }
  // The message comes from the system (and the port name), in the system's encoding.
  QString shown = QString::fromLocal8Bit(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}
