#pragma once

#include <string>

#include "ui/config_page.h"

class PopupComboBox;
class QComboBox;

// The Comms page: serial port and baud rate. The port list shows the
// machine's serial ports, adapters first with their descriptions, and takes
// a typed device path too; the port text changes only when the user picks
// or types another, so a configured port that no entry shows survives OK.
// The baud text changes only when the user closes its list, so a rate that
// no entry shows (57600) survives OK as long as the list is never opened.
class CPageCom : public ConfigPage {
  Q_OBJECT
 public:
  explicit CPageCom(CSheetConfig& sheet);

  void OnInitDialog() override;

  // The folder the port list is read from: "/" for this machine; a test
  // names a tree laid out as /dev and /sys/class/tty.
  static void SetDeviceRoot(std::string root);

  std::string m_strPort;
  std::string m_strBaud;

 private:
  // Shows the port name of entry `index` in the box rather than its
  // description; with `chosen`, it becomes the page's port text.
  void ShowEntry(int index, bool chosen);

  QComboBox* portList_;
  PopupComboBox* baudList_;
  bool filling_ = false;
};
