// A push button that never takes the focus, with a glyph left of its caption: a click on release
// inside it reaches its parent as WM_COMMAND with BN_CLICKED, as a standard button's does.
#pragma once

#include <windows.h>

inline constexpr wchar_t kSpeedButtonClass[] = L"TSpeedButton";

// The window class; CreateWindowExW's last argument is the glyph's strip (GlyphStrips.h).
void RegisterSpeedButtonClass(HINSTANCE Instance);
