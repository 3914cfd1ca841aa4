// The panel's own command-line options. A window's toolkit takes its own options (Qt's
// -platform, -display and the rest) out before these are read.
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
  // Empty: no readings log.
  std::string LogFile;
  // --chart: the drift chart opens with the panel.
  bool Chart = false;
  // --readout: the large readout opens with the panel.
  bool Readout = false;
  // Why the options were not understood; empty when they were.
  std::string Error;
};

// The usage text of the Qt window's program, and of the Windows window's, which has no toolkit
// options and ends only by its window.
extern const char* const kUsage;
extern const char* const kWindowsUsage;

// Whether the raw arguments ask for the usage text: it needs no display, so it is looked for
// before the window's toolkit connects to one.
bool AsksForUsage(int Argc, const char* const* Argv);
// Arguments: those left after the program's name and the toolkit's own options.
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments);
