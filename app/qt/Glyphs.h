// The two door glyphs of the Open Port and Close Port buttons.
#pragma once

#include <QIcon>

// Each glyph is a 32 x 16, 16-colour strip: the normal image, then the disabled image. Olive
// (128, 128, 0) is the transparent colour.
extern const char* const kOpenDoorStrip[];
extern const char* const kShutDoorStrip[];

// The strip as an icon: its left half for the normal, its right half for the disabled mode.
QIcon GlyphIcon(const char* const Strip[]);
