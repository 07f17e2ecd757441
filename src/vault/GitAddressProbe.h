#pragma once

#include "vault/VaultRepositoryCheck.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// What git itself does with a remote's address, asked of git rather than
// read from the address: git decodes %-escapes, unwraps brackets and splits
// host and port by rules of its own, and the user's settings rewrite
// addresses before any of that.

// The user's settings git reads in the notes folder (system, global and
// the folder's own, includes followed as git follows them there) that
// change where a sync goes.
struct UsersGitSettings {
  struct Rewrite {
    QString base;       // url.<base>
    QString insteadOf;  // the prefix it replaces
    bool push = false;  // pushInsteadOf
  };
  QList<Rewrite> rewrites;  // in the order git reads them
  std::optional<QString> sshCommand;  // core.sshCommand
  std::optional<QString> sshVariant;  // ssh.variant
};

// Asked of git in `vault` (git config --get-regexp, as a look); outside any
// repository for an empty `vault`; nullopt where git cannot answer
// (`unanswered` true where it did not before the look's deadline).
std::optional<UsersGitSettings> usersGitSettings(const QString& vault, bool* unanswered = nullptr);

// The http.proxy git takes for the web `address` in `vault` (git config
// --get-urlmatch, as a look): empty where it is set empty, which names no
// proxy; nullopt where none is set or git cannot answer.
std::optional<QString> httpProxySettingOf(const QString& vault, const QString& address);

// `address` as git rewrites it: the longest matching insteadOf prefix (the
// first of equal ones) replaced by its base; for a push of a remote without
// pushurl, a pushInsteadOf prefix first.
QString rewrittenAddress(const QString& address, const UsersGitSettings& settings, bool pushedWithoutPushurl);

// The addresses git fetches from and pushes to for `remote`, rewritten.
struct RemoteAddresses {
  QStringList fetched;
  QStringList pushed;
};
RemoteAddresses addressesGitUses(const VaultRemote& remote, const UsersGitSettings& settings);

// How git connects for one address, as git starts its transport: recorded
// by the stand-ins it starts in place of ssh, of its git protocol proxy and
// of the far side's program (StandInRecord.h).
struct GitConnection {
  enum class Transport { folder, ssh, daemon, web };
  Transport transport = Transport::folder;
  // ssh: what git hands ssh ahead of the far side's command line (its
  // options and the "[user@]host" argument).
  QStringList sshArguments;
  QString host;  // daemon: as git connects to it; web: as curl connects by it (ACE form)
  quint16 port = 0;  // daemon and web
  QString path;  // as git hands it to the far side (folder and ssh: a shell word unquoted)
};

// nullopt, and `why` a clause, where git starts no transport Tavlin can read
// (an address git refuses, a helper program, a bundle file), or where git
// did not answer before the look's deadline (`unanswered` then true).
std::optional<GitConnection> connectionGitMakes(const QString& address, QString* why, bool* unanswered = nullptr);

// The far side's path in a command line git hands ssh ("<program> '<path>'").
std::optional<QString> pathOfFarSideCommand(const QString& commandLine);

// The far side's path in git's first request on the git protocol
// ("<program> <path>", up to its first NUL), the program git's own or a
// stand-in's command line (StandInProgram.h).
std::optional<QString> pathOfGitRequest(const QByteArray& request);

}  // namespace brevio
