// The panel's options, as they are left once Qt has taken its own.
#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

TEST(CommandLine, LogFileOrAReasonToRefuse) {
  const struct {
    std::vector<std::string> Arguments;
    std::string LogFile;
    std::string Error;
  } cases[] = {
      {{}, "", ""},
      {{"--log", "readings.csv"}, "readings.csv", ""},
      {{"--log=/tmp/a b.csv"}, "/tmp/a b.csv", ""},
      {{"--log", "-"}, "-", ""},
      {{"--log", "a.csv", "--log", "b.csv"}, "b.csv", ""},
      {{"--log"}, "", "--log needs a file name"},
      {{"--log="}, "", "--log needs a file name"},
      {{"--log", ""}, "", "--log needs a file name"},
      {{"--logfile", "a.csv"}, "", "unknown option --logfile"},
      {{"-platform", "offscreen"}, "", "unknown option -platform"},
      {{"--log", "a.csv", "b.csv"}, "a.csv", "unexpected argument b.csv"},
  };
  for (const auto& testCase : cases) {
    std::string arguments;
    for (const std::string& argument : testCase.Arguments) {
      arguments += argument + ' ';
    }
    SCOPED_TRACE(arguments);
    const TCommandLine commandLine = ParseCommandLine(testCase.Arguments);
    EXPECT_EQ(commandLine.Error, testCase.Error);
    if (testCase.Error.empty()) {
      EXPECT_EQ(commandLine.LogFile, testCase.LogFile);
    }
  }
}

TEST(CommandLine, ChartBesideTheLog) {
  const struct {
    std::vector<std::string> Arguments;
    bool Chart;
    std::string LogFile;
    std::string Error;
  } cases[] = {
      {{}, false, "", ""},
      {{"--chart"}, true, "", ""},
      {{"--chart", "--log", "a.csv"}, true, "a.csv", ""},
      {{"--log", "a.csv", "--chart"}, true, "a.csv", ""},
      {{"--log", "--chart"}, false, "--chart", ""},
      {{"--chart=yes"}, false, "", "unknown option --chart=yes"},
  };
  for (const auto& testCase : cases) {
    std::string arguments;
    for (const std::string& argument : testCase.Arguments) {
      arguments += argument + ' ';
    }
    SCOPED_TRACE(arguments);
    const TCommandLine commandLine = ParseCommandLine(testCase.Arguments);
    EXPECT_EQ(commandLine.Error, testCase.Error);
    if (testCase.Error.empty()) {
      EXPECT_EQ(commandLine.Chart, testCase.Chart);
      EXPECT_EQ(commandLine.LogFile, testCase.LogFile);
    }
  }
}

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

}  // namespace
