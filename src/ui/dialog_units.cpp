/*
 * Measures the window's font once, in the constructor; a later change of font does not reach an
 * existing object.
 */
#include "ui/dialog_units.h"

#include <QFontMetricsF>
#include <QWidget>
#include <cmath>

DialogUnits::DialogUnits(const QWidget& window) {
  const QFontMetricsF metrics(window.font());
  // The average width of the letters, as dialog units have always been taken.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  unitX_ = metrics.horizontalAdvance(letters) / static_cast<qreal>(letters.size()) / 4.0;
  unitY_ = metrics.height() / 8.0;
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  // The edges are rounded, not the sizes, so neighbours meet without a gap: with unitX_ at 1.5, x
  // 1 and width 1 span pixels 2 to 3, and x 2 starts at 3.
  const int left = static_cast<int>(std::lround(x * unitX_));
  const int top = static_cast<int>(std::lround(y * unitY_));
  const int right = static_cast<int>(std::lround((x + width) * unitX_));
  const int bottom = static_cast<int>(std::lround((y + height) * unitY_));
  return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::Size(int width, int height) const {
  return Rect(0, 0, width, height).size();
}
