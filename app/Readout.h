// The readout: a window beside the panel whose reading fills it, for reading the counter from
// across the bench. What both windows share of it.
#pragma once

// The text height the windows measure their text at.
inline constexpr int kReadoutMeasureHeight = 100;
// The readout keeps room for a reading of this many digits at least, so that its type does not
// change size as readings of one digit fewer (the short gate) or the first bytes of one come.
inline constexpr char kReadoutRoom[] = "00000000";

// The largest text height in pixels at which a text TextWidth pixels wide at
// kReadoutMeasureHeight fits in a Width x Height area with a margin all round; at least 1.
int ReadoutTextHeight(int Width, int Height, int TextWidth);
