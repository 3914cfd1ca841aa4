// A status lamp, drawn the way the panel's shapes are: a rounded square of side min(width,
// height), centred in the bounds, with a one-pixel black outline, filled with the lamp colour.
// A screen reader reads it as a text that gives the lamp's state.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* Parent = nullptr);

  const QColor& FillColor() const { return FFillColor; }
  void SetFillColor(const QColor& Color);

  // The lamp's accessible name is "on" while it is filled with LitColor, else "off"; the caption
  // beside it is its label.
  void SetLitColor(const QColor& LitColor);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void UpdateAccessibleName();

  QColor FFillColor = Qt::white;
  QColor FLitColor;
};
