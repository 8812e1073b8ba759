#include "ui/page_com.h"

#include <QFormLayout>
#include <QLabel>

#include "serial/serial_devices.h"
#include "ui/control_ids.h"
#include "ui/popup_combo_box.h"

namespace {
constexpr int kNumberedPorts = 31;
const char* const kBaudRates[] = {"300",  "600",   "1200",  "2400",  "4800",
                                  "9600", "19200", "38400", "115200"};

// Selects the entry equal to `text` (letter case ignored), else the first.
void SelectMatching(QComboBox& list, const std::string& text) {
  const int index = list.findText(QString::fromStdString(text), Qt::MatchFixedString);
  list.setCurrentIndex(index >= 0 ? index : 0);
}
}  // namespace

CPageCom::CPageCom(CSheetConfig& sheet)
    : ConfigPage(sheet), portList_(new PopupComboBox(this)), baudList_(new PopupComboBox(this)) {
  portList_->setObjectName(ControlName(IDC_PORT_LIST));
  baudList_->setObjectName(ControlName(IDC_BAUD_LIST));
  portList_->setMaxVisibleItems(12);
  baudList_->setMaxVisibleItems(12);
  portList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

  auto* layout = new QFormLayout(this);
  auto* portLabel = new QLabel(QStringLiteral("Serial &Port"), this);
  auto* baudLabel = new QLabel(QStringLiteral("&Baudrate"), this);
  portLabel->setBuddy(portList_);
  baudLabel->setBuddy(baudList_);
  layout->addRow(portLabel, portList_);
  layout->addRow(baudLabel, baudList_);

  connect(portList_, &PopupComboBox::listClosed, this,
          [this] { m_strPort = portList_->currentText().toStdString(); });
  connect(baudList_, &PopupComboBox::listClosed, this,
          [this] { m_strBaud = baudList_->currentText().toStdString(); });
}

void CPageCom::OnInitDialog() {
  portList_->clear();
  for (int n = 1; n <= kNumberedPorts; ++n) portList_->addItem(QStringLiteral("COM%1").arg(n));
  for (const std::string& device : ListSerialDevices()) {
    portList_->addItem(QString::fromStdString(device));
  }
  baudList_->clear();
  for (const char* rate : kBaudRates) baudList_->addItem(QString::fromLatin1(rate));
  SelectMatching(*portList_, m_strPort);
  SelectMatching(*baudList_, m_strBaud);
}
