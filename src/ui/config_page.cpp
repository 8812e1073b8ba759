/*
 * Gives the pages two shared answers: OK remembers the active page's index, and F1 opens the
 * sheet's help.
 */
#include "ui/config_page.h"

#include <QKeyEvent>

#include "ui/sheet_config.h"

ConfigPage::ConfigPage(CSheetConfig& sheet) : sheet_(sheet) {}

void ConfigPage::OnOK() {
  sheet_.SetRememberedPage(sheet_.ActiveIndex());
}

void ConfigPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    sheet_.OpenHelp();
    return;
  }
  QWidget::keyPressEvent(event);
}
