/*
 * Draws the pages of flash memory as a grid of small cells, with address labels on the left and a
 * legend below, and names the page under the mouse in a tool tip. Show() replaces the states and
 * asks for a repaint. The geometry is not stored: Layout() works it out anew from the widget's
 * size and font whenever it is needed. Painting and hit testing both go through Layout() and
 * CellRect(), so a tool tip belongs to the cell drawn at that place.
 */
#include "ui/flash_map_view.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>

#include "engine/job_messages.h"

namespace {

// A row is 16 KB: eight rows for the 128 KB window.
constexpr int kColumns = 32;
// Cells (logical pixels, gap included) grow with the width between these;
// beyond the largest, the status list above takes what the window grows by.
constexpr int kSmallestCell = 5;
// Sets the width that sizeHint() asks for: 32 * 12 = 384 pixels of cells beside the gutter.
constexpr int kPreferredCell = 12;
constexpr int kLargestCell = 14;

// The rows a band's pages take; its last row may be partly filled.
int BandRows(const FlashBand& band) {
  // Rounds up: 32 pages take one row, 33 take (33 + 31) / 32 = 2, and an empty band takes none.
  return static_cast<int>((band.pageCount + kColumns - 1) / kColumns);
}

enum class Mark { None, Stripes, Slash, Dot, Dash, Check, Equals, Cross };

// How a state looks: shades go from light to dark as a page moves on from
// to do over erased and written to verified; the marks tell apart what a
// shade alone would not.
struct Look {
  QColor fill;
  QColor ink;  // the mark's and the border's colour
  Mark mark;
};

Look LookOf(PageState state) {
  // There is no default label, so a compiler can warn about a state without a case. Failed leaves
  // the switch and takes the look at the end.
  switch (state) {
    case PageState::OutsideFile:
      return {QColor(0xf2, 0xf2, 0xf2), QColor(0xc0, 0xc0, 0xc0), Mark::None};
    case PageState::Kernel:
      return {QColor(0x4a, 0x4a, 0x4a), QColor(0xb8, 0xb8, 0xb8), Mark::Stripes};
    case PageState::Protected:
      return {QColor(0xa8, 0xa8, 0xa8), QColor(0x30, 0x30, 0x30), Mark::Slash};
    case PageState::ToDo:
      return {QColor(0xff, 0xff, 0xff), QColor(0x30, 0x30, 0x30), Mark::Dot};
    case PageState::Erased:
      return {QColor(0xc6, 0xdb, 0xef), QColor(0x20, 0x40, 0x70), Mark::Dash};
    case PageState::Written:
      return {QColor(0x42, 0x92, 0xc6), QColor(0x10, 0x30, 0x60), Mark::None};
    case PageState::Verified:
      return {QColor(0x08, 0x30, 0x6b), QColor(0xff, 0xff, 0xff), Mark::Check};
    case PageState::Unchanged:
      return {QColor(0xf0, 0xe4, 0x42), QColor(0x50, 0x48, 0x00), Mark::Equals};
    case PageState::Failed:
      break;
  }
  return {QColor(0xd5, 0x5e, 0x00), QColor(0xff, 0xff, 0xff), Mark::Cross};
}

// The page's cell: `area` filled, bordered and marked; a page the mask
// protects that holds another state gets a dark corner.
void PaintCell(QPainter& painter, const QRectF& area, PageState state, bool isProtected) {
  const Look look = LookOf(state);
  const double side = area.width();
  // The pen grows with the cell but stays at least a pixel wide, so marks remain visible in the
  // smallest cells.
  const double pen = std::max(1.0, side / 9);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.fill);
  painter.drawRect(area);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(look.ink, pen, Qt::SolidLine, Qt::FlatCap));
  // Most marks keep 22% away from each edge: a cell with a side of 10 leaves them a square of 5.6.
  const QRectF inner = area.adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22);
  const QPointF centre = area.center();
  switch (look.mark) {
    case Mark::None:
      break;
    case Mark::Stripes:
      for (double y : {0.3, 0.5, 0.7}) {
        painter.drawLine(QPointF(area.left(), area.top() + side * y),
                         QPointF(area.right(), area.top() + side * y));
      }
      break;
    case Mark::Slash:
      painter.drawLine(area.bottomLeft(), area.topRight());
      break;
    case Mark::Dot:
      painter.setBrush(look.ink);
      painter.drawEllipse(centre, side / 9, side / 9);
      break;
    case Mark::Dash:
      painter.drawLine(QPointF(inner.left(), centre.y()), QPointF(inner.right(), centre.y()));
      break;
    case Mark::Check:
      painter.drawPolyline(QList<QPointF>{QPointF(inner.left(), centre.y()),
                                          QPointF(centre.x() - side * 0.05, inner.bottom()),
                                          QPointF(inner.right(), inner.top())});
      break;
    case Mark::Equals:
      for (double y : {0.38, 0.62}) {
        painter.drawLine(QPointF(inner.left(), area.top() + side * y),
                         QPointF(inner.right(), area.top() + side * y));
      }
      break;
    case Mark::Cross:
      painter.setPen(QPen(look.ink, pen * 1.5, Qt::SolidLine, Qt::FlatCap));
      painter.drawLine(inner.topLeft(), inner.bottomRight());
      painter.drawLine(inner.bottomLeft(), inner.topRight());
      break;
  }
  // The border comes after the mark and so covers the ends of stripes and slashes that run to the
  // edge. The inset of half a pixel puts the one-pixel pen on whole pixels, which keeps
  // antialiasing from blurring it.
  painter.setPen(QPen(look.ink, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
  // A page in state Protected already shows the slash, so the corner is left for pages where the
  // state hides the protection.
  if (isProtected && state != PageState::Protected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    painter.drawPolygon(QList<QPointF>{area.topLeft(), area.topLeft() + QPointF(side * 0.45, 0),
                                       area.topLeft() + QPointF(0, side * 0.45)});
  }
}

QString AddressLabel(std::uint32_t address) {
  return QString::fromStdString(AddressText(address));
}

// A new state has to be entered here by hand: if only kPageStateCount grows, this still compiles,
// and the spare entry holds the state with value 0.
constexpr std::array<PageState, kPageStateCount> kLegendOrder = {
    PageState::OutsideFile, PageState::Kernel,    PageState::Protected,
    PageState::ToDo,        PageState::Erased,    PageState::Written,
    PageState::Verified,    PageState::Unchanged, PageState::Failed};

}  // namespace

FlashMapView::FlashMapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("flashMap"));
  setAccessibleName(QStringLiteral("Flash map"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Makes layouts ask heightForWidth(), since a wider map has larger cells and a legend of fewer
  // lines.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // paintEvent() leaves the gaps between cells unpainted, so Qt has to fill the background first.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void FlashMapView::Show(const PageStates& states) {
  states_ = states;
  // Only schedules the painting; several calls before the event loop runs again end in one
  // repaint.
  update();
}

QString FlashMapView::StateName(PageState state) {
  switch (state) {
    case PageState::OutsideFile:
      return QStringLiteral("outside the file");
    case PageState::Kernel:
      return QStringLiteral("boot loader");
    case PageState::Protected:
      return QStringLiteral("protected");
    case PageState::ToDo:
      return QStringLiteral("to do");
    case PageState::Erased:
      return QStringLiteral("erased");
    case PageState::Written:
      return QStringLiteral("written");
    case PageState::Verified:
      return QStringLiteral("verified");
    case PageState::Unchanged:
      return QStringLiteral("unchanged");
    case PageState::Failed:
      break;
  }
  return QStringLiteral("failed");
}

QString FlashMapView::PageText(std::uint32_t page) const {
  const std::uint32_t first = PageOffset(page);
  // The second address is the page's last byte, not the start of the next page.
  QString text = QStringLiteral("Page %1: %2 to %3, %4")
                     .arg(page)
                     .arg(AddressLabel(first), AddressLabel(first + kFlashPageSize - 1),
                          StateName(states_.State(page)));
  if (states_.Protected(page) && states_.State(page) != PageState::Protected) {
    text += QStringLiteral(", protected");
  }
  return text;
}

// Each band starts on a row of its own: bands of 33 and 10 pages take 2 + 1 = 3 rows. With no
// bands the result is still 1, so the map keeps some height.
int FlashMapView::RowCount() const {
  int rows = 0;
  for (const FlashBand& band : states_.Layout().bands) {
    rows += BandRows(band);
  }
  return std::max(rows, 1);
}

// Measures and paints with the same wrapping: without a painter it only returns the height, which
// is what the size calculations use.
int FlashMapView::Legend(int width, int top, QPainter* painter) const {
  const QFontMetrics metrics = fontMetrics();
  const int swatch = metrics.height() - 2;
  const int space = metrics.horizontalAdvance(QLatin1Char(' '));
  int x = 0;
  int y = top;
  for (PageState state : kLegendOrder) {
    const QString name = StateName(state);
    const int itemWidth = swatch + space + metrics.horizontalAdvance(name) + 3 * space;
    // The test for x > 0 keeps an item wider than the whole legend from leaving an empty line
    // before it. With width 300 and items of 120, the third would end at 360 and moves to the next
    // line.
    if (x > 0 && x + itemWidth > width) {
      x = 0;
      y += metrics.height() + 2;
    }
    if (painter) {
      PaintCell(*painter, QRectF(x, y + 1, swatch, swatch), state, false);
      painter->setPen(palette().color(QPalette::WindowText));
      painter->drawText(QRect(x + swatch + space, y, itemWidth, metrics.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    x += itemWidth;
  }
  return y + metrics.height() - top;
}

int FlashMapView::Gutter() const {
  const QFontMetrics metrics = fontMetrics();
  return metrics.horizontalAdvance(QStringLiteral("0x00000")) + metrics.averageCharWidth();
}

int FlashMapView::Spacing() const {
  return fontMetrics().height() / 2;
}

int FlashMapView::BandGap(int cell) const {
  // Half a cell and two pixels, but no more than the spacing above the legend: with a text height
  // of 14, cells of 5 give 4, and cells of 12 give 7 instead of 8.
  return std::min(Spacing(), cell / 2 + 2);
}

int FlashMapView::GridHeight(int cell) const {
  // Gaps lie only between bands. The cast comes before the subtraction because the size is
  // unsigned, and max() turns the -1 of an empty layout into 0.
  const int gaps = std::max(static_cast<int>(states_.Layout().bands.size()) - 1, 0);
  return RowCount() * cell + gaps * BandGap(cell);
}

int FlashMapView::CellFor(int width) const {
  // With a gutter of 60, a width of 444 gives 384 / 32 = 12. A width smaller than the gutter makes
  // the quotient zero or negative, and the clamp then gives the smallest cell.
  return std::clamp((width - Gutter()) / kColumns, kSmallestCell, kLargestCell);
}

FlashMapView::Grid FlashMapView::Layout() const {
  Grid grid;
  grid.gutter = Gutter();
  // As large as the width allows, unless the layout gave less height.
  grid.cell = CellFor(width());
  // What the legend and the spacing leave for the grid. The loop takes a pixel off the cell until
  // the grid fits, and stops at kSmallestCell even if it does not.
  const int room = height() - Legend(width(), 0, nullptr) - Spacing();
  while (grid.cell > kSmallestCell && GridHeight(grid.cell) > room) --grid.cell;
  grid.bandGap = BandGap(grid.cell);
  const int gridWidth = grid.gutter + grid.cell * kColumns;
  // This is where the cells begin, to the right of the labels. With width 600, gutter 60 and cell
  // 14 the grid is 508 wide, so 46 pixels stay free on each side and left is 106.
  grid.left = std::max(0, (width() - gridWidth) / 2) + grid.gutter;
  grid.top = 0;
  grid.legendTop = grid.top + GridHeight(grid.cell) + Spacing();
  return grid;
}

QRect FlashMapView::CellRect(const Grid& grid, std::uint32_t page) const {
  int y = grid.top;
  for (const FlashBand& band : states_.Layout().bands) {
    if (page >= band.firstPage && page < band.firstPage + band.pageCount) {
      const int index = static_cast<int>(page - band.firstPage);
      // Page 40 of a band that starts at page 0 lands in column 8 of row 1. The rectangle is a
      // pixel smaller than the cell each way, which makes the gap between neighbours.
      return {grid.left + index % kColumns * grid.cell, y + index / kColumns * grid.cell,
              grid.cell - 1, grid.cell - 1};
    }
    y += BandRows(band) * grid.cell + grid.bandGap;
  }
  // A page in no band gets an empty rectangle, which contains no point, so PageAt() cannot find
  // it.
  return {};
}

std::optional<std::uint32_t> FlashMapView::PageAt(const QPoint& at) const {
  const Grid grid = Layout();
  for (std::uint32_t page = 0; page < states_.PageCount(); ++page) {
    // The gaps, the labels and the legend belong to no page and end in nullopt.
    if (CellRect(grid, page).contains(at)) return page;
  }
  return std::nullopt;
}

void FlashMapView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const Grid grid = Layout();
  const QFontMetrics metrics = fontMetrics();
  // Each band's rows are labelled with their first address; rows too small
  // for a label each are labelled at the band's first row only.
  const bool everyRow = grid.cell >= metrics.height();
  int y = grid.top;
  painter.setPen(palette().color(QPalette::WindowText));
  for (const FlashBand& band : states_.Layout().bands) {
    const int rows = BandRows(band);
    for (int row = 0; row < rows; ++row) {
      if (row > 0 && !everyRow) break;
      // The label ends four pixels before the first cell. When only the first row is labelled, it
      // takes the full text height and may reach past that small row.
      const QRect label(grid.left - grid.gutter, y + row * grid.cell, grid.gutter - 4,
                        everyRow ? grid.cell : metrics.height());
      painter.drawText(
          label, Qt::AlignRight | Qt::AlignVCenter,
          AddressLabel(PageOffset(band.firstPage + static_cast<std::uint32_t>(row) * kColumns)));
    }
    // Must advance exactly as CellRect() does, or the labels would drift away from their rows.
    y += rows * grid.cell + grid.bandGap;
  }
  for (std::uint32_t page = 0; page < states_.PageCount(); ++page) {
    PaintCell(painter, QRectF(CellRect(grid, page)), states_.State(page), states_.Protected(page));
  }
  painter.setRenderHint(QPainter::Antialiasing, false);
  const int legendLeft = grid.left - grid.gutter;
  // Legend() lays out from x = 0, so the painter is moved to the left edge of the labels, and the
  // width is cut by the same amount to make items wrap at the widget's right edge.
  painter.translate(legendLeft, 0);
  Legend(width() - legendLeft, grid.legendTop, &painter);
}

bool FlashMapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const auto page = PageAt(help->pos())) {
      // The cell's rectangle makes Qt hide the tip once the mouse leaves that cell, so the next
      // page gets a tip of its own.
      QToolTip::showText(help->globalPos(), PageText(*page), this, CellRect(Layout(), *page));
    } else {
      QToolTip::hideText();
      // An ignored tool tip event is offered to the parent widget next.
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

int FlashMapView::heightForWidth(int width) const {
  // Assumes the cell that the width alone allows; Layout() shrinks it only when the widget is
  // given less height than this.
  return GridHeight(CellFor(width)) + Spacing() + Legend(width, 0, nullptr);
}

QSize FlashMapView::sizeHint() const {
  // CellFor() turns this width back into kPreferredCell, so the height fits the same cells.
  const int width = Gutter() + kColumns * kPreferredCell;
  return {width, heightForWidth(width)};
}

QSize FlashMapView::minimumSizeHint() const {
  const int width = Gutter() + kColumns * kSmallestCell;
  return {width, heightForWidth(width)};
}
