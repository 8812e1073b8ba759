/*
 * Wraps QMessageBox::warning, whose nested event loop holds the caller until dismissal.
 */
#include "ui/message_box.h"

#include <QMessageBox>

void ShowWarning(QWidget* parent, const std::string& text) {
  QMessageBox::warning(parent, QStringLiteral("pelwick"), QString::fromStdString(text),
                       QMessageBox::Ok);
}
