// What the bare echo programs share: the device opened raw, and a write of all the bytes.
#pragma once

#include <cstddef>

// The start of an echo program "NAME PORT": ends it with status 2 and the usage on any other
// command line; takes the termination signals into TerminateEvent before any thread starts;
// opens PORT for reading and writing in raw mode, blocking. Returns the device, or -1 (with the
// reason on stderr) when it cannot be opened.
int StartEcho(int Argc, char** Argv, int& TerminateEvent);
// Writes Count bytes of Buffer to Device; false when the device fails.
bool WriteAll(int Device, const char* Buffer, size_t Count);
