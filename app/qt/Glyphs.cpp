/*
 * Builds a button icon from a strip of two square glyphs side by side: left for normal, right for
 * disabled, each with kTransparentColour masked out.
 */
#include "Glyphs.h"

#include <QBitmap>
#include <QColor>
#include <QPixmap>

namespace {

const QColor kTransparentColour(128, 128, 0);

}  // namespace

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
