/*
 * Moves the flash-job settings between the page's strings and its widgets. The constructor pairs
 * each check box and text field with the string it edits, and loops over those pairs do the
 * copying, so a new box or field needs its pair as well as its widget. OnInitDialog copies strings
 * to widgets; clicks on a box, the Browse buttons and OnKillActive copy the other way. The format
 * list is in no pair and is copied by hand beside the fields. OnKillActive can refuse to let the
 * page go, and does so for a load address that does not parse.
 */
#include "ui/page_flash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/job_choices.h"
#include "ui/control_ids.h"
#include "ui/message_box.h"

namespace {
// The serial formats offered; ascii:N takes any N from 1 to 19.
const char* const kSerialFormats[] = {"u32le", "u32be", "ascii:8"};

QCheckBox* MakeBox(const char* text, int id, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromLatin1(text), parent);
  box->setObjectName(ControlName(id));
  return box;
}

// The placeholder is a hint drawn while the field is empty; text() still returns an empty string
// then, so a hint is not stored as a setting.
QLineEdit* MakeEdit(int id, const char* placeholder, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(ControlName(id));
  edit->setPlaceholderText(QString::fromLatin1(placeholder));
  return edit;
}

// A file field and its Browse button on one line.
QHBoxLayout* FileRow(QLineEdit* edit, QPushButton* browse) {
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  row->addWidget(browse);
  return row;
}
}  // namespace

// Members are initialised in the order the class declares them, not in the order of this list.
// boxes_ and fields_ copy the widget pointers, so they must stay declared after the widgets they
// name, or they would hold pointers not yet set.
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
             {autorun_, &m_strAutorun}},
      loadAddress_(MakeEdit(IDC_LOAD_ADDRESS, "raw binaries only, e.g. 0x1000", this)),
      logFile_(MakeEdit(IDC_LOG_FILE, "no log", this)),
      serialAddress_(MakeEdit(IDC_SERIAL_ADDRESS, "no serial number", this)),
      serialCounter_(MakeEdit(IDC_SERIAL_COUNTER, "no counter", this)),
      serialFormat_(new QComboBox(this)),
      fields_{{loadAddress_, &m_strLoadAddress},
              {logFile_, &m_strLogFile},
              {serialAddress_, &m_strSerialAddress},
              {serialCounter_, &m_strSerialCounter}} {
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
  loadAddress_->setToolTip(QStringLiteral(
      "Where the data of a raw binary file (.bin) goes, e.g. 0x1000 (decimal or 0x "
      "hexadecimal). Other files are placed by their own addresses; leave it empty for them."));
  auto* loadLabel = new QLabel(QStringLiteral("&Load address:"), this);
  loadLabel->setBuddy(loadAddress_);
  auto* loadRow = new QFormLayout;
  loadRow->addRow(loadLabel, loadAddress_);
  flashLayout->addLayout(loadRow);
  auto* runGroup = new QGroupBox(QStringLiteral("&Run"), this);
  auto* runLayout = new QVBoxLayout(runGroup);
  runLayout->addWidget(autorun_);

  serialFormat_->setObjectName(ControlName(IDC_SERIAL_FORMAT));
  serialFormat_->setEditable(true);
  // Enter on a typed format such as ascii:12 does not add it to the offered formats; the typed
  // text is still the current text, which TakeFields reads.
  serialFormat_->setInsertPolicy(QComboBox::NoInsert);
  for (const char* format : kSerialFormats) serialFormat_->addItem(QString::fromLatin1(format));
  logFile_->setToolTip(QStringLiteral(
      "Each job appends one line to this file: time, station, port, board, the file and its "
      "SHA-256, pages, serial number and end code. A log that can not be written stops the job "
      "before the port is opened."));
  serialAddress_->setToolTip(QStringLiteral(
      "Where each board's serial number goes (decimal or 0x hexadecimal), in the part's flash "
      "below the boot loader and beside the file's data."));
  serialCounter_->setToolTip(QStringLiteral(
      "The file that holds the next serial number, one line. Each job takes its number and "
      "advances the file before it touches the board, so no number is given twice."));
  serialFormat_->setToolTip(
      QStringLiteral("u32le or u32be: a 32-bit word; ascii:N: N decimal digits."));
  auto* logBrowse = new QPushButton(QStringLiteral("Br&owse..."), this);
  logBrowse->setObjectName(ControlName(IDC_LOG_BROWSE));
  auto* counterBrowse = new QPushButton(QStringLiteral("Brow&se..."), this);
  counterBrowse->setObjectName(ControlName(IDC_SERIAL_BROWSE));
  connect(logBrowse, &QPushButton::clicked, this,
          [this] { BrowseInto(logFile_, QStringLiteral("Job Log")); });
  connect(counterBrowse, &QPushButton::clicked, this,
          [this] { BrowseInto(serialCounter_, QStringLiteral("Serial Number Counter")); });
  auto* recordsGroup = new QGroupBox(QStringLiteral("Recor&ds"), this);
  auto* recordsLayout = new QFormLayout(recordsGroup);
  // Labelled by a label of its own: a row whose field is a layout gives
  // its label no buddy, and the mnemonic would show as a plain "&".
  const auto addRow = [this, recordsLayout](const char* text, QWidget* buddy, QLayout* field) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->setBuddy(buddy);
    // With a layout as the field, the buddy is the line edit inside it; without one, the buddy
    // itself fills the row.
    if (field) {
      recordsLayout->addRow(label, field);
    } else {
      recordsLayout->addRow(label, buddy);
    }
  };
  addRow("&Job log:", logFile_, FileRow(logFile_, logBrowse));
  addRow("Serial &number at:", serialAddress_, nullptr);
  addRow("&Counter file:", serialCounter_, FileRow(serialCounter_, counterBrowse));
  addRow("Forma&t:", serialFormat_, nullptr);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(flashGroup);
  layout->addWidget(runGroup);
  layout->addWidget(recordsGroup);
  layout->addStretch();
  // Tab follows the page's order: the field sits below the Flash boxes.
  setTabOrder(watch_, loadAddress_);
  // The load address field was created after the Autorun box, and Tab follows creation order by
  // default. The first call moves the field behind the watch box; this one puts Autorun behind the
  // field.
  setTabOrder(loadAddress_, autorun_);

  // clicked comes from the user, not from setChecked. With toggled, the first change made by
  // OnInitDialog would run TakeCheckStates and write boxes not yet filled over strings its loop
  // has still to read.
  for (const Box& box : boxes_) {
    connect(box.check, &QCheckBox::clicked, this, [this, box] {
      TakeCheckStates();
      if (box.check == massErase_) GreyWhatMassEraseSkips();
    });
  }
}

// "Yes" in any letter case checks a box; other text, the empty string included, leaves it
// unchecked.
void CPageFlash::OnInitDialog() {
  for (const Box& box : boxes_) {
    box.check->setChecked(
        QString::fromStdString(*box.text).compare(QStringLiteral("Yes"), Qt::CaseInsensitive) == 0);
  }
  for (const Field& field : fields_) field.edit->setText(QString::fromStdString(*field.text));
  // The list is editable, so a stored format that it does not offer, such as ascii:12, still shows
  // as text.
  serialFormat_->setCurrentText(QString::fromStdString(m_strSerialFormat));
  // Writes the boxes back at once, so that the strings hold exactly Yes or No from here on: a
  // stored "yes" becomes "Yes", an empty setting "No".
  TakeCheckStates();
  // setChecked emits no clicked signal, so the greying has to be brought in line by hand.
  GreyWhatMassEraseSkips();
}

// Takes the fields before checking them, so the check and the message see trimmed text: blanks
// alone count as empty and pass, and " 0x1000 " is checked as 0x1000. A refused address stays in
// m_strLoadAddress, but the false result makes the sheet keep this page in view and stops its OK.
bool CPageFlash::OnKillActive() {
  TakeCheckStates();
  TakeFields();
  if (m_strLoadAddress.empty() || ParseLoadAddress(m_strLoadAddress)) return true;
  ShowWarning(this, "The load address \"" + m_strLoadAddress +
                        "\" is not an address. Give it in decimal or as 0x and hexadecimal "
                        "digits (0x1000), up to 0xFFFFFFFF, or leave it empty.");
  // The whole text is selected, so the next key typed replaces the refused address.
  loadAddress_->setFocus();
  loadAddress_->selectAll();
  return false;
}

// The sheet calls this only for pages that have been shown, so m_nAddress keeps its value when the
// user does not open this page.
void CPageFlash::OnOK() {
  ConfigPage::OnOK();
  m_nAddress = 1;
}

// isChecked does not depend on whether a box is enabled, so a checked Program box still gives Yes
// while it is greyed.
void CPageFlash::TakeCheckStates() {
  for (const Box& box : boxes_) *box.text = box.check->isChecked() ? "Yes" : "No";
}

void CPageFlash::TakeFields() {
  for (const Field& field : fields_) *field.text = field.edit->text().trimmed().toStdString();
  m_strSerialFormat = serialFormat_->currentText().trimmed().toStdString();
}

// The dialog starts from the path now in the field. Cancel leaves field and strings as they were;
// a choice goes through TakeFields at once, which stores the other fields too.
void CPageFlash::BrowseInto(QLineEdit* edit, const QString& title) {
  QFileDialog dialog(this, title, edit->text());
  dialog.setObjectName(QStringLiteral("SelectRecordFile"));
  // The log is made by the first job; the counter must exist by then.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The opening mode asks no question about overwriting when the user picks a log or counter file
  // that exists.
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    edit->setText(dialog.selectedFiles().constFirst());
    TakeFields();
  }
}

// Runs after the boxes are filled and after each click on Mass erase. The watch and Autorun boxes
// and the load address stay usable.
void CPageFlash::GreyWhatMassEraseSkips() {
  const bool on = !massErase_->isChecked();
  program_->setEnabled(on);
  verify_->setEnabled(on);
  pack_->setEnabled(on);
  onlyChanged_->setEnabled(on);
}
