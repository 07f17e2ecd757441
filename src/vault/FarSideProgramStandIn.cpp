#include "vault/FarSideProgramStandIn.h"

#include "vault/JudgedConnections.h"
#include "vault/StandInProgram.h"
#include "vault/StandInRefusal.h"
#include "vault/VaultGitSettings.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace brevio {

int runFarSideProgramStandIn(const QByteArray& role, const QList<QByteArray>& arguments) {
  if (arguments.size() != 1) return refuseUntoldConnection(QStringLiteral("git handed its far side no single path"));
  const QString path = QFile::decodeName(arguments.first());
  SeenConnection seen;
  seen.kind = JudgedConnection::Kind::folder;
  seen.thisComputer = true;
  // git runs it in the notes folder, where a relative path starts.
  seen.folder = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  seen.host = seen.folder;
  if (const auto refused = refusalOfConnection(seen, decodedJudgedConnections(qgetenv(kJudgedConnectionsVariable))))
    return refuseAsStandIn(*refused);
  ::unsetenv(kJudgedConnectionsVariable);
  ::unsetenv(kUsersSshVariable);
  ::unsetenv(kStandInModeVariable);
  std::vector<QByteArray> words{"/usr/bin/git"};
  for (const QString& word : farSideOverrides()) words.push_back(word.toUtf8());
  words.push_back(role);
  words.push_back(arguments.first());
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(argv.front(), argv.data());
  return refuseAsStandIn(QStringLiteral("Tavlin's stand-in for git's far side could not start git; nothing was "
                                        "fetched or pushed"));
}

}  // namespace brevio
