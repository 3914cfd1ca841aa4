// SIGTERM, SIGINT and SIGHUP as a readable descriptor, so that a program's main loop can wait for
// them: the panel ends on them the way closing its window does (the port is closed on the way
// out and the program exits with status 0), a benchmark's helper ends its run.
#pragma once

// Call first in main, before any other thread starts: blocks the signals in this thread and so
// in every thread started later, which leaves them to the descriptor this returns. A signal
// ignored on entry (as under nohup) stays ignored. -1 when there is none, and the signals end
// the program as they always do.
int TerminationSignalDescriptor();

// Reads the signals that have arrived on Descriptor, so that it is no longer readable.
void TakeTerminationSignals(int Descriptor);
