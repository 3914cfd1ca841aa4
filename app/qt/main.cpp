// qrp-counter-panel: the front panel of a QRP frequency counter on a serial port.
#include <QFile>
#include <cstdio>

#include "Application.h"
#include "CloseOnTerminationSignal.h"
#include "CommandLine.h"
#include "Form1.h"
#include "NamedPorts.h"
#include "TerminationSignals.h"
#include "qt/ChartWindow.h"
#include "qt/ReadoutWindow.h"

namespace {

// The options QApplication takes out of the arguments: its own, QGuiApplication's and the xcb
// platform's.
constexpr TToolkitOption kQtOptions[] = {
    {"-platform", TToolkitOption::WithValue},
    {"-platformpluginpath", TToolkitOption::WithValue},
    {"-platformtheme", TToolkitOption::WithValue},
    {"-plugin", TToolkitOption::WithValue},
    {"-qwindowgeometry", TToolkitOption::WithValue},
    {"-geometry", TToolkitOption::WithValue},
    {"-qwindowtitle", TToolkitOption::WithValue},
    {"-title", TToolkitOption::WithValue},
    {"-qwindowicon", TToolkitOption::WithValue},
    {"-icon", TToolkitOption::WithValue},
    {"-session", TToolkitOption::WithValue},
    {"-style", TToolkitOption::WithValue},
    {"-style=", TToolkitOption::Joined},
    {"-stylesheet", TToolkitOption::WithValue},
    {"-stylesheet=", TToolkitOption::Joined},
    {"-qmljsdebugger=", TToolkitOption::Joined},
    {"-display", TToolkitOption::WithValue},
    {"-name", TToolkitOption::WithValue},
    {"-visual", TToolkitOption::WithValue},
    {"-reverse", TToolkitOption::Alone},
    {"-testability", TToolkitOption::Alone},
    {"-widgetcount", TToolkitOption::Alone},
    {"-dograb", TToolkitOption::Alone},
    {"-nograb", TToolkitOption::Alone},
};

}  // namespace

int main(int argc, char* argv[]) {
  if (AsksForUsage(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (AsksForVersion(argc, argv)) {
    std::fputs(kVersion, stdout);
    return 0;
  }
  // Read before Qt starts, which aborts where there is no display.
  const TCommandLine commandLine =
      ParseCommandLine(WithoutToolkitOptions({argv + 1, argv + argc}, kQtOptions));
  if (!commandLine.Error.empty()) {
    std::fprintf(stderr, "qrp-counter-panel: %s\n%s", commandLine.Error.c_str(), kUsage);
    return 2;
  }
  const int terminationSignals = TerminationSignalDescriptor();
  TApplication application(argc, argv);
  CloseWindowsOnTerminationSignal(terminationSignals);
  // Made before the window, whose panel hands it readings until the window is gone.
  TChartWindow chart;
  TReadoutWindow readout;
  TForm1 form1(WithNamedPorts(PlatformPortDiscovery(), commandLine.Ports));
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
  // Each file's chart beside the one before, the first beside the panel.
  const QWidget* beside = &form1;
  for (const std::string& file : commandLine.ChartFiles) {
    if (const TChartWindow* opened =
            chart.OpenLogBeside(QFile::decodeName(file.c_str()), *beside)) {
      beside = opened;
    }
  }
  if (commandLine.Readout) {
    readout.ShowBeside(form1);
  }
  return application.exec();
}
