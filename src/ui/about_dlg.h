#pragma once

#include <QDialog>

// "About PELWICK": the program icon, the version line and OK.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent);
};
