#include "Glyphs.h"

#include <QBitmap>
#include <QColor>
#include <QPixmap>

namespace {

constexpr int kGlyphSize = 16;
const QColor kTransparentColour(128, 128, 0);

}  // namespace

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

QIcon GlyphIcon(const char* const Strip[]) {
  const QPixmap strip(Strip);
  QIcon icon;
  for (const auto& [mode, left] : {std::pair{QIcon::Normal, 0}, {QIcon::Disabled, kGlyphSize}}) {
    QPixmap image = strip.copy(left, 0, kGlyphSize, kGlyphSize);
    image.setMask(image.createMaskFromColor(kTransparentColour, Qt::MaskInColor));
    icon.addPixmap(image, mode);
  }
  return icon;
}
