#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Converts the dialog-unit layout of a window into pixels: a horizontal unit
// is a quarter of the font's average letter width, a vertical unit an
// eighth of its height, so the arrangement keeps its proportions whatever
// font and screen the desktop uses.
class DialogUnits {
 public:
  explicit DialogUnits(const QWidget& window);

  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;

 private:
  double unitX_;
  double unitY_;
};
