// qserialport-echo PORT: a peer in the echo benchmark. QSerialPort in Qt's event loop writes back
// everything each readyRead brings, until SIGTERM ends the process.
#include <QCoreApplication>
#include <QSerialPort>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  QSerialPort port(QString::fromLocal8Bit(argv[1]));
  if (!port.open(QIODevice::ReadWrite) || !port.setBaudRate(9600) ||
      !port.setDataBits(QSerialPort::Data8) || !port.setParity(QSerialPort::NoParity) ||
      !port.setStopBits(QSerialPort::OneStop) || !port.setFlowControl(QSerialPort::NoFlowControl)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], port.errorString().toLocal8Bit().constData());
    return 1;
  }
  QObject::connect(&port, &QSerialPort::readyRead, &port, [&port] { port.write(port.readAll()); });
  QObject::connect(&port, &QSerialPort::errorOccurred, &application,
                   [](QSerialPort::SerialPortError Error) {
                     if (Error != QSerialPort::NoError) {
                       QCoreApplication::exit(1);
                     }
                   });
  return application.exec();
}
