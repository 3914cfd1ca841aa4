#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// One text from the pieces' characters, for usage texts that share their options.
template <size_t... Sizes>
constexpr std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> Joined(
    const char (&... Pieces)[Sizes]) {
  std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
  size_t end = 0;
  ((std::copy(Pieces, Pieces + Sizes - 1, text.begin() + end), end += Sizes - 1), ...);
  return text;
}

constexpr char kDescription[] = R"(
The front panel of a QRP frequency counter on a serial port: pick the counter's port, press
Open Port, read the readings and type programming codes to the counter.

Options:
  --log FILE  append each reading to FILE as a CSV row "time,reading": the local time in
              ISO 8601 with milliseconds and the offset from UTC, then the reading. Each row
              is written as the reading ends.
)";
constexpr char kHelpOption[] = R"(  --help      show this text and exit
)";
constexpr char kSynopsis[] = "Usage: qrp-counter-panel [--log FILE] [--chart] [--readout]";
constexpr char kChartOption[] =
    "  --chart     open the drift chart beside the panel (also on the display's context menu)\n"
    "  --readout   open the large readout beside the panel: a window the reading fills, also\n"
    "              full screen (\"Large reading\" on the display's context menu)\n";
constexpr auto kQtUsage = Joined(
    kSynopsis, kDescription, kChartOption, kHelpOption,
    R"(Qt's own options (-platform, -display, -geometry and the others) work as in any Qt program.

Exit status: 0 when the window is closed, also by SIGTERM, SIGINT or SIGHUP; 2 on an option
it does not know.
)");
constexpr auto kWin32Usage = Joined(kSynopsis, kDescription, kChartOption, kHelpOption, R"(
Exit status: 0 when the window is closed; 2 on an option it does not know.
)");

}  // namespace

const char* const kUsage = kQtUsage.data();
const char* const kWindowsUsage = kWin32Usage.data();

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
    if (argument == "--chart") {
      commandLine.Chart = true;
      continue;
    }
    if (argument == "--readout") {
      commandLine.Readout = true;
      continue;
    }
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
