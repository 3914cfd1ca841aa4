#include "Shape.h"

#include <QPainter>
#include <algorithm>

TShape::TShape(QWidget* Parent) : QWidget(Parent) {}

void TShape::SetFillColor(const QColor& Color) {
  FFillColor = Color;
  update();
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
