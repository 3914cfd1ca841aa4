// qrp-counter-panel: the front panel of a QRP frequency counter on a serial port.
#include <cstdio>

#include "Application.h"
#include "CloseOnTerminationSignal.h"
#include "CommandLine.h"
#include "Form1.h"
#include "TerminationSignals.h"
#include "qt/ChartWindow.h"
#include "qt/ReadoutWindow.h"

int main(int argc, char* argv[]) {
  if (AsksForUsage(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const int terminationSignals = TerminationSignalDescriptor();
  // Takes Qt's own options out of the arguments.
  TApplication application(argc, argv);
  std::vector<std::string> arguments;
  for (const QString& argument : TApplication::arguments().mid(1)) {
    arguments.push_back(argument.toLocal8Bit().toStdString());
  }
  const TCommandLine commandLine = ParseCommandLine(arguments);
  if (!commandLine.Error.empty()) {
    std::fprintf(stderr, "qrp-counter-panel: %s\n%s", commandLine.Error.c_str(), kUsage);
    return 2;
  }
  CloseWindowsOnTerminationSignal(terminationSignals);
  // Made before the window, whose panel hands it readings until the window is gone.
  TChartWindow chart;
  TReadoutWindow readout;
  TForm1 form1;
  if (!commandLine.LogFile.empty()) {
    form1.Panel.StartReadingLog(commandLine.LogFile);
  }
  form1.Panel.SetOnReading([&chart](const TByteString& Reading) { chart.Add(Reading); });
  form1.Panel.SetOnCaption([&readout](const TByteString& Caption) { readout.SetCaption(Caption); });
  readout.LookLike(*form1.lblDisplay);
  AddDisplayMenu(*form1.lblDisplay, chart, readout);
  form1.show();
  if (commandLine.Chart) {
    chart.ShowBeside(form1);
  }
  if (commandLine.Readout) {
    readout.ShowBeside(form1);
  }
  return application.exec();
}
