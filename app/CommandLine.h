// The panel's own command-line options. A window's toolkit takes its own options (Qt's
// -platform, -display and the rest) out before these are read.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TCommandLine {
  // Empty: no readings log.
  std::string LogFile;
  // --port NAME, in the order given: put first in the port list.
  std::vector<std::string> Ports;
  // --chart: the drift chart opens with the panel.
  bool Chart = false;
  // --chart FILE: a chart of each log or saved CSV opens with the panel.
  std::vector<std::string> ChartFiles;
  // --readout: the large readout opens with the panel.
  bool Readout = false;
  // Why the options were not understood; empty when they were.
  std::string Error;
};

// One of a window toolkit's own options, which the toolkit takes out of the arguments.
struct TToolkitOption {
  // With one dash; the toolkit takes it with two as well.
  std::string_view Name;
  enum TForm { Alone, WithValue, Joined } Form;  // Joined: Name ends in '=' and the value follows
};

// The usage text of the Qt window's program, and of the Windows window's, which has no toolkit
// options and ends only by its window.
extern const char* const kUsage;
extern const char* const kWindowsUsage;
// "qrp-counter-panel 1.0" and a line end.
extern const char* const kVersion;

// Whether the raw arguments ask for the usage text, or for the version: they need no display,
// so they are looked for before the window's toolkit connects to one.
bool AsksForUsage(int Argc, const char* const* Argv);
bool AsksForVersion(int Argc, const char* const* Argv);
// The arguments as the toolkit leaves them once it has taken its own options out, so that ours
// are read before the toolkit starts (which, without a display, it cannot).
std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& Arguments,
                                               std::span<const TToolkitOption> Options);
// Arguments: those left after the program's name and the toolkit's own options.
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments);
