#include "ui/page_flash.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "ui/control_ids.h"

namespace {
QCheckBox* MakeBox(const char* text, int id, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromLatin1(text), parent);
  box->setObjectName(ControlName(id));
  return box;
}
}  // namespace

CPageFlash::CPageFlash(CSheetConfig& sheet)
    : ConfigPage(sheet),
      massErase_(MakeBox("&Mass erase", IDC_MASS_ERASE, this)),
      program_(MakeBox("&Program", IDC_PROGRAM, this)),
      verify_(MakeBox("&Verify", IDC_VERIFY, this)),
      pack_(MakeBox("Pack &writes", IDC_PACK, this)),
      onlyChanged_(MakeBox("Only chan&ged pages", IDC_ONLY_CHANGED, this)),
      watch_(MakeBox("Re-flash when the file c&hanges", IDC_WATCH, this)),
      autorun_(MakeBox("&Autorun", IDC_AUTORUN, this)),
      boxes_{{massErase_, &m_strMassErase},     {program_, &m_strProgram},
             {verify_, &m_strVerify},           {pack_, &m_strPack},
             {onlyChanged_, &m_strOnlyChanged}, {watch_, &m_strWatch},
             {autorun_, &m_strAutorun}} {
  pack_->setToolTip(QStringLiteral(
      "Send the data of adjacent records in writes of up to 250 bytes, each within one "
      "512-byte page: far fewer packets, which counts on USB serial adapters."));
  onlyChanged_->setToolTip(QStringLiteral(
      "Ask the board first which pages already hold the file, and erase and write only the "
      "others: a re-flash after a small change takes seconds."));
  watch_->setToolTip(QStringLiteral(
      "When the build writes the file anew and no job runs, start the job as Start does, once "
      "the file has not changed for 200 ms and reads whole: a HEX or S-record file with its "
      "end record, an ELF file with every segment inside it (a raw binary has only the 200 ms "
      "to go by)."));
  auto* flashGroup = new QGroupBox(QStringLiteral("&Flash"), this);
  auto* flashLayout = new QVBoxLayout(flashGroup);
  flashLayout->addWidget(massErase_);
  flashLayout->addWidget(program_);
  flashLayout->addWidget(verify_);
  flashLayout->addWidget(pack_);
  flashLayout->addWidget(onlyChanged_);
  flashLayout->addWidget(watch_);
  auto* runGroup = new QGroupBox(QStringLiteral("&Run"), this);
  auto* runLayout = new QVBoxLayout(runGroup);
  runLayout->addWidget(autorun_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(flashGroup);
  layout->addWidget(runGroup);
  layout->addStretch();

  for (const Box& box : boxes_) {
    connect(box.check, &QCheckBox::clicked, this, [this, box] {
      TakeCheckStates();
      if (box.check == massErase_) GreyWhatMassEraseSkips();
    });
  }
}

void CPageFlash::OnInitDialog() {
  for (const Box& box : boxes_) {
    box.check->setChecked(
        QString::fromStdString(*box.text).compare(QStringLiteral("Yes"), Qt::CaseInsensitive) == 0);
  }
  TakeCheckStates();
  GreyWhatMassEraseSkips();
}

void CPageFlash::OnKillActive() {
  TakeCheckStates();
}

void CPageFlash::OnOK() {
  ConfigPage::OnOK();
  m_nAddress = 1;
}

void CPageFlash::TakeCheckStates() {
  for (const Box& box : boxes_) *box.text = box.check->isChecked() ? "Yes" : "No";
}

void CPageFlash::GreyWhatMassEraseSkips() {
  const bool on = !massErase_->isChecked();
  program_->setEnabled(on);
  verify_->setEnabled(on);
  pack_->setEnabled(on);
  onlyChanged_->setEnabled(on);
}
