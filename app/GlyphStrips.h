// The two door glyphs of the Open Port and Close Port buttons, for every window.
#pragma once

#include <array>

#include "SystemColours.h"

// Each glyph is a 32 x 16, 16-colour strip in XPM form: the normal image, then the disabled
// image. Olive (128, 128, 0) is the transparent colour.
extern const char* const kOpenDoorStrip[];
extern const char* const kShutDoorStrip[];

inline constexpr int kGlyphSize = 16;
inline constexpr TRgb kGlyphTransparent{128, 128, 0};

// One 16 x 16 image of a strip, row by row from the top.
struct TGlyphImage {
  std::array<TRgb, kGlyphSize * kGlyphSize> Pixels;
};

// The image whose left column in the strip is Left: 0 the normal, kGlyphSize the disabled one.
TGlyphImage GlyphImage(const char* const Strip[], int Left);
