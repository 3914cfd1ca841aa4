// A Windows GUI program gets none of these signals: ending the session reaches its windows as
// messages that close them the normal way, and a console's Ctrl+C closes the panel's window
// through ConsoleControl.
#include "TerminationSignals.h"

int TerminationSignalDescriptor() {
  return -1;
}

void TakeTerminationSignals(int) {}
