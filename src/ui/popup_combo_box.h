#pragma once

#include <QComboBox>

// A drop-down list that tells when its list, once opened, closes again:
// picking with the keyboard while the list stays closed is not a choice.
class PopupComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit PopupComboBox(QWidget* parent = nullptr);

  void showPopup() override;
  void hidePopup() override;

 signals:
  // The list has closed; the current entry is the one it ended with. Emitted
  // again when the entry picked in the list becomes current just after.
  void listClosed();

 private:
  // QComboBox also hides the (closed) list when the box itself is hidden.
  bool open_ = false;
  // Set from the list's closing until the events queued by then have run.
  bool closing_ = false;
};
