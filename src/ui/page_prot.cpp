/*
 * Turns the protection ranges of the current Part into list rows, and the highlighted rows back
 * into a mask of two 32-bit halves. FillRangeList reads Part and Mask from the settings store at
 * each activation, so a model picked on the Parts page shows here without a message between the
 * pages. Each row carries its mask bit as item data, and MaskFromSelection collects those bits
 * whatever the row order. filling_ mutes the selection handler while code, not the user, changes
 * the highlights. The key text travels apart from the mask, through ShowFields and OnKillActive.
 */
#include "ui/page_prot.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include "config/part_database.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/sheet_config.h"

namespace {
constexpr int kBitRole = Qt::UserRole;

// The list's fixed-pitch font: 24/160 of an inch high on this screen.
QFont RangeListFont(const QWidget& page) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QScreen* screen = page.screen();
  const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
  // Adding 80, half the divisor, rounds to the nearest pixel: at 96 dpi, (2304 + 80) / 160 gives
  // 14 for an exact 14.4.
  font.setPixelSize((24 * dpi + 80) / 160);
  font.setWeight(QFont::Medium);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

// FillRangeList knows a page row by the word "Pages" at its start, so the format here and the test
// there must change together.
QString RowText(const ProtectRange& range) {
  if (!range.label.empty()) return QString::fromStdString(range.label);
  return QString::asprintf("Pages %03u-%03u (0x%05x-0x%05x)", range.firstPage, range.lastPage,
                           range.firstOffset, range.lastOffset);
}
}  // namespace

CPageProt::CPageProt(CSheetConfig& sheet)
    : ConfigPage(sheet), rangeList_(new QListWidget(this)), keyBox_(new QLineEdit(this)) {
  rangeList_->setObjectName(ControlName(IDC_PROT_LIST));
  rangeList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  rangeList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  keyBox_->setObjectName(ControlName(IDC_PROT_KEY));
  // Wide enough for a page row, so the sheet keeps its size on this page.
  rangeList_->setMinimumWidth(
      QFontMetrics(RangeListFont(*this))
          .horizontalAdvance(QStringLiteral("Pages 000-000 (0x00000-0x00000)")) +
      rangeList_->verticalScrollBar()->sizeHint().width() + 4 * rangeList_->frameWidth() + 8);
  auto* all = new QPushButton(QStringLiteral("&All"), this);
  auto* none = new QPushButton(QStringLiteral("&None"), this);
  all->setObjectName(ControlName(IDC_PROT_ALL));
  none->setObjectName(ControlName(IDC_PROT_NONE));
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
  // All or None instead of OK.
  all->setAutoDefault(false);
  none->setAutoDefault(false);

  auto* keyLabel = new QLabel(QStringLiteral("Key&0"), this);
  keyLabel->setBuddy(keyBox_);
  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(keyLabel);
  keyRow->addWidget(new QLabel(QStringLiteral("0x"), this));
  keyRow->addWidget(keyBox_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(all);
  buttons->addWidget(none);
  buttons->addStretch();

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Highlight ranges to protect"), this), 0, 0);
  layout->addWidget(rangeList_, 1, 0);
  auto* note =
      new QLabel(QStringLiteral("Offsets in the 128 KB flash window, as on the Parts page."), this);
  note->setWordWrap(true);
  layout->addWidget(note, 2, 0);
  layout->addLayout(buttons, 3, 0);
  layout->addLayout(keyRow, 4, 0);

  // Tab goes through the controls as the page shows them: list, All, None, key.
  setTabOrder(rangeList_, all);
  setTabOrder(all, none);
  setTabOrder(none, keyBox_);

  connect(all, &QPushButton::clicked, this, [this] { SelectAllRows(true); });
  connect(none, &QPushButton::clicked, this, [this] { SelectAllRows(false); });
  connect(rangeList_, &QListWidget::itemSelectionChanged, this, [this] {
    if (filling_) return;
    m_mask = MaskFromSelection();
    ShowFields();
  });
}

// A missing database brings a warning but no early return: the list and the key box are filled all
// the same.
void CPageProt::OnInitDialog() {
  rangeList_->setFont(RangeListFont(*this));
  const PartDatabase db(sheet_.Settings().Snapshot().PartDbPath);
  if (!db.PartDatabaseExists()) ShowWarning(this, PartDbMissingPageText(db.Path()));
  FillRangeList();
  ShowFields();
}

void CPageProt::OnSetActive() {
  FillRangeList();
  // The sheet calls OnInitDialog just before the first activation, and that has already shown the
  // key, so this runs from the second activation on.
  if (++activations_ > 1) ShowFields();
}

bool CPageProt::OnKillActive() {
  m_strKey0 = keyBox_->text().toStdString();
  return true;
}

// The rows are read again because All and None change them with the handler muted and leave m_mask
// as it was. This comes first so that m_mask is current when ConfigPage::OnOK runs.
void CPageProt::OnOK() {
  m_mask = MaskFromSelection();
  ConfigPage::OnOK();
}

void CPageProt::FillRangeList() {
  // Unmuted, selecting the first row would set m_mask to that row alone, and the IsSet tests for
  // the rows after it would then fail.
  filling_ = true;
  rangeList_->clear();
  const DownloadSettings settings = sheet_.Settings().Snapshot();
  const PartDatabase db(settings.PartDbPath);
  ProtectBlockMap map;
  BuildProtectBlockMap(map, db, settings.Part);
  m_mask = ProtectionMask::FromU64(settings.Mask);
  ForEachProtectRange(map, [&](const ProtectRange& range) {
    auto item = std::make_unique<QListWidgetItem>(RowText(range));
    item->setData(kBitRole, range.bit);
    // The list takes ownership at release(), which empties the pointer, so the row is kept by
    // reference for the selection below.
    QListWidgetItem& row = *item;
    if (!range.label.empty()) {
      rangeList_->addItem(item.release());
    } else {
      // Page rows go right after the last page row, so they keep the map's
      // order ahead of the labelled rows.
      int at = 0;
      // With one page row followed by a labelled row, at ends as 1 and the new row goes between
      // them; with no page row yet it stays 0, the top.
      for (int i = 0; i < rangeList_->count(); ++i) {
        if (rangeList_->item(i)->text().startsWith(QStringLiteral("Pages"))) at = i + 1;
      }
      rangeList_->insertItem(at, item.release());
    }
    // The selection belongs to the list, so a row can be selected only after it has been inserted.
    row.setSelected(m_mask.IsSet(range.bit));
  });
  filling_ = false;
}

ProtectionMask CPageProt::MaskFromSelection() const {
  ProtectionMask mask;
  for (int i = 0; i < rangeList_->count(); ++i) {
    const QListWidgetItem* row = rangeList_->item(i);
    if (!row->isSelected()) continue;
    const int bit = row->data(kBitRole).toInt();
    // Bit 37 gives 37 % 32 = 5, so the value is 0x20, and 37 & 32 is not zero, so it goes into
    // high; bit 5 puts the same value into low. The split holds for bits 0 to 63.
    const std::uint32_t value = std::uint32_t{1} << (bit % 32);
    if (bit & 32) {
      mask.high |= value;
    } else {
      mask.low |= value;
    }
  }
  return mask;
}

void CPageProt::ShowFields() {
  keyBox_->setText(QString::fromStdString(m_strKey0));
}

void CPageProt::SelectAllRows(bool on) {
  filling_ = true;
  if (on) {
    rangeList_->selectAll();
  } else {
    rangeList_->clearSelection();
  }
  filling_ = false;
  ShowFields();
}
