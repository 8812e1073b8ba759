#pragma once

#include <cstdint>
#include <string>

#include "ui/config_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// The Commands page: what the flash job does, whether a rebuilt file starts
// it, autorun, and the records each job keeps (the job log, a serial number
// from a counter file). A box's setting reads "Yes" when it is checked and
// "No" when not; Mass erase greys out Program, Verify, Pack writes and Only
// changed pages, which keep their values (a mass erase leaves no page to
// compare). The record fields hold their settings as typed; the job checks
// them at Start. The load address, where a raw binary goes, is checked as
// the page is left: one that is not an address keeps the page open.
class CPageFlash : public ConfigPage {
  Q_OBJECT
 public:
  explicit CPageFlash(CSheetConfig& sheet);

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;  // also makes the run address 1

  std::string m_strMassErase;
  std::string m_strProgram;
  std::string m_strVerify;
  std::string m_strProtect;  // passed through unchanged: no box edits it
  std::string m_strPack;
  std::string m_strOnlyChanged;
  std::string m_strWatch;
  std::string m_strAutorun;
  std::int32_t m_nAddress = 0;
  std::string m_strLogFile;
  std::string m_strSerialAddress;
  std::string m_strSerialCounter;
  std::string m_strSerialFormat;
  std::string m_strLoadAddress;  // "" for none

 private:
  struct Box {
    QCheckBox* check;
    std::string* text;
  };
  struct Field {
    QLineEdit* edit;
    std::string* text;
  };
  void TakeCheckStates();
  void TakeFields();
  void GreyWhatMassEraseSkips();
  // A file chosen with a Browse button goes into `edit`.
  void BrowseInto(QLineEdit* edit, const QString& title);

  QCheckBox* massErase_;
  QCheckBox* program_;
  QCheckBox* verify_;
  QCheckBox* pack_;
  QCheckBox* onlyChanged_;
  QCheckBox* watch_;
  QCheckBox* autorun_;
  Box boxes_[7];
  QLineEdit* loadAddress_;
  QLineEdit* logFile_;
  QLineEdit* serialAddress_;
  QLineEdit* serialCounter_;
  QComboBox* serialFormat_;
  Field fields_[4];
};
