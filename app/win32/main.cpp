// qrp-counter-panel.exe: the front panel of a QRP frequency counter on a COM port.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "ChartWindow.h"
#include "CommandLine.h"
#include "ConsoleControl.h"
#include "Form1.h"
#include "NamedPorts.h"
#include "ReadoutWindow.h"

namespace {

// The arguments after the program's name, in the system's code page as the log's path is opened.
std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int index = 1; index < count; ++index) {
    const int size = WideCharToMultiByte(CP_ACP, 0, wide[index], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide[index], -1, argument.data(), size, nullptr, nullptr);
    argument.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    arguments.push_back(std::move(argument));
  }
  LocalFree(wide);
  return arguments;
}

// A window program has no console: it writes to its standard output or error where it has one
// (redirected to a file or a pipe), with the system's line ends, and says it in a box otherwise.
void Tell(DWORD Stream, const std::string& Text, const std::string& BoxText, UINT BoxType) {
  const HANDLE handle = GetStdHandle(Stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) == FILE_TYPE_UNKNOWN) {
    SystemMessageBox(nullptr, WideOfSystemText(BoxText), ProgramTitle(), BoxType);
    return;
  }
  std::string lines;
  for (const char character : Text) {
    lines += character == '\n' ? "\r\n" : std::string(1, character);
  }
  DWORD written = 0;
  WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int ShowCommand) {
  const std::vector<std::string> arguments = Arguments();
  std::vector<const char*> argv{"qrp-counter-panel"};
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  if (AsksForUsage(static_cast<int>(argv.size()), argv.data())) {
    Tell(STD_OUTPUT_HANDLE, kWindowsUsage, kWindowsUsage, MB_ICONINFORMATION | MB_OK);
    return 0;
  }
  if (AsksForVersion(static_cast<int>(argv.size()), argv.data())) {
    Tell(STD_OUTPUT_HANDLE, kVersion, kVersion, MB_ICONINFORMATION | MB_OK);
    return 0;
  }
  const TCommandLine commandLine = ParseCommandLine(arguments);
  if (!commandLine.Error.empty()) {
    Tell(STD_ERROR_HANDLE, "qrp-counter-panel: " + commandLine.Error + "\n" + kWindowsUsage,
         commandLine.Error + "\n\n" + kWindowsUsage, MB_ICONERROR | MB_OK);
    return 2;
  }
  // Screen readers' calls reach the windows' accessible objects through the message loop.
  const TComUse com;
  // Before the panel, which hands it readings until the panel is gone.
  TChartWindow chart;
  TReadoutWindow readout;
  TForm1 form1(WithNamedPorts(PlatformPortDiscovery(), commandLine.Ports));
  form1.Panel.SetOnReading([&chart](const TByteString& Reading) { chart.Add(Reading); });
  form1.SetOnDriftChart([&chart, &form1] { chart.ShowBeside(form1.Handle()); });
  readout.LookLike(form1.lblDisplay);
  form1.Panel.SetOnCaption([&readout](const TByteString& Caption) { readout.SetCaption(Caption); });
  form1.SetOnLargeReading([&readout, &form1] { readout.ShowBeside(form1.Handle()); });
  if (!commandLine.LogFile.empty()) {
    form1.Panel.StartReadingLog(commandLine.LogFile);
  }
  form1.Show(ShowCommand);
  CloseOnConsoleControl(form1.Handle());
  if (commandLine.Chart) {
    chart.ShowBeside(form1.Handle());
  }
  // Each file's chart beside the one before, the first beside the panel.
  HWND beside = form1.Handle();
  for (const std::string& file : commandLine.ChartFiles) {
    if (const TChartWindow* opened = chart.OpenLogBeside(WideOfSystemText(file), beside)) {
      beside = opened->Handle();
    }
  }
  if (commandLine.Readout) {
    readout.ShowBeside(form1.Handle());
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CloseOnConsoleControl(nullptr);
  return 0;
}
