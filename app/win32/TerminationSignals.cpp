// A Windows GUI program gets none of these signals: ending the session reaches its windows as
// messages that close them the normal way.
#include "TerminationSignals.h"

int TerminationSignalDescriptor() {
  return -1;
}

void TakeTerminationSignals(int) {}
