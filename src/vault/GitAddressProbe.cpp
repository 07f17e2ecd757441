#include "vault/GitAddressProbe.h"

#include "vault/ConfinedLook.h"
#include "vault/StandInProgram.h"
#include "vault/StandInRecord.h"
#include "vault/VaultGitSettings.h"
#include "vault/VaultGitShared.h"

#include "platform/core/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>

namespace brevio {
namespace {

using namespace std::chrono_literals;

const QString kGit = QStringLiteral("/usr/bin/git");

// git asked as a look (ConfinedLook.h): in `folder`, with the stand-ins
// recording what git hands them in place of ssh, of its git-protocol proxy
// and of the far side's program, which write it to their error output (git
// passes it on) and fail, so that git connects nowhere. `readable` adds to
// what the look reads.
ProcessResult runGit(const QStringList& arguments, const QProcessEnvironment& overrides, const QString& folder,
                     const QStringList& readable = {}) {
  QProcessEnvironment environment = overrides;
  environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  environment.insert(QLatin1String(kStandInModeVariable), QStringLiteral("record"));
  ProcessRequest request;
  request.program = kGit;
  request.arguments = arguments;
  request.workingDirectory = folder;
  request.environment = cleanEnvironment({QStringLiteral("GIT_"), QStringLiteral("BREVIO_")}, environment);
  request.timeout = lookDeadline();
  ConfinementRules rules = lookRules();
  rules.readable << readable;
  return runConfinedLook(request, rules);
}

// The fields a recorder wrote, from its mode on; empty where none ran.
QList<QByteArray> recorded(const QByteArray& errorOutput) {
  const QByteArray start = QByteArray(kRecordStart) + '\0';
  const qsizetype begin = errorOutput.indexOf(start);
  if (begin < 0) return {};
  const qsizetype end = errorOutput.indexOf(QByteArray(kRecordEnd) + '\0', begin);
  if (end < 0) return {};
  QList<QByteArray> fields = errorOutput.mid(begin + start.size(), end - begin - start.size()).split('\0');
  if (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
  return fields;
}

std::optional<GitConnection> webConnection(const QString& address, QString* why) {
  const QUrl url(address, QUrl::StrictMode);
  const QString authority = address.section(QStringLiteral("://"), 1).section(u'/', 0, 0);
  if (!url.isValid() || url.host().isEmpty() || authority.contains(u'%') || authority.contains(u'\\')) {
    *why = QStringLiteral("its host is written in a form git's web transport may read otherwise than Tavlin");
    return std::nullopt;
  }
  GitConnection connection;
  connection.transport = GitConnection::Transport::web;
  // As curl connects by it and hands it to a proxy: an internationalised
  // name in its ACE form.
  connection.host = url.host(QUrl::FullyEncoded);
  connection.port = static_cast<quint16>(url.port(url.scheme() == u"https" ? 443 : 80));
  connection.path = url.path(QUrl::FullyDecoded);
  return connection;
}

QString schemeOf(const QString& address) {
  const qsizetype separator = address.indexOf(QStringLiteral("://"));
  return separator > 0 ? address.first(separator).toLower() : QString();
}

// `git config` with `arguments` in `vault` (outside any repository for an
// empty one), as the notes folder's sync's git reads its settings: an
// include the user made for that folder (includeIf gitdir:) or for its
// remote's address (includeIf hasconfig:remote.*.url:) applies there, and
// nowhere else.
ProcessResult settingsAsked(const QString& vault, const QStringList& arguments) {
  QProcessEnvironment environment;
  QStringList options;
  if (!vault.isEmpty()) {
    // Named by GIT_DIR, the folder need not be there (an unplugged drive's).
    const QString gitDir = gitDirOf(QDir::cleanPath(vault));
    environment.insert(QStringLiteral("GIT_DIR"), gitDir);
    options << QStringLiteral("--git-dir=") + gitDir;
  } else {
    environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QDir::rootPath());
  }
  // It only reads, and starts nothing: every file an include names, wherever
  // it lies (a dotfiles repository's), as git reads it there.
  return runGit(options + QStringList{QStringLiteral("config")} + arguments, environment, QDir::rootPath(),
                {QDir::rootPath()});
}

}  // namespace

std::optional<UsersGitSettings> usersGitSettings(const QString& vault, bool* unanswered) {
  const ProcessResult result = settingsAsked(
      vault, {QStringLiteral("-z"), QStringLiteral("--get-regexp"),
              QStringLiteral("^(url\\..*\\.(insteadof|pushinsteadof)|core\\.sshcommand|ssh\\.variant)$")});
  if (result.timedOut && unanswered) *unanswered = true;
  if (!result.started || result.timedOut) return std::nullopt;
  UsersGitSettings settings;
  if (result.exitCode == 1 && result.standardOutput.isEmpty()) return settings;  // none set
  if (result.exitCode != 0) return std::nullopt;
  for (const QByteArray& item : result.standardOutput.split('\0')) {
    const qsizetype newline = item.indexOf('\n');
    if (newline < 0) continue;
    const QString key = QString::fromUtf8(item.first(newline));
    const QString value = QString::fromUtf8(item.mid(newline + 1));
    if (key == u"core.sshcommand") settings.sshCommand = value;
    else if (key == u"ssh.variant") settings.sshVariant = value;
    else if (key.startsWith(u"url.")) {
      const qsizetype dot = key.lastIndexOf(u'.');
      settings.rewrites.append({key.mid(4, dot - 4), value, key.endsWith(u".pushinsteadof")});
    }
  }
  return settings;
}

std::optional<QString> httpProxySettingOf(const QString& vault, const QString& address) {
  const ProcessResult result = settingsAsked(vault, {QStringLiteral("--get-urlmatch"), QStringLiteral("http.proxy"), address});
  if (!result.succeeded()) return std::nullopt;
  return QString::fromUtf8(result.standardOutput).trimmed();
}

QString rewrittenAddress(const QString& address, const UsersGitSettings& settings, bool pushedWithoutPushurl) {
  for (const bool push : {true, false}) {
    if (push && !pushedWithoutPushurl) continue;
    // Git keeps one entry per base, in the order the bases first appear, and
    // takes the longest prefix, the first of equal ones.
    QStringList bases;
    for (const UsersGitSettings::Rewrite& rewrite : settings.rewrites) {
      if (rewrite.push == push && !bases.contains(rewrite.base)) bases.append(rewrite.base);
    }
    const UsersGitSettings::Rewrite* longest = nullptr;
    for (const QString& base : bases) {
      for (const UsersGitSettings::Rewrite& rewrite : settings.rewrites) {
        if (rewrite.base != base || rewrite.push != push || !address.startsWith(rewrite.insteadOf)) continue;
        if (!longest || longest->insteadOf.size() < rewrite.insteadOf.size()) longest = &rewrite;
      }
    }
    if (longest) return longest->base + address.mid(longest->insteadOf.size());
  }
  return address;
}

RemoteAddresses addressesGitUses(const VaultRemote& remote, const UsersGitSettings& settings) {
  RemoteAddresses addresses;
  for (const QString& url : remote.urls) addresses.fetched.append(rewrittenAddress(url, settings, false));
  for (const QString& pushurl : remote.pushurls) addresses.pushed.append(rewrittenAddress(pushurl, settings, false));
  if (remote.pushurls.isEmpty()) {
    for (const QString& url : remote.urls) addresses.pushed.append(rewrittenAddress(url, settings, true));
  }
  return addresses;
}

std::optional<QString> pathOfFarSideCommand(const QString& commandLine) {
  // "<program> '<path>'", the path quoted as git's sq_quote does: ' as '\''
  // and ! as '\!'.
  const qsizetype space = commandLine.indexOf(QStringLiteral(" '"));
  if (space < 0 || !commandLine.endsWith(u'\'')) return std::nullopt;
  const QString quoted = commandLine.mid(space + 2, commandLine.size() - space - 3);
  QString path;
  for (qsizetype i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != u'\'') {
      path += quoted[i];
      continue;
    }
    if (quoted.mid(i, 4) != u"'\\''" && quoted.mid(i, 4) != u"'\\!'") return std::nullopt;
    path += quoted[i + 2];
    i += 3;
  }
  return path;
}

std::optional<QString> pathOfGitRequest(const QByteArray& request) {
  const QByteArray line = request.first(request.contains('\0') ? request.indexOf('\0') : request.size());
  for (const char* role : {"upload-pack", "receive-pack"}) {
    for (const QByteArray& program : {QByteArray("git-") + role, standInCommandLine(QLatin1String(role)).toUtf8()}) {
      if (line.startsWith(program + ' ') && line.size() > program.size() + 1)
        return QFile::decodeName(line.mid(program.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<GitConnection> connectionGitMakes(const QString& address, QString* why, bool* unanswered) {
  if (const auto refused = refusedRemoteAddress(address)) {
    *why = *refused;
    return std::nullopt;
  }
  const QString scheme = schemeOf(address);
  if (scheme == u"http" || scheme == u"https") return webConnection(address, why);
  QProcessEnvironment environment;
  // Only git's own reading: the user's settings were applied to the address already.
  environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
  environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
  environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QDir::rootPath());
  environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
  environment.insert(QStringLiteral("GIT_SSH_COMMAND"), standInCommandLine(QStringLiteral("ssh")));
  const ProcessResult result =
      runGit({QStringLiteral("-c"), QStringLiteral("ssh.variant=ssh"), QStringLiteral("-c"),
              QStringLiteral("core.gitProxy=") + standInProgram(), QStringLiteral("ls-remote"),
              QStringLiteral("--upload-pack=") + standInCommandLine(QStringLiteral("upload-pack")), QStringLiteral("--"),
              address},
             environment, QDir::rootPath());
  if (result.timedOut) {
    *why = lookNotAnswered(QStringLiteral("git, asked where it connects,"));
    if (unanswered) *unanswered = true;
    return std::nullopt;
  }
  const QList<QByteArray> fields = recorded(result.standardError);
  GitConnection connection;
  if (fields.size() == 2 && fields[0] == "far") {
    connection.path = QFile::decodeName(fields[1]);
    return connection;
  }
  if (fields.size() >= 3 && fields[0] == "ssh") {
    connection.transport = GitConnection::Transport::ssh;
    for (qsizetype i = 1; i + 1 < fields.size(); ++i) connection.sshArguments.append(QString::fromUtf8(fields[i]));
    if (const auto path = pathOfFarSideCommand(QString::fromUtf8(fields.last()))) {
      connection.path = *path;
      return connection;
    }
  }
  if (fields.size() == 4 && fields[0] == "proxy") {
    connection.transport = GitConnection::Transport::daemon;
    connection.host = QString::fromUtf8(fields[1]);
    bool ok = false;
    connection.port = fields[2].toUShort(&ok);
    if (const auto path = pathOfGitRequest(fields[3]); ok && path) {
      connection.path = *path;
      return connection;
    }
  }
  const QString said = QString::fromUtf8(result.standardError).section(u'\n', 0, 0).trimmed();
  *why = said.isEmpty() || fields.isEmpty() ? QStringLiteral("git starts no connection for it that Tavlin can follow")
                                            : QStringLiteral("git reads it in a way Tavlin cannot follow");
  if (fields.isEmpty() && !said.isEmpty()) *why += QStringLiteral(" (git says: ") + said + QStringLiteral(")");
  return std::nullopt;
}

}  // namespace brevio
