// SIGTERM, SIGINT and SIGHUP end the panel the way closing its window does, so the port is
// closed on the way out and the program exits with status 0.
#pragma once

// Call first in main, before the application object starts any thread: blocks the signals in
// this thread and so in every thread started later, which leaves them to the descriptor this
// returns. A signal ignored on entry (as under nohup) stays ignored. -1 when there is none, and
// the signals end the program as they always do.
int TerminationSignalDescriptor();

// Once the application object exists: a signal read from Descriptor closes every window as its
// close button does.
void CloseWindowsOnTerminationSignal(int Descriptor);
