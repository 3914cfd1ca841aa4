/*
 * Builds the two usage texts at compile time from shared pieces, finds --help and --version in the
 * raw arguments, and strips toolkit options. It then parses what is left into a TCommandLine.
 * Stripping must come first, since ParseCommandLine reports any argument it does not know and
 * stops at the first one.
 */
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// One text from the pieces' characters, for usage texts that share their options.
template <size_t... Sizes>
constexpr std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> Joined(
    const char (&... Pieces)[Sizes]) {
  // Each piece's size counts its closing NUL. Those are dropped and one is added, so "ab" and
  // "xyz" (sizes 3 and 4) make 6 chars. The array starts zeroed, so its last char is that NUL.
  std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> text{};
  size_t end = 0;
  ((std::copy(Pieces, Pieces + Sizes - 1, text.begin() + end), end += Sizes - 1), ...);
  return text;
}

// Starts with a line break, so the synopsis before it ends its line.
constexpr char kDescription[] = R"(
The front panel of a QRP frequency counter on a serial port: pick the counter's port, press
Open Port, read the readings and type programming codes to the counter.

Options:
  --log FILE  append each reading to FILE as a CSV row "time,reading": the local time in
              ISO 8601 with milliseconds and the offset from UTC, then the reading. Each row
              is written as the reading ends.
  --port NAME add NAME to the port list, first and selected, as typed; may be given more
              than once. A counter at a remote station: rfc2217://HOST:PORT (the line
              settings go to the station) or tcp://HOST:PORT (bytes only).
)";
constexpr char kHelpOption[] = R"(  --help      show this text and exit
  --version   show the program's version and exit
)";
constexpr char kSynopsis[] =
    "Usage: qrp-counter-panel [--log FILE] [--port NAME]... [--chart] [--chart FILE]... "
    "[--readout]";
constexpr char kChartOption[] =
    "  --chart     open the drift chart beside the panel (also on the display's context menu)\n"
    "  --chart FILE\n"
    "              open a drift chart of FILE, a log that --log or the chart's Save CSV wrote,\n"
    "              beside the panel (\"Open...\" in the chart); the live chart goes on\n"
    "  --readout   open the large readout beside the panel: a window the reading fills, also\n"
    "              full screen (\"Large reading\" on the display's context menu)\n";
// The Qt text ends with Qt's option note and the signal exit statuses; the Windows text has
// neither.
constexpr auto kQtUsage = Joined(
    kSynopsis, kDescription, kChartOption, kHelpOption,
    R"(Qt's own options (-platform, -display, -geometry and the others) work as in any Qt program.

Exit status: 0 when the window is closed, also by SIGTERM, SIGINT or SIGHUP; 2 on an option
it does not know, found before the window needs a display.
)");
constexpr auto kWin32Usage = Joined(kSynopsis, kDescription, kChartOption, kHelpOption, R"(
Exit status: 0 when the window is closed; 2 on an option it does not know.
)");

// Looks from index 1, past the program's name, for an exact match anywhere, so "--help=x" does not
// count.
bool HasArgument(int Argc, const char* const* Argv, const char* Argument) {
  for (int index = 1; index < Argc; ++index) {
    if (std::strcmp(Argv[index], Argument) == 0) {
      return true;
    }
  }
  return false;
}

// How many arguments from Arguments[Index] on are the toolkit option found there: 0 when none.
size_t ToolkitOptionLength(const std::vector<std::string>& Arguments, size_t Index,
                           std::span<const TToolkitOption> Options) {
  std::string_view argument = Arguments[Index];
  if (argument.starts_with("--")) {
    // Two dashes become one, so "--platform" matches the name "-platform".
    argument.remove_prefix(1);
  }
  for (const TToolkitOption& option : Options) {
    switch (option.Form) {
      case TToolkitOption::Alone:
        if (argument == option.Name) {
          return 1;
        }
        break;
      case TToolkitOption::WithValue:
        // The toolkit leaves an option whose value is missing.
        if (argument == option.Name && Index + 1 < Arguments.size()) {
          return 2;
        }
        break;
      case TToolkitOption::Joined:
        // A prefix match: a Name such as "-style=" takes "-style=fusion" as one argument.
        if (argument.starts_with(option.Name)) {
          return 1;
        }
        break;
    }
  }
  return 0;
}

// The value of the option Name at Arguments[Index], as "NAME VALUE" (Index then moves past the
// value; empty when there is none) or "NAME=VALUE"; nothing when the argument is another.
std::optional<std::string> OptionValue(const std::vector<std::string>& Arguments, size_t& Index,
                                       const std::string& Name) {
  const std::string& argument = Arguments[Index];
  if (argument == Name) {
    // Index is moved onto the value here, and ParseCommandLine's loop then steps past it. "--log"
    // as the last argument gives an empty value.
    return Index + 1 < Arguments.size() ? Arguments[++Index] : std::string();
  }
  if (argument.starts_with(Name + '=')) {
    return argument.substr(Name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

const char* const kUsage = kQtUsage.data();
const char* const kWindowsUsage = kWin32Usage.data();
// PANEL_VERSION must expand to a string literal for the literals to join.
const char* const kVersion = "qrp-counter-panel " PANEL_VERSION "\n";

bool AsksForUsage(int Argc, const char* const* Argv) {
  return HasArgument(Argc, Argv, "--help");
}

bool AsksForVersion(int Argc, const char* const* Argv) {
  return HasArgument(Argc, Argv, "--version");
}

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& Arguments,
                                               std::span<const TToolkitOption> Options) {
  std::vector<std::string> left;
  for (size_t index = 0; index < Arguments.size();) {
    const size_t length = ToolkitOptionLength(Arguments, index, Options);
    // An argument that is no toolkit option is kept and passed by one. A toolkit option is skipped
    // by its length, and the rest stay in order.
    if (length == 0) {
      left.push_back(Arguments[index++]);
    }
    index += length;
  }
  return left;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments) {
  TCommandLine commandLine;
  for (size_t index = 0; index < Arguments.size(); ++index) {
    const std::string& argument = Arguments[index];
    if (argument == "--chart") {
      // A file name follows, or another option (or nothing) for the live chart.
      if (index + 1 < Arguments.size() && !Arguments[index + 1].starts_with('-') &&
          !Arguments[index + 1].empty()) {
        commandLine.ChartFiles.push_back(Arguments[++index]);
      } else {
        commandLine.Chart = true;
      }
    } else if (argument == "--readout") {
      commandLine.Readout = true;
    } else if (const auto log = OptionValue(Arguments, index, "--log")) {
      if (log->empty()) {
        commandLine.Error = "--log needs a file name";
        return commandLine;
      }
      // A later --log replaces an earlier one.
      commandLine.LogFile = *log;
    } else if (const auto port = OptionValue(Arguments, index, "--port")) {
      if (port->empty()) {
        commandLine.Error = "--port needs a port name";
        return commandLine;
      }
      // Ports are kept in order, duplicates included.
      commandLine.Ports.push_back(*port);
    } else {
      // The first argument not understood ends the parse, and those after it are not read.
      // "--chart=FILE" lands here too, since --chart matches only exactly.
      commandLine.Error =
          (argument.starts_with('-') ? "unknown option " : "unexpected argument ") + argument;
      return commandLine;
    }
  }
  return commandLine;
}
