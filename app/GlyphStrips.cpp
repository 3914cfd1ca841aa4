/*
 * Holds the door glyph strips as XPM text and decodes one 16 x 16 image from a strip. The first
 * string gives width, height, colour count and characters per pixel. The colour lines follow it,
 * and then the pixel rows, one character per pixel.
 */
#include "GlyphStrips.h"

#include <cstdio>
#include <sstream>

// Open door: a dark red door swung open on a yellow doorway. Shut door: a dark red door with a
// cyan window and a yellow knob. The disabled images are grey outlines with a white shadow.
const char* const kOpenDoorStrip[] = {
    "32 16 6 1",
    ". c #808000",
    "g c #808080",
    "k c #000000",
    "r c #800000",
    "w c #FFFFFF",
    "y c #FFFF00",
    "................................",
    "......kkkkkkkkk.......ggggggggg.",
    "....kkkyyyyyyyk.....gggwwwwwwwgw",
    "..kkrrkyyyyyyyk...gg.wgw......gw",
    ".krrrrkyyyyyyyk..g.ww.gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    ".krrrrkyyyyyyyk..gw...gw......gw",
    "..kkrrkyyyyyyyk...gg..gw......gw",
    "....kkkkkkkkkkk....wgggggggggggw",
};
const char* const kShutDoorStrip[] = {
    "32 16 7 1",
    ". c #808000",
    "c c #00FFFF",
    "g c #808080",
    "k c #000000",
    "r c #800000",
    "w c #FFFFFF",
    "y c #FFFF00",
    "................................",
    "...kkkkkkkkkk......gggggggggg...",
    "...krrrrrrrrk......gwwwwwwwwgw..",
    "...krkkkkkkrk......gwgggggg.gw..",
    "...krkcccckrk......gwgwwwwgwgw..",
    "...krkcccckrk......gwgw...gwgw..",
    "...krkcccckrk......gwgw...gwgw..",
    "...krkkkkkkrk......gwggggggwgw..",
    "...krrrrrrrrk......gw.wwwwwwgw..",
    "...krrrrrryrk......gw.......gw..",
    "...krrrrrryrk......gw.......gw..",
    "...krrrrrrrrk......gw.......gw..",
    "...krrrrrrrrk......gw.......gw..",
    "...krrrrrrrrk......gw.......gw..",
    "...krrrrrrrrk......gw.......gw..",
    "...kkkkkkkkkk......ggggggggggw..",
};

TGlyphImage GlyphImage(const char* const Strip[], int Left) {
  int width = 0, height = 0, colours = 0, charsPerPixel = 0;
  // Only the colour count is used below; the image size comes from kGlyphSize.
  std::istringstream(Strip[0]) >> width >> height >> colours >> charsPerPixel;
  TRgb palette[256] = {};
  for (int index = 1; index <= colours; ++index) {
    unsigned value = 0;
    // A colour line is its key character followed by " c #" and six hex digits, so parsing starts
    // after the key.
    std::sscanf(Strip[index] + 1, " c #%6x", &value);
    // The palette is indexed by the key's byte; a pixel character with no colour line maps to the
    // zero-initialised entry.
    palette[static_cast<unsigned char>(Strip[index][0])] = {static_cast<uint8_t>(value >> 16),
                                                            static_cast<uint8_t>(value >> 8),
                                                            static_cast<uint8_t>(value)};
  }
  TGlyphImage image;
  for (int y = 0; y < kGlyphSize; ++y) {
    for (int x = 0; x < kGlyphSize; ++x) {
      // Pixel rows start right after the colour lines: with 6 colours, row y is Strip[7 + y], and
      // Left moves the window sideways to pick the normal or the disabled image.
      image.Pixels[y * kGlyphSize + x] =
          palette[static_cast<unsigned char>(Strip[1 + colours + y][Left + x])];
    }
  }
  return image;
}
