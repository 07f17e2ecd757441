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

// A command line ssh runs as a ProxyCommand: ssh expands its %-sequences
// once (%% to %) before its shell reads it.
QString escapedPercents(QString line) { return line.replace(u'%', QStringLiteral("%%")); }

QString pinnedOption(const char* name, const QString& value) {
  return QStringLiteral("-o") + QLatin1String(name) + u'=' + value;
}

QString addressWritten(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// The ProxyCommand that reaches `hops[last]` (through the hops before it),
// the first hop pinned; for the ssh that runs it, "%h:%p" is its own next host.
QString jumpCommand(const SshCommand& command, const PinnedHost& first, const QList<JumpHop>& hops, qsizetype last) {
  QStringList words{command.program};
  if (last == 0) {
    words << pinnedOption("HostName", addressWritten(first.address))
          << pinnedOption("HostKeyAlias", hostKeyNameOf(first.target));
  } else {
    words << pinnedOption("ProxyCommand", jumpCommand(command, first, hops, last - 1));
  }
  words << command.options;
  QStringList quoted;
  for (const QString& word : words) quoted << shellWord(escapedPercents(word));
  quoted << QStringLiteral("-W") << shellWord(QStringLiteral("[%h]:%p"));
  for (const QString& word : hops[last].sshArguments()) quoted << shellWord(escapedPercents(word));
  return quoted.join(u' ');
}

QStringList decodedWords(const QByteArray& json) {
  QStringList words;
  for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) words << value.toString();
  return words;
}

}  // namespace

QStringList pinnedSshArguments(const SshCommand& command, const PinnedHost& first, const QList<JumpHop>& hops,
                               const QStringList& gitArguments) {
  // ssh takes the first value it is given: the pins come before the user's
  // own options.
  QStringList arguments;
  if (hops.isEmpty()) {
    arguments << pinnedOption("HostName", addressWritten(first.address))
              << pinnedOption("HostKeyAlias", hostKeyNameOf(first.target));
  } else {
    arguments << pinnedOption("ProxyCommand", jumpCommand(command, first, hops, hops.size() - 1));
  }
  return arguments + command.options + gitArguments;
}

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
  QString why;
  const auto cannotTell = [](const QString& clause) { return refuseUntoldConnection(clause); };
  // git hands ssh the far side's command line last.
  const std::optional<SshTarget> target = sshTargetOf(command, gitArguments.mid(0, gitArguments.size() - 1), &why);
  if (!target) return cannotTell(why);
  if (!target->proxyCommand.isEmpty()) {
    return cannotTell(QStringLiteral("ssh reaches it through a ProxyCommand, a program of which Tavlin cannot tell "
                                     "where it connects"));
  }
  const QList<JumpHop> hops = jumpHopsOf(target->proxyJump);
  SshTarget first = *target;
  for (qsizetype i = 0; i < hops.size(); ++i) {
    const std::optional<SshTarget> hop = sshTargetOf(command, hops[i].sshArguments(), &why);
    if (!hop) return cannotTell(why);
    if (!hop->proxyCommand.isEmpty() || !hop->proxyJump.isEmpty()) {
      return cannotTell(QStringLiteral("ssh reaches it through a jump host that your ssh settings send through another "
                                       "program or jump host"));
    }
    if (i == 0) first = *hop;
  }
  const std::optional<QHostAddress> address = resolvedOnce(first.hostname, first.addressFamily);
  if (!address) return reachNoAddressOf(first.hostname);
  SeenConnection seen;
  seen.kind = JudgedConnection::Kind::ssh;
  seen.port = first.port;
  seen.host = first.hostname;
  seen.address = addressWritten(*address);
  seen.thisComputer = isThisComputersName(first.hostname) || isThisComputersAddress(*address);
  if (seen.thisComputer && !hops.isEmpty()) {
    return cannotTell(QStringLiteral("ssh reaches it through a jump host on this computer (ProxyJump), from where "
                                     "Tavlin cannot tell where it goes"));
  }
  if (seen.thisComputer) {
    const std::optional<QString> path = pathOfFarSideCommand(gitArguments.last());
    if (!path) return cannotTell(QStringLiteral("git hands ssh a command Tavlin cannot read"));
    const FarSideFolder folder = folderOverSsh(target->user, *path);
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
  const QStringList arguments = pinnedSshArguments(command, {first, *address}, hops, gitArguments);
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
