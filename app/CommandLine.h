// The panel's own command-line options. Qt's (-platform, -display and the rest) are taken out by
// the application object before these are read.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
  // Empty: no readings log.
  QString LogFile;
  // Why the options were not understood; empty when they were.
  QString Error;
};

extern const char* const kUsage;

// Whether the raw arguments ask for the usage text: it needs no display, so it is looked for
// before the application object connects to one.
bool AsksForUsage(int Argc, const char* const* Argv);
// Arguments: those left after the program's name and Qt's own options.
TCommandLine ParseCommandLine(const QStringList& Arguments);
