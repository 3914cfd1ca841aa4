// A push button that never takes the focus, with a glyph left of its caption: a click on release
// inside it reaches its parent as WM_COMMAND with BN_CLICKED, as a standard button's does.
#pragma once

#include <windows.h>

inline constexpr wchar_t kSpeedButtonClass[] = L"TSpeedButton";

// The window class; CreateWindowExW's last argument is the glyph's strip (GlyphStrips.h).
void RegisterSpeedButtonClass(HINSTANCE Instance);
// The glyph is drawn at Dpi (the system's until this is called), scaled from 16 x 16 at 96.
void SetSpeedButtonDpi(HWND Button, int Dpi);
