#include "CommandLine.h"

#include <cstring>

const char* const kUsage = R"(Usage: qrp-counter-panel [--log FILE]
The front panel of a QRP frequency counter on a serial port: pick the counter's port, press
Open Port, read the readings and type programming codes to the counter.

Options:
  --log FILE  append each reading to FILE as a CSV row "time,reading": the local time in
              ISO 8601 with milliseconds and the offset from UTC, then the reading. Each row
              is written as the reading ends.
  --help      show this text and exit
Qt's own options (-platform, -display, -geometry and the others) work as in any Qt program.

Exit status: 0 when the window is closed, also by SIGTERM, SIGINT or SIGHUP; 2 on an option
it does not know.
)";

bool AsksForUsage(int Argc, const char* const* Argv) {
  for (int index = 1; index < Argc; ++index) {
    if (std::strcmp(Argv[index], "--help") == 0) {
      return true;
    }
  }
  return false;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments) {
  const std::string logOption = "--log";
  TCommandLine commandLine;
  for (size_t index = 0; index < Arguments.size(); ++index) {
    const std::string& argument = Arguments[index];
    if (argument == logOption && index + 1 < Arguments.size()) {
      commandLine.LogFile = Arguments[++index];
    } else if (argument.starts_with(logOption + '=')) {
      commandLine.LogFile = argument.substr(logOption.size() + 1);
    } else if (argument != logOption) {
      commandLine.Error =
          (argument.starts_with('-') ? "unknown option " : "unexpected argument ") + argument;
      return commandLine;
    }
    if (commandLine.LogFile.empty()) {
      commandLine.Error = "--log needs a file name";
      return commandLine;
    }
  }
  return commandLine;
}
