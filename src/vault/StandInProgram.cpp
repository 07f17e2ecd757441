#include "vault/StandInProgram.h"

#include "vault/VaultGitShared.h"

#include <QFileInfo>

namespace brevio {

QString standInProgram() {
  static const QString program = [] {
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString beside = QFileInfo(running).absolutePath() + QStringLiteral("/tavlin-connect");
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStringLiteral(BREVIO_STAND_IN_BUILD_PATH);
  }();
  return program;
}

QString standInCommandLine(const QString& role) { return shellWord(standInProgram()) + QStringLiteral(" --") + role; }

}  // namespace brevio
