// qrp-counter-panel: the front panel of a QRP frequency counter on a serial port.
#include <cstdio>

#include "Application.h"
#include "CommandLine.h"
#include "Form1.h"
#include "ReadingLog.h"
#include "TerminationSignals.h"

int main(int argc, char* argv[]) {
  if (AsksForUsage(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const int terminationSignals = TerminationSignalDescriptor();
  // Takes Qt's own options out of the arguments.
  TApplication application(argc, argv);
  const TCommandLine commandLine = ParseCommandLine(TApplication::arguments().mid(1));
  if (!commandLine.Error.isEmpty()) {
    std::fprintf(stderr, "qrp-counter-panel: %s\n%s", commandLine.Error.toLocal8Bit().constData(),
                 kUsage);
    return 2;
  }
  CloseWindowsOnTerminationSignal(terminationSignals);
  // Made before the window, which hands it readings until the window is gone.
  TReadingLog log;
  TForm1 form1;
  if (!commandLine.LogFile.isEmpty()) {
    StartReadingLog(log, form1, commandLine.LogFile);
  }
  form1.show();
  return application.exec();
}
