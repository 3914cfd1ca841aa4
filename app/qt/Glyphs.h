// The two door glyphs of the Open Port and Close Port buttons.
#pragma once

#include <QIcon>

#include "GlyphStrips.h"

// The strip as an icon: its left half for the normal, its right half for the disabled mode.
QIcon GlyphIcon(const char* const Strip[]);
