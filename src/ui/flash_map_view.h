#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "engine/page_states.h"

// A picture of the part's flash: one cell per page in rows of 16 KB, a band
// per flash block, each cell filled by its page's state with a shade and a
// mark of its own (so the states stay apart without telling hues apart),
// and a legend under it. A cell's tooltip names its page, addresses and
// state. It scales with the widget and the screen; it paints only what it
// was last shown.
class FlashMapView : public QWidget {
  Q_OBJECT
 public:
  explicit FlashMapView(QWidget* parent = nullptr);

  // Repaints with `states` from now on.
  void Show(const PageStates& states);
  const PageStates& Shown() const { return states_; }

  // The page under `at` (widget coordinates), if any.
  std::optional<std::uint32_t> PageAt(const QPoint& at) const;
  // What the cell of `page` tells in its tooltip.
  QString PageText(std::uint32_t page) const;
  // The legend's words for a state.
  static QString StateName(PageState state);

  // The grid's cells grow with the width (up to a largest size); the
  // height follows.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Grid {
    int cell = 0;     // side of a cell with its gap
    int left = 0;     // x of the first column
    int top = 0;      // y of the first row
    int gutter = 0;   // width of the row labels left of the grid
    int bandGap = 0;  // between two bands
    int legendTop = 0;
  };
  Grid Layout() const;
  int RowCount() const;
  int Gutter() const;
  int Spacing() const;
  int BandGap(int cell) const;
  int GridHeight(int cell) const;
  // The cell's side for a widget `width` wide.
  int CellFor(int width) const;
  // The legend's height when it wraps at `width`; with a painter, draws it
  // from `top`.
  int Legend(int width, int top, QPainter* painter) const;
  QRect CellRect(const Grid& grid, std::uint32_t page) const;

  PageStates states_;
};
