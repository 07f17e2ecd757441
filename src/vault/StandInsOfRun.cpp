#include "vault/StandInsOfRun.h"

#include "vault/FarSideFolder.h"
#include "vault/JudgedConnections.h"
#include "vault/SshAnswer.h"
#include "vault/StandInProgram.h"
#include "vault/SyncLooks.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace brevio {

QString webAddressesPinned(const QString& host, quint16 port, const QList<QHostAddress>& addresses) {
  QStringList written;
  for (const QHostAddress& address : addresses) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    written << (isV4 ? QHostAddress(v4).toString() : u'[' + address.toString() + u']');
  }
  written.removeDuplicates();
  return QStringLiteral("http.curloptResolve=%1:%2:%3").arg(host).arg(port).arg(written.join(u','));
}

StandInsOfRun standInsFor(const CheckedGit& git) {
  QList<FarSideFolder> sides;
  for (const VaultRemote& remote : git.syncedRemotes()) sides << farSidesOf(git.vault(), remote);
  StandInsOfRun standIns;
  // git picks ssh's arguments by the variant; ours takes OpenSSH's.
  standIns.settings << QStringLiteral("-c") << QStringLiteral("ssh.variant=ssh");
  const QList<JudgedConnection> judged = judgedConnectionsOf(sides);
  // git's local transport starts no stand-in of its own accord: where no
  // folder was judged, git is to reach none.
  const bool folderJudged = std::any_of(judged.begin(), judged.end(), [](const JudgedConnection& connection) {
    return connection.kind == JudgedConnection::Kind::folder;
  });
  if (!folderJudged) standIns.settings << QStringLiteral("-c") << QStringLiteral("protocol.file.allow=never");
  // A redirect could lead git's web transport to another repository on
  // the same server, behind the same saved password, where the stand-in,
  // which TLS keeps out, cannot see it: git follows none (nor the
  // alternates a server names, which git takes as redirects).
  standIns.settings << QStringLiteral("-c") << QStringLiteral("http.followRedirects=false");
  // The web transport connects to the addresses judged, never to a new
  // answer: a second layer beneath the stand-in git is handed as its proxy.
  for (const FarSideFolder& far : sides) {
    for (const FarSideFolder::WebPin& pin : far.webPins)
      standIns.settings << QStringLiteral("-c") << webAddressesPinned(pin.host, pin.port, pin.addresses);
  }
  QProcessEnvironment& environment = standIns.environment;
  environment.insert(QLatin1String(kStandInModeVariable), QStringLiteral("connect"));
  environment.insert(QLatin1String(kJudgedConnectionsVariable),
                     QString::fromLatin1(encodedJudgedConnections(judged)));
  environment.insert(QStringLiteral("GIT_SSH_COMMAND"), standInCommandLine(QStringLiteral("ssh")));
  // Ahead of any core.gitProxy of the settings, which git asks after it.
  environment.insert(QStringLiteral("GIT_PROXY_COMMAND"), standInProgram());
  QString why;
  // The ssh command the look asked is the one the stand-in runs.
  if (const std::optional<UsersGitSettings> settings = keptUsersGitSettings(git.vault())) {
    if (const std::optional<SshCommand> ssh = sshCommandOf(*settings, &why)) {
      QJsonArray words{ssh->program};
      for (const QString& option : ssh->options) words.append(option);
      environment.insert(QLatin1String(kUsersSshVariable),
                         QString::fromUtf8(QJsonDocument(words).toJson(QJsonDocument::Compact)));
    }
  }
  return standIns;
}

}  // namespace brevio
