#pragma once

#include "ui/config_page.h"

class QComboBox;
class QLabel;

// The Parts page: picks the Part setting from the part database and shows
// four values of the chosen model as they are stored. A choice changes the
// setting in memory at once; only the sheet's OK writes it to the file.
class CPageParts : public ConfigPage {
  Q_OBJECT
 public:
  explicit CPageParts(CSheetConfig& sheet);

  void OnInitDialog() override;

 private:
  void InsertSorted(const QString& name);
  void ShowPartInfo();

  QComboBox* partList_;
  QLabel* romStart_;
  QLabel* romEnd_;
  QLabel* kernelStart_;
  QLabel* kernelEnd_;
  bool filling_ = false;
};
