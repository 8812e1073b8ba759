#include "ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/dialog_units.h"
#include "ui/program_icon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About PELWICK"));
  const DialogUnits du(*this);
  setFixedSize(du.Size(189, 58));

  auto* icon = new QLabel(this);
  const QRect iconRect = du.Rect(11, 17, 20, 20);
  icon->setPixmap(ProgramIcon().pixmap(iconRect.size()));
  icon->setGeometry(iconRect);

  auto* version = new QLabel(QStringLiteral("pelwick Version 1.0"), this);
  version->setObjectName(QStringLiteral("version"));
  version->setGeometry(du.Rect(40, 22, 119, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  ok->setGeometry(du.Rect(132, 37, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
