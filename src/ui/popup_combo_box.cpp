#include "ui/popup_combo_box.h"

PopupComboBox::PopupComboBox(QWidget* parent) : QComboBox(parent) {
  // A click or Enter in the open list closes it first and makes the picked
  // entry current afterwards, in the same event.
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (closing_) emit listClosed();
  });
}

void PopupComboBox::showPopup() {
  open_ = true;
  QComboBox::showPopup();
}

void PopupComboBox::hidePopup() {
  QComboBox::hidePopup();
  if (!open_) return;
  open_ = false;
  emit listClosed();
  closing_ = true;
  QMetaObject::invokeMethod(
      this, [this] { closing_ = false; }, Qt::QueuedConnection);
}
