#include "ui/page_com.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <string_view>
#include <vector>

#include "serial/serial_devices.h"
#include "ui/control_ids.h"
#include "ui/popup_combo_box.h"

namespace {
const char* const kBaudRates[] = {"300",  "600",   "1200",  "2400",  "4800",
                                  "9600", "19200", "38400", "115200"};
constexpr std::string_view kUartPrefix = "ttyS";

std::string& DeviceRoot() {
  static std::string root = "/";
  return root;
}

// Selects the entry equal to `text` (letter case ignored), else the first.
void SelectMatching(QComboBox& list, const std::string& text) {
  const int index = list.findText(QString::fromStdString(text), Qt::MatchFixedString);
  list.setCurrentIndex(index >= 0 ? index : 0);
}

// The UARTs, ttyS0, ttyS1 ... (not ttySAC0 and the like).
bool IsUart(const SerialPortInfo& port) {
  const std::string_view name = port.name;
  return name.size() > kUartPrefix.size() && name.size() <= kUartPrefix.size() + 4 &&
         name.substr(0, kUartPrefix.size()) == kUartPrefix &&
         std::all_of(name.begin() + kUartPrefix.size(), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The name the port setting gets: UARTs go by their COMn names (ttyS0 is
// COM1), other ports by their own.
std::string PortSettingName(const SerialPortInfo& port) {
  if (!IsUart(port)) return port.name;
  return "COM" + std::to_string(std::stoul(port.name.substr(kUartPrefix.size())) + 1);
}
}  // namespace

CPageCom::CPageCom(CSheetConfig& sheet)
    : ConfigPage(sheet), portList_(new QComboBox(this)), baudList_(new PopupComboBox(this)) {
  portList_->setObjectName(ControlName(IDC_PORT_LIST));
  baudList_->setObjectName(ControlName(IDC_BAUD_LIST));
  portList_->setEditable(true);
  portList_->setInsertPolicy(QComboBox::NoInsert);
  // Completing a typed name would fill in an entry's description.
  portList_->setCompleter(nullptr);
  portList_->setMaxVisibleItems(12);
  baudList_->setMaxVisibleItems(12);
  portList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  portList_->lineEdit()->setPlaceholderText(QStringLiteral("a port, or a device path"));

  auto* layout = new QFormLayout(this);
  auto* portLabel = new QLabel(QStringLiteral("Serial &Port"), this);
  auto* baudLabel = new QLabel(QStringLiteral("&Baudrate"), this);
  portLabel->setBuddy(portList_);
  baudLabel->setBuddy(baudList_);
  layout->addRow(portLabel, portList_);
  layout->addRow(baudLabel, baudList_);

  connect(portList_, &QComboBox::currentIndexChanged, this,
          [this](int index) { ShowEntry(index, !filling_); });
  // Picking the entry that is current already changes no index.
  connect(portList_, &QComboBox::activated, this, [this](int index) { ShowEntry(index, true); });
  connect(portList_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { m_strPort = text.trimmed().toStdString(); });
  connect(baudList_, &PopupComboBox::listClosed, this,
          [this] { m_strBaud = baudList_->currentText().toStdString(); });
}

void CPageCom::SetDeviceRoot(std::string root) {
  DeviceRoot() = std::move(root);
}

void CPageCom::OnInitDialog() {
  filling_ = true;
  portList_->clear();
  std::vector<SerialPortInfo> ports = ListSerialPorts(DeviceRoot());
  // Adapters first, then the UARTs that are there, in their own order.
  std::stable_partition(ports.begin(), ports.end(),
                        [](const SerialPortInfo& port) { return !IsUart(port); });
  for (const SerialPortInfo& port : ports) {
    const QString name = QString::fromStdString(PortSettingName(port));
    const std::string description = port.Description();
    portList_->addItem(
        description.empty() ? name : name + " - " + QString::fromStdString(description), name);
    portList_->setItemData(
        portList_->count() - 1,
        QString::fromStdString(port.byIdName.empty() ? port.devicePath : port.ByIdPath()),
        Qt::ToolTipRole);
  }
  // The configured port as it is, listed or not. Device names differ by
  // letter case here: ttyusb0 is not ttyUSB0.
  const QString configured = QString::fromStdString(m_strPort);
  const int listed =
      portList_->findData(configured, Qt::UserRole, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  portList_->setCurrentIndex(listed);
  portList_->setEditText(listed >= 0 ? portList_->itemData(listed).toString() : configured);
  filling_ = false;

  baudList_->clear();
  for (const char* rate : kBaudRates) baudList_->addItem(QString::fromLatin1(rate));
  SelectMatching(*baudList_, m_strBaud);
}

void CPageCom::ShowEntry(int index, bool chosen) {
  if (index < 0) return;
  const QString name = portList_->itemData(index).toString();
  portList_->setEditText(name);
  if (chosen) m_strPort = name.toStdString();
}
