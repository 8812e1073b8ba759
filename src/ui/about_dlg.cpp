/*
 * Builds the whole About box in its constructor: the program's icon beside three lines of text,
 * and an OK button that accepts the dialog. Qt's parent ownership frees the widgets together with
 * the dialog.
 */
#include "ui/about_dlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "config/program_info.h"
#include "ui/dialog_units.h"
#include "ui/program_icon.h"

namespace {
// The text is read as UTF-8, and the mouse can select it, so a user can copy the version line.
QLabel* MakeLine(const char* text, const char* name, QWidget* parent) {
  auto* line = new QLabel(QString::fromUtf8(text), parent);
  line->setObjectName(QString::fromLatin1(name));
  line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return line;
}
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About PELWICK"));
  const DialogUnits du(*this);

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(du.Size(20, 20)));
  icon->setAlignment(Qt::AlignTop);

  auto* lines = new QVBoxLayout;
  lines->addWidget(MakeLine(kVersionLine, "version", this));
  lines->addWidget(MakeLine(kCopyrightLine, "copyright", this));
  lines->addWidget(MakeLine(kLicenceLine, "licence", this));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(du.Size(9, 0).width());
  top->addLayout(lines, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);
  // Ties the dialog to its layout's size hint: the user cannot resize it, and longer text makes it
  // larger.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}
