#pragma once

#include <QComboBox>

// A drop-down list that tells when its list, once opened, closes again:
// picking with the keyboard while the list stays closed is not a choice.
class PopupComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

  void showPopup() override;
  void hidePopup() override;

 signals:
  void listClosed();

 private:
  // QComboBox also hides the (closed) list when the box itself is hidden.
  bool open_ = false;
};
