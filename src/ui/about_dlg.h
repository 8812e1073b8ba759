#pragma once

#include <QDialog>

// "About PELWICK": the program icon, its name and version, the copyright
// and the licence, and OK.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent);
};
