// A status lamp, drawn the way the panel's shapes are: a rounded square of side min(width,
// height), centred in the bounds, with a one-pixel black outline, filled with the lamp colour.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* Parent = nullptr);

  const QColor& FillColor() const { return FFillColor; }
  void SetFillColor(const QColor& Color);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QColor FFillColor = Qt::white;
};
