#include "ui/program_icon.h"

QIcon ProgramIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/pelwick.png"));
  return icon;
}
