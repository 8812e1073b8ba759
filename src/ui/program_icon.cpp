#include "ui/program_icon.h"

QIcon ProgramIcon() {
  // The resources live in a static library: register them before first use.
  Q_INIT_RESOURCE(pelwick);
  return QIcon(QStringLiteral(":/pelwick.png"));
}
