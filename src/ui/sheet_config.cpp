/*
 * Hosts the settings pages as tabs and drives their life cycle. A page gets OnInitDialog once,
 * when first shown, then OnSetActive at each activation and OnKillActive as it is left, which may
 * refuse. OK asks the active page the same question and then calls OnOK on the pages that were
 * shown. pages_, shown_ and the tabs share one index, so their order must agree.
 */
#include "ui/sheet_config.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/help_launcher.h"
#include "ui/message_box.h"
#include "ui/page_com.h"
#include "ui/page_flash.h"
#include "ui/page_parts.h"
#include "ui/page_prot.h"

namespace {
bool EqualsYesIgnoringCase(const std::string& text) {
  return QString::fromStdString(text).compare(QStringLiteral("Yes"), Qt::CaseInsensitive) == 0;
}
}  // namespace

CSheetConfig::CSheetConfig(SettingsStore& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), tabs_(new QTabWidget(this)) {
  setWindowTitle(QStringLiteral("Configure"));
  tabs_->setObjectName(QStringLiteral("pages"));
  tabs_->setUsesScrollButtons(false);  // every page title in view

  parts_ = new CPageParts(*this);
  comms_ = new CPageCom(*this);
  commands_ = new CPageFlash(*this);
  tabs_->addTab(parts_, QStringLiteral("Parts"));
  tabs_->addTab(comms_, QStringLiteral("Comms"));
  tabs_->addTab(commands_, QStringLiteral("Commands"));
  pages_ = {parts_, comms_, commands_};
  if (EqualsYesIgnoringCase(settings_.Snapshot().Protect)) {
    protection_ = new CPageProt(*this);
    tabs_->addTab(protection_, QStringLiteral("Protection"));
    pages_.push_back(protection_);
  }
  parts_->SetOffsetNote(protection_ != nullptr);
  shown_.assign(pages_.size(), false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSheetConfig::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSheetConfig::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

int CSheetConfig::PageCount() const {
  return static_cast<int>(pages_.size());
}

// An index without a page falls back to the first: 3 opens Parts when there is no Protection page.
void CSheetConfig::SetStartPage(int index) {
  tabs_->setCurrentIndex(index >= 0 && index < PageCount() ? index : 0);
}

void CSheetConfig::OpenHelp() {
  const DownloadSettings settings = settings_.Snapshot();
  const std::string failure =
      OpenHelpPage(settings.SettingsPath, settings.ProgramDir, kConfigHelpPage);
  if (!failure.empty()) ShowWarning(this, failure);
}

void CSheetConfig::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The signal is connected after the first activation, so earlier tab changes, such as
  // SetStartPage's, run no page code. Showing the sheet again changes nothing here.
  if (active_ < 0) {
    Activate(tabs_->currentIndex());
    connect(tabs_, &QTabWidget::currentChanged, this, &CSheetConfig::Activate);
  }
}

void CSheetConfig::Activate(int index) {
  if (index == active_) return;
  // The tab has already switched when the signal arrives. Going from 0 to 2, this sets it back to
  // 0, asks page 0, and moves to 2 only if it agrees; the blocker keeps these moves from calling
  // Activate again.
  if (active_ >= 0) {
    // The page left stays in view while it is asked, and stays if it refuses.
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(active_);
    if (!pages_[active_]->OnKillActive()) return;
    tabs_->setCurrentIndex(index);
  }
  active_ = index;
  ConfigPage& page = *pages_[index];
  if (!shown_[index]) {
    shown_[index] = true;
    page.OnInitDialog();
  }
  page.OnSetActive();
}

void CSheetConfig::accept() {
  if (active_ >= 0 && !pages_[active_]->OnKillActive()) return;
  // A page not yet shown has not had its OnInitDialog, so its widgets do not hold the settings and
  // must not be read.
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (shown_[i]) pages_[i]->OnOK();
  }
  QDialog::accept();
}

void CSheetConfig::keyPressEvent(QKeyEvent* event) {
  // F1 on the tabs or the OK and Cancel buttons: the same page as on the pages.
  if (event->key() == Qt::Key_F1) {
    OpenHelp();
    return;
  }
  QDialog::keyPressEvent(event);
}
