#pragma once

#include <vector>

#include "ui/config_page.h"

class QComboBox;
class QLabel;

// The Parts page: picks the Part setting from the part database and shows
// four values of the chosen model as they are stored, with their offsets in
// the flash window (the address space of the boot loader and of the
// Protection page). A choice changes the setting in memory at once; only
// the sheet's OK writes it to the file.
class CPageParts : public ConfigPage {
  Q_OBJECT
 public:
  explicit CPageParts(CSheetConfig& sheet);

  void OnInitDialog() override;
  // The note under the offsets names the Protection page only when the
  // sheet shows it.
  void SetOffsetNote(bool protectionPageShown);

 private:
  void InsertSorted(const QString& name);
  void ShowPartInfo();

  QComboBox* partList_;
  QLabel* romStart_;
  QLabel* romEnd_;
  QLabel* kernelStart_;
  QLabel* kernelEnd_;
  // The window offsets of the four values, in the order ROM Start, ROM End,
  // Kernel Start, Kernel End.
  std::vector<QLabel*> offsets_;
  QLabel* offsetNote_;
  bool filling_ = false;
};
