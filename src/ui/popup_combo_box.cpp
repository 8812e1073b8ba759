#include "ui/popup_combo_box.h"

void PopupComboBox::showPopup() {
  open_ = true;
  QComboBox::showPopup();
}

void PopupComboBox::hidePopup() {
  QComboBox::hidePopup();
  if (open_) {
    open_ = false;
    emit listClosed();
  }
}
