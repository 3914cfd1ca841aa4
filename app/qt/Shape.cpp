#include "Shape.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>

namespace {

// A lamp shows a state rather than taking input, so it is read as a static text.
QAccessibleInterface* LampAccessible(const QString&, QObject* Object) {
  if (auto* lamp = qobject_cast<TShape*>(Object)) {
    return new QAccessibleWidget(lamp, QAccessible::StaticText);
  }
  return nullptr;
}

}  // namespace

TShape::TShape(QWidget* Parent) : QWidget(Parent) {
  // Before any lamp is asked for its accessible interface.
  [[maybe_unused]] static const bool factoryInstalled =
      (QAccessible::installFactory(LampAccessible), true);
}

void TShape::SetFillColor(const QColor& Color) {
  FFillColor = Color;
  UpdateAccessibleName();
  update();
}

void TShape::SetLitColor(const QColor& LitColor) {
  FLitColor = LitColor;
  UpdateAccessibleName();
}

void TShape::UpdateAccessibleName() {
  // Setting the name also tells a screen reader that it changed.
  setAccessibleName(FFillColor == FLitColor ? QStringLiteral("on") : QStringLiteral("off"));
}

void TShape::paintEvent(QPaintEvent*) {
  const int side = std::min(width(), height());
  if (side <= 0) {
    return;
  }
  // The corners are rounded by an ellipse a quarter of the side across, as a GDI round
  // rectangle with that corner size is.
  const qreal cornerRadius = (side / 4) / 2.0;
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 0));
  painter.setBrush(FFillColor);
  // Without antialiasing an outline on x .. x + side - 1 covers exactly side pixels.
  painter.drawRoundedRect(QRectF((width() - side) / 2, (height() - side) / 2, side - 1, side - 1),
                          cornerRadius, cornerRadius);
}
