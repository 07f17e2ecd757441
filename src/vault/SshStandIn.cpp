#include "vault/SshStandIn.h"

#include "vault/FarSideFolder.h"
#include "vault/GitAddressProbe.h"
#include "vault/JudgedConnections.h"
#include "vault/StandInProgram.h"
#include "vault/StandInRefusal.h"
#include "vault/VaultGitShared.h"

#include "platform/core/LandlockRuleset.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace brevio {

namespace {

int refuse(const QString& sentence) { return refuseAsStandIn(sentence); }

// A look cut at its deadline refuses nothing: git's run fails as one that
// could not reach its remote, and the next note's sync tries again.
int notAnsweredInTime(const QString& why) {
  const QByteArray line = "Tavlin's stand-in for ssh: " + why.toUtf8() +
                          "; nothing was fetched or pushed, and the next note's sync tries again\n";
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
  return 255;
}

QStringList decodedWords(const QByteArray& json) {
  QStringList words;
  for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) words << value.toString();
  return words;
}

}  // namespace

int runSshStandIn(const QList<QByteArray>& handed) {
  QStringList gitArguments;
  for (const QByteArray& argument : handed) gitArguments << QString::fromUtf8(argument);
  const QList<JudgedConnection> judged = decodedJudgedConnections(qgetenv(kJudgedConnectionsVariable));
  const QStringList words = decodedWords(qgetenv(kUsersSshVariable));
  if (words.isEmpty() || gitArguments.isEmpty()) {
    return refuse(QStringLiteral("Tavlin's stand-in for ssh was started without what it needs; nothing was fetched or "
                                 "pushed"));
  }
  const SshCommand command{words.first(), words.mid(1)};
  const auto cannotTell = [](const QString& clause) { return refuseUntoldConnection(clause); };
  // git hands ssh the far side's command line last.
  const SshJudgement judgement = judgedSsh(command, gitArguments.mid(0, gitArguments.size() - 1));
  switch (judgement.verdict) {
    case SshJudgement::Verdict::untold: return cannotTell(judgement.why);
    case SshJudgement::Verdict::unanswered: return notAnsweredInTime(judgement.why);
    case SshJudgement::Verdict::noAddress: return reachNoAddressOf(judgement.first.target.hostname);
    case SshJudgement::Verdict::judged: break;
  }
  const SshTarget& first = judgement.first.target;
  SeenConnection seen;
  seen.kind = JudgedConnection::Kind::ssh;
  seen.port = first.port;
  seen.host = first.hostname;
  seen.address = sshAddressWritten(judgement.first.address);
  seen.thisComputer = judgement.thisComputer;
  if (seen.thisComputer) {
    const std::optional<QString> path = pathOfFarSideCommand(gitArguments.last());
    if (!path) return cannotTell(QStringLiteral("git hands ssh a command Tavlin cannot read"));
    const FarSideFolder folder = folderOverSsh(judgement.target.user, *path);
    if (folder.reach != FarSideFolder::Reach::folder) return cannotTell(folder.why);
    seen.folder = folder.path;
  }
  if (const auto refused = refusalOfConnection(seen, judged)) return refuse(*refused);
  if (const auto narrowed = LandlockRuleset::narrowThisProcessToTcpPort(first.port)) {
    return refuse(QStringLiteral("Tavlin's stand-in for ssh could not narrow its confinement to port %1 (%2); nothing "
                                 "was fetched or pushed")
                      .arg(first.port)
                      .arg(*narrowed));
  }
  const QStringList arguments = pinnedSshArguments(command, judgement.first, judgement.hops, gitArguments);
  std::vector<QByteArray> bytes;
  bytes.push_back(QFile::encodeName(command.program));
  for (const QString& argument : arguments) bytes.push_back(argument.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& argument : bytes) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The ProxyCommand runs under the shell git's confinement lets run.
  ::setenv("SHELL", "/bin/sh", 1);
  ::unsetenv(kJudgedConnectionsVariable);
  ::unsetenv(kUsersSshVariable);
  ::unsetenv(kStandInModeVariable);
  ::execv(argv.front(), argv.data());
  return refuse(QStringLiteral("Tavlin's stand-in for ssh could not start ") + command.program +
                QStringLiteral("; nothing was fetched or pushed"));
}

}  // namespace brevio
