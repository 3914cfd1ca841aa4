// A status lamp, drawn the way the panel's shapes are: a rounded square of side min(width,
// height), centred in the bounds, with a one-pixel black outline, filled with the lamp colour.
// A screen reader reads it as a text that names the lamp and its state.
#pragma once

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* Parent = nullptr);

  const QColor& FillColor() const { return FFillColor; }
  void SetFillColor(const QColor& Color);

  // The lamp's accessible name is "<Caption>: on" while it is filled with LitColor, else
  // "<Caption>: off".
  void SetMeaning(const QString& Caption, const QColor& LitColor);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void UpdateAccessibleName();

  QColor FFillColor = Qt::white;
  QString FCaption;
  QColor FLitColor;
};
