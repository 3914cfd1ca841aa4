// Ctrl+C, Ctrl+Break and the closing of the console a window program was started from: each
// closes the window as the user does, so the port is let go before the program ends, as Ctrl+C
// and the closing of its terminal do on Linux.
#pragma once

#include <windows.h>

// Joins the console of the program that started this one, where there is one (a window program
// has none of its own), and from now on its Ctrl+C, Ctrl+Break and closing close Window; with
// null, they end the program as they do by default.
void CloseOnConsoleControl(HWND Window);
