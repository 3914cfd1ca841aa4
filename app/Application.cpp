#include "Application.h"

#include <QFileInfo>
#include <QMessageBox>

#include "platform/Thread.h"

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  // The classic Windows look of the panel: plain group box captions, grey 3D buttons.
  setStyle(QStringLiteral("Windows"));
  // Called on the reader thread; the queued call runs the waiting calls on the main thread.
  SetMainThreadWakeUp([this] {
    QMetaObject::invokeMethod(
        this, [] { CheckSynchronize(); }, Qt::QueuedConnection);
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
