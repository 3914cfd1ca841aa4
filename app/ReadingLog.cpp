#include "ReadingLog.h"

#include <QMetaObject>
#include <cstdlib>
#include <stdexcept>

#include "Application.h"
#include "CodePage.h"
#include "Form1.h"

bool TReadingLog::Open(const QString& Path) {
  FFile.setFileName(Path);
  // Unbuffered, so each row goes to the file in one write as it is appended.
  return FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void TReadingLog::Append(const TByteString& Reading) {
  // A row that cannot be written (a full disk) is lost; the panel goes on showing readings.
  FFile.write(ReadingLogRow(QDateTime::currentDateTime(), Reading));
}

QByteArray ReadingLogRow(const QDateTime& Time, const TByteString& Reading) {
  // With the offset, rows stay in order and comparable across a change to or from summer time.
  // Written as +00:00 on Greenwich time too (not Z), so every row has the same shape.
  const int offset = Time.offsetFromUtc();
  const QString zone = QStringLiteral("%1%2:%3")
                           .arg(offset < 0 ? '-' : '+')
                           .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                           .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
  QByteArray row = (Time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + zone).toUtf8();
  QByteArray text = QString::fromStdU16String(TextOfBytes(Reading)).toUtf8();
  if (text.contains(',') || text.contains('"')) {
    text = '"' + text.replace('"', "\"\"") + '"';
  }
  return row + ',' + text + '\n';
}

void StartReadingLog(TReadingLog& Log, TForm1& Form, const QString& Path) {
  if (Log.Open(Path)) {
    Form.SetOnReading([&Log](const TByteString& Reading) { Log.Append(Reading); });
    return;
  }
  // In the system's encoding, as the error box reads its messages.
  const std::string message = "Cannot open the readings log " + Path.toLocal8Bit().toStdString() +
                              "\r" + Log.ErrorString().toLocal8Bit().toStdString();
  QMetaObject::invokeMethod(
      &Form, [message] { TApplication::ShowException(std::runtime_error(message)); },
      Qt::QueuedConnection);
}
