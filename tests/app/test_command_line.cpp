// The panel's options, as they are left once the toolkit's own are taken out.
#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

// --log always takes the next argument as its value, even one that looks like an option, so --log
// --chart logs to a file named --chart. The last --log wins, and an empty value is refused.
// --chart followed by a file takes that file as a chart file. Chart is set only by a --chart that
// takes no file: --chart a.csv --chart gives both a.csv and Chart. An empty argument after --chart
// is not taken as a file but refused as unexpected.
TEST(CommandLine, LogFileChartOrAReasonToRefuse) {
  const struct {
    std::vector<std::string> Arguments;
    std::string LogFile;
    bool Chart;
    // An empty Error means the arguments were accepted; the other fields are compared only then.
    std::string Error;
    // The files --chart FILE asks charts of.
    std::vector<std::string> ChartFiles{};
  } cases[] = {
      {{}, "", false, ""},
      {{"--log", "readings.csv"}, "readings.csv", false, ""},
      {{"--log=/tmp/a b.csv"}, "/tmp/a b.csv", false, ""},
      {{"--log", "-"}, "-", false, ""},
      {{"--log", "a.csv", "--log", "b.csv"}, "b.csv", false, ""},
      {{"--chart"}, "", true, ""},
      {{"--chart", "--log", "a.csv"}, "a.csv", true, ""},
      {{"--log", "a.csv", "--chart"}, "a.csv", true, ""},
      {{"--log", "--chart"}, "--chart", false, ""},
      {{"--log"}, "", false, "--log needs a file name"},
      {{"--log="}, "", false, "--log needs a file name"},
      {{"--log", ""}, "", false, "--log needs a file name"},
      {{"--logfile", "a.csv"}, "", false, "unknown option --logfile"},
      {{"--chart=yes"}, "", false, "unknown option --chart=yes"},
      {{"-platform", "offscreen"}, "", false, "unknown option -platform"},
      {{"--log", "a.csv", "b.csv"}, "a.csv", false, "unexpected argument b.csv"},
      {{"--chart", "night.csv"}, "", false, "", {"night.csv"}},
      {{"--chart", "a.csv", "--chart", "b.csv"}, "", false, "", {"a.csv", "b.csv"}},
      {{"--chart", "a.csv", "--chart"}, "", true, "", {"a.csv"}},
      {{"--chart", "--chart", "a.csv"}, "", true, "", {"a.csv"}},
      {{"--chart", "a.csv", "--log", "b.csv"}, "b.csv", false, "", {"a.csv"}},
      {{"--chart", "a.csv", "b.csv"}, "", false, "unexpected argument b.csv"},
      {{"--chart", ""}, "", true, "unexpected argument "},
  };
  // Joining the arguments with spaces puts each failure's whole command line into the trace.
  for (const auto& testCase : cases) {
    std::string arguments;
    for (const std::string& argument : testCase.Arguments) {
      arguments += argument + ' ';
    }
    SCOPED_TRACE(arguments);
    const TCommandLine commandLine = ParseCommandLine(testCase.Arguments);
    EXPECT_EQ(commandLine.Error, testCase.Error);
    // For refused cases the cases give no expected LogFile, Chart or ChartFiles, so only the
    // message is compared.
    if (testCase.Error.empty()) {
      EXPECT_EQ(commandLine.LogFile, testCase.LogFile);
      EXPECT_EQ(commandLine.Chart, testCase.Chart);
      EXPECT_EQ(commandLine.ChartFiles, testCase.ChartFiles);
    }
  }
  // Both usage texts must document the chart file, so the option is not left out of either
  // platform's help.
  EXPECT_NE(std::string(kUsage).find("--chart FILE"), std::string::npos);
  EXPECT_NE(std::string(kWindowsUsage).find("--chart FILE"), std::string::npos);
}

// --port may be repeated, and each value is appended in order, duplicates included. As with --log,
// the next argument is taken even if it starts with a dash. Only the exact name --port is known,
// so --ports is refused.
TEST(CommandLine, PortsAreKeptInTheirOrderAsTyped) {
  using TArguments = std::vector<std::string>;
  const struct {
    TArguments Arguments;
    TArguments Ports;
    std::string Error;
  } cases[] = {
      {{"--port", "rfc2217://shack-pi:2217"}, {"rfc2217://shack-pi:2217"}, ""},
      {{"--port=tcp://[::1]:4001", "--port", "/dev/ttyV0"}, {"tcp://[::1]:4001", "/dev/ttyV0"}, ""},
      {{"--port", "COM7", "--log", "a.csv", "--port", "COM7"}, {"COM7", "COM7"}, ""},
      {{"--port", "--chart"}, {"--chart"}, ""},
      {{"--port"}, {}, "--port needs a port name"},
      {{"--port="}, {}, "--port needs a port name"},
      {{"--ports", "COM1"}, {}, "unknown option --ports"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testing::PrintToString(testCase.Arguments));
    const TCommandLine commandLine = ParseCommandLine(testCase.Arguments);
    EXPECT_EQ(commandLine.Error, testCase.Error);
    if (testCase.Error.empty()) {
      EXPECT_EQ(commandLine.Ports, testCase.Ports);
    }
  }
  EXPECT_NE(std::string(kUsage).find("--port NAME"), std::string::npos);
  EXPECT_NE(std::string(kWindowsUsage).find("--port NAME"), std::string::npos);
}

// The table gives one option of each kind. WithValue also removes the argument after it, Alone
// removes only itself, and Joined matches by its prefix with the value attached. One or two
// leading dashes match but three do not. A WithValue option written with = is not taken, and a
// name must match exactly, as -reversed shows. A trailing -platform with no value is left for our
// own parser to refuse.
TEST(CommandLine, ToolkitOptionsAreTakenOutAsTheToolkitTakesThem) {
  constexpr TToolkitOption kOptions[] = {
      {"-platform", TToolkitOption::WithValue},
      {"-reverse", TToolkitOption::Alone},
      {"-style=", TToolkitOption::Joined},
  };
  using TArguments = std::vector<std::string>;
  const struct {
    TArguments Arguments;
    TArguments Left;
  } cases[] = {
      {{}, {}},
      {{"--bogus"}, {"--bogus"}},
      {{"-platform", "offscreen", "--bogus"}, {"--bogus"}},
      {{"--platform", "offscreen", "--log", "a.csv"}, {"--log", "a.csv"}},
      {{"--log", "a.csv", "-reverse", "--chart"}, {"--log", "a.csv", "--chart"}},
      {{"--reverse", "stray"}, {"stray"}},
      {{"-style=Windows", "--chart", "--style=Fusion"}, {"--chart"}},
      // Taken before ours are read, as the toolkit takes them.
      {{"--log", "-platform", "offscreen"}, {"--log"}},
      // Without its value the toolkit leaves it.
      {{"--chart", "-platform"}, {"--chart", "-platform"}},
      {{"-platform=offscreen", "-style", "-reversed", "---reverse"},
       {"-platform=offscreen", "-style", "-reversed", "---reverse"}},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(WithoutToolkitOptions(testCase.Arguments, kOptions), testCase.Left);
  }
}

// AsksForUsage works on the raw argc and argv, so --help counts wherever it appears, even after
// toolkit options; the single-dash -help does not.
TEST(CommandLine, UsageIsAskedForByHelpAnywhere) {
  const struct {
    std::vector<const char*> Argv;
    bool Asks;
  } cases[] = {
      {{"qrp-counter-panel"}, false},
      {{"qrp-counter-panel", "--help"}, true},
      {{"qrp-counter-panel", "-platform", "offscreen", "--help"}, true},
      {{"qrp-counter-panel", "--log", "a.csv"}, false},
      {{"qrp-counter-panel", "-help"}, false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(AsksForUsage(static_cast<int>(testCase.Argv.size()), testCase.Argv.data()),
              testCase.Asks);
  }
}

// --version counts even where the parser would read it as the value of --log, so it is found by
// scanning argv rather than by parsing.
TEST(CommandLine, VersionIsAskedForByVersionAnywhere) {
  const struct {
    std::vector<const char*> Argv;
    bool Asks;
  } cases[] = {
      {{"qrp-counter-panel"}, false},
      {{"qrp-counter-panel", "--version"}, true},
      {{"qrp-counter-panel", "--log", "a.csv", "--version"}, true},
      {{"qrp-counter-panel", "--log", "--version"}, true},
      {{"qrp-counter-panel", "-version"}, false},
      {{"qrp-counter-panel", "--help"}, false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(AsksForVersion(static_cast<int>(testCase.Argv.size()), testCase.Argv.data()),
              testCase.Asks);
  }
}

// --readout is a flag that takes no value, so --readout=yes is refused. After --log it is
// swallowed as the file name and leaves Readout false.
TEST(CommandLine, ReadoutBesideTheOtherOptions) {
  const struct {
    std::vector<std::string> Arguments;
    bool Readout;
    bool Chart;
    std::string Error;
  } cases[] = {
      {{}, false, false, ""},
      {{"--readout"}, true, false, ""},
      {{"--chart", "--readout", "--log", "a.csv"}, true, true, ""},
      {{"--log", "--readout"}, false, false, ""},
      {{"--readout=yes"}, false, false, "unknown option --readout=yes"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.Arguments.size());
    const TCommandLine commandLine = ParseCommandLine(testCase.Arguments);
    EXPECT_EQ(commandLine.Error, testCase.Error);
    // Unlike the other tests, Readout and Chart are checked even on refusal; after a refused
    // --readout=yes both must still be false.
    EXPECT_EQ(commandLine.Readout, testCase.Readout);
    EXPECT_EQ(commandLine.Chart, testCase.Chart);
  }
  EXPECT_NE(std::string(kUsage).find("--readout"), std::string::npos);
  EXPECT_NE(std::string(kWindowsUsage).find("--readout"), std::string::npos);
}

}  // namespace
