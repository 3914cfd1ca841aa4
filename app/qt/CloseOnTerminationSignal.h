// A termination signal closes the panel's windows as their close button does.
#pragma once

// Once the application object exists; Descriptor comes from TerminationSignalDescriptor (-1:
// nothing to watch).
void CloseWindowsOnTerminationSignal(int Descriptor);
