#pragma once

#include <string>

#include "config/protect_map.h"
#include "ui/config_page.h"

class QLineEdit;
class QListWidget;

// The Protection page: one row per protection range of the selected model.
// The rows and their highlights are rebuilt from the Part and the stored
// Mask setting every time the page becomes active; OK turns the highlighted
// rows into the mask.
class CPageProt : public ConfigPage {
  Q_OBJECT
 public:
  explicit CPageProt(CSheetConfig& sheet);

  void OnInitDialog() override;
  void OnSetActive() override;
  bool OnKillActive() override;  // takes the key box's text
  void OnOK() override;          // the mask from the highlighted rows

  ProtectionMask m_mask;
  std::string m_strKey0;

 private:
  void FillRangeList();
  ProtectionMask MaskFromSelection() const;
  void ShowFields();  // the key box shows the key text again
  void SelectAllRows(bool on);

  QListWidget* rangeList_;
  QLineEdit* keyBox_;
  int activations_ = 0;
  bool filling_ = false;
};
