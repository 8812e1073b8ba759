/*
 * Fills a sorted list of model names from the part database and shows four stored addresses of the
 * current model beside their offsets in the flash window. A pick goes through the settings store:
 * the handler writes Part there, then ShowPartInfo takes a new snapshot and reads the values for
 * that Part. The database object is made anew from its path at each use rather than kept. filling_
 * mutes the handler while OnInitDialog rebuilds the list, so that filling is not taken for a
 * choice.
 */
#include "ui/page_parts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "config/part_database.h"
#include "engine/flash_pages.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"
#include "ui/sheet_config.h"

namespace {
QLabel* MakeValue(const char* initial, int id, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(initial), parent);
  label->setObjectName(ControlName(id));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The place of an address in the flash window, as the Protection page and
// the boot loader count; "-" for a value that is not a number.
QString WindowOffsetText(const std::string& value) {
  // The remainder drops the window's base: with the 128 KB (0x20000) window, 0x0009F800 gives
  // 0x1f800 and 0x00080000 gives 0x00000.
  std::uint32_t address = 0;
  if (!ParsePartNumber(value, address)) return QStringLiteral("-");
  return QString::asprintf("0x%05x", address % kFlashWindowSize);
}
}  // namespace

CPageParts::CPageParts(CSheetConfig& sheet)
    : ConfigPage(sheet),
      partList_(new QComboBox(this)),
      romStart_(MakeValue("0x00080000", IDC_ROM_START, this)),
      romEnd_(MakeValue("0x00087FFF", IDC_ROM_END, this)),
      kernelStart_(MakeValue("0x0009F800", IDC_KERNEL_START, this)),
      kernelEnd_(MakeValue("0x0009FFFF", IDC_KERNEL_END, this)) {
  partList_->setObjectName(ControlName(IDC_PART_LIST));
  partList_->setMaxVisibleItems(15);
  auto* selectLabel = new QLabel(QStringLiteral("Select Part"), this);
  selectLabel->setBuddy(partList_);

  auto* info = new QGroupBox(QStringLiteral("Part Information"), this);
  auto* grid = new QGridLayout(info);
  grid->addWidget(new QLabel(QStringLiteral("Address"), info), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Window offset"), info), 0, 2);
  // This order fixes the order of offsets_, which ShowPartInfo later fills by index, so a change
  // here needs the same change there.
  const std::pair<const char*, QLabel*> rows[] = {{"ROM Start", romStart_},
                                                  {"ROM End", romEnd_},
                                                  {"Kernel Start", kernelStart_},
                                                  {"Kernel End", kernelEnd_}};
  int row = 1;
  for (const auto& [caption, value] : rows) {
    auto* offset = new QLabel(WindowOffsetText(value->text().toStdString()), info);
    offset->setObjectName(value->objectName() + QStringLiteral("-offset"));
    offset->setTextInteractionFlags(Qt::TextSelectableByMouse);
    offsets_.push_back(offset);
    grid->addWidget(new QLabel(QString::fromLatin1(caption), info), row, 0);
    grid->addWidget(value, row, 1);
    grid->addWidget(offset, row, 2);
    ++row;
  }
  offsetNote_ = new QLabel(info);
  offsetNote_->setObjectName(QStringLiteral("offsetNote"));
  offsetNote_->setWordWrap(true);
  SetOffsetNote(false);
  grid->addWidget(offsetNote_, row, 0, 1, 3);
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(selectLabel);
  layout->addWidget(partList_);
  layout->addWidget(info);
  layout->addStretch();

  connect(partList_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An index of -1 means that no entry is current, so there is no name to store. The setting
    // must be updated before ShowPartInfo runs, as that reads Part back from the store.
    if (filling_ || index < 0) return;
    const std::string part = partList_->itemText(index).toStdString();
    sheet_.Settings().Update([&](DownloadSettings& s) { s.Part = part; });
    ShowPartInfo();
  });
}

void CPageParts::OnInitDialog() {
  // A combo box makes the first entry inserted current and signals it; with the handler unmuted,
  // that would replace the stored Part with whichever name came first.
  filling_ = true;
  partList_->clear();
  const DownloadSettings settings = sheet_.Settings().Snapshot();
  const PartDatabase db(settings.PartDbPath);
  const auto names = db.ListPartNames();
  // Without names the page warns, disables the empty list and leaves Part and the address labels
  // as they are. filling_ is cleared here as well because this path returns early.
  if (!names) {
    filling_ = false;
    ShowWarning(this, PartDbMissingPageText(db.Path()));
    partList_->setEnabled(false);
    return;
  }
  partList_->setEnabled(true);
  for (const std::string& name : *names) InsertSorted(QString::fromStdString(name));
  // MatchFixedString ignores letter case, so a Part stored in lower case still finds its model. No
  // match gives -1.
  const int match =
      partList_->findText(QString::fromStdString(settings.Part), Qt::MatchFixedString);
  // A Part the database does not list (a newer model, a typing error on the
  // command line) stays until the user picks a model: none is shown chosen.
  partList_->setCurrentIndex(match);
  filling_ = false;
  // An empty database leaves the setting and the labels as they are.
  if (partList_->count() > 0) ShowPartInfo();
}

// Steps past the entries that compare less or equal without regard to case, so equal names stay in
// order of arrival: B goes into a, b, C at index 2.
void CPageParts::InsertSorted(const QString& name) {
  int at = 0;
  while (at < partList_->count() &&
         QString::compare(partList_->itemText(at), name, Qt::CaseInsensitive) <= 0) {
    ++at;
  }
  partList_->insertItem(at, name);
}

void CPageParts::ShowPartInfo() {
  const DownloadSettings settings = sheet_.Settings().Snapshot();
  const PartDatabase db(settings.PartDbPath);
  const std::pair<const char*, QLabel*> values[] = {
      {"KStart", kernelStart_}, {"KEnd", kernelEnd_}, {"ROMStart", romStart_}, {"ROMEnd", romEnd_}};
  for (const auto& [key, label] : values) {
    label->setText(QString::fromStdString(db.ReadPartValue(settings.Part, key, "-1")));
  }
  // This order must be that of offsets_. The array above may differ because each key there travels
  // with its own label.
  const QLabel* shown[] = {romStart_, romEnd_, kernelStart_, kernelEnd_};
  for (std::size_t i = 0; i < std::size(shown); ++i) {
    offsets_[i]->setText(WindowOffsetText(shown[i]->text().toStdString()));
  }
}

void CPageParts::SetOffsetNote(bool protectionPageShown) {
  offsetNote_->setText(
      protectionPageShown
          ? QStringLiteral("Window offsets count from the start of the 128 KB flash window, as "
                           "the Protection page and the boot loader do.")
          : QStringLiteral("Window offsets count from the start of the 128 KB flash window, as "
                           "the boot loader does."));
}
