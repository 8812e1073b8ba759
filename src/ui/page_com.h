#pragma once

#include <string>

#include "ui/config_page.h"

class PopupComboBox;

// The Comms page: serial port and baud rate. The texts change only when the
// user closes a list, so a setting that no entry shows (COM40, 57600)
// survives OK as long as its list is never opened.
class CPageCom : public ConfigPage {
  Q_OBJECT
 public:
  explicit CPageCom(CSheetConfig& sheet);

  void OnInitDialog() override;

  std::string m_strPort;
  std::string m_strBaud;

 private:
  PopupComboBox* portList_;
  PopupComboBox* baudList_;
};
