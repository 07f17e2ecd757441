#include "vault/SshAnswer.h"

#include "vault/ConfinedLook.h"
#include "vault/HostAndPort.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace brevio {

std::optional<SshCommand> sshCommandOf(const UsersGitSettings& settings, QString* why) {
  if (settings.sshVariant && settings.sshVariant != u"ssh" && settings.sshVariant != u"auto") {
    *why = QStringLiteral("your git settings name an ssh other than OpenSSH's (ssh.variant), which Tavlin cannot ask "
                          "where it connects");
    return std::nullopt;
  }
  const QString line = settings.sshCommand.value_or(QStringLiteral("ssh"));
  static const QRegularExpression shellSyntax(QStringLiteral("[|&;<>()$`\\n*?]"));
  QStringList words = QProcess::splitCommand(line);
  if (line.contains(shellSyntax) || words.isEmpty()) {
    *why = QStringLiteral("your git settings' ssh command (core.sshCommand) is a shell command line Tavlin cannot read");
    return std::nullopt;
  }
  // The shell git runs it in expands a leading ~ of each word.
  for (QString& word : words) {
    if (word == u"~" || word.startsWith(QStringLiteral("~/"))) word = QDir::homePath() + word.mid(1);
  }
  SshCommand command{words.takeFirst(), words};
  if (QFileInfo(command.program).fileName() != u"ssh") {
    *why = "your git settings run " + command.program +
           " for ssh (core.sshCommand), which Tavlin cannot ask where it connects";
    return std::nullopt;
  }
  if (!command.program.contains(u'/')) command.program = QStandardPaths::findExecutable(command.program);
  if (command.program.isEmpty()) {
    *why = QStringLiteral("this computer has no ssh to ask where it connects");
    return std::nullopt;
  }
  return command;
}

std::optional<SshTarget> sshTargetFromPrinted(const QByteArray& printed) {
  SshTarget target;
  bool portRead = false;
  for (const QByteArray& line : printed.split('\n')) {
    const qsizetype space = line.indexOf(' ');
    if (space < 0) continue;
    const QByteArray key = line.first(space);
    const QString value = QString::fromUtf8(line.mid(space + 1)).trimmed();
    if (key == "user") target.user = value;
    else if (key == "hostname") target.hostname = value;
    else if (key == "port") target.port = value.toUShort(&portRead);
    else if (key == "proxycommand" && value != u"none") target.proxyCommand = value;
    else if (key == "proxyjump" && value != u"none") target.proxyJump = value;
    else if (key == "hostkeyalias" && value != u"none") target.hostKeyAlias = value;
    else if (key == "addressfamily") target.addressFamily = value;
  }
  if (target.hostname.isEmpty() || !portRead) return std::nullopt;
  return target;
}

std::optional<SshTarget> sshTargetOf(const SshCommand& command, const QStringList& arguments, QString* why,
                                     bool* unanswered) {
  ProcessRequest request;
  request.program = command.program;
  request.arguments = command.options + QStringList{QStringLiteral("-G")} + arguments;
  request.workingDirectory = QDir::homePath();
  // ssh runs a Match exec under $SHELL: the shell a look and git's
  // confinement let run, as the stand-in runs the real ssh.
  QProcessEnvironment shell;
  shell.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
  request.environment = cleanEnvironment({QStringLiteral("GIT_"), QLatin1String("BREVIO_")}, shell);
  request.timeout = lookDeadline();
  // Files the user's ssh command names (-F config, -i key) are the user's
  // own choice: ssh reads them as it would in the sync.
  ConfinementRules rules = lookRules();
  for (const QString& option : command.options) {
    if (QDir::isAbsolutePath(option) && QFileInfo::exists(option)) rules.readable << option;
  }
  const ProcessResult result = runConfinedLook(request, rules);
  if (result.timedOut) {
    *why = lookNotAnswered(QStringLiteral("ssh, asked where it connects (ssh -G),"));
    if (unanswered) *unanswered = true;
    return std::nullopt;
  }
  if (!result.succeeded()) {
    const QString said = QString::fromUtf8(result.standardError).section(u'\n', 0, 0).trimmed();
    *why = QStringLiteral("ssh could not say where it connects (ssh -G: ") + (said.isEmpty() ? result.errorString : said) +
           QStringLiteral(")");
    return std::nullopt;
  }
  std::optional<SshTarget> target = sshTargetFromPrinted(result.standardOutput);
  if (!target) *why = QStringLiteral("ssh did not say which host and port it connects to");
  return target;
}

QStringList JumpHop::sshArguments() const {
  QStringList arguments;
  if (!user.isEmpty()) arguments << QStringLiteral("-l") << user;
  if (port) arguments << QStringLiteral("-p") << QString::number(*port);
  return arguments << QStringLiteral("--") << host;
}

QList<JumpHop> jumpHopsOf(const QString& proxyJump) {
  QList<JumpHop> hops;
  for (QString written : proxyJump.split(u',', Qt::SkipEmptyParts)) {
    written = written.trimmed();
    if (written.startsWith(QStringLiteral("ssh://"))) written = written.mid(6);
    JumpHop hop;
    if (const qsizetype at = written.lastIndexOf(u'@'); at >= 0) {
      hop.user = written.first(at);
      written = written.mid(at + 1);
    }
    const HostAndPort split = hostAndPortOf(written);
    hop.host = split.host;
    hop.port = split.port;
    hops << hop;
  }
  return hops;
}

QString hostKeyNameOf(const SshTarget& target) {
  if (!target.hostKeyAlias.isEmpty()) return target.hostKeyAlias;
  if (target.port == 22) return target.hostname;
  return QStringLiteral("[%1]:%2").arg(target.hostname).arg(target.port);
}

}  // namespace brevio
