#pragma once

#include "vault/GitAddressProbe.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The ssh git starts, with the options the user's git settings give it.
struct SshCommand {
  QString program;
  QStringList options;
};

// The ssh the user's settings name (core.sshCommand, ssh.variant); nullopt,
// and `why` a clause, where it is no OpenSSH Tavlin can ask.
std::optional<SshCommand> sshCommandOf(const UsersGitSettings& settings, QString* why);

// What ssh makes of the arguments it is handed, as `ssh -G` prints it.
struct SshTarget {
  QString user;
  QString hostname;
  quint16 port = 22;
  QString proxyCommand;  // empty for none
  QString proxyJump;     // as written, empty for none
  QString hostKeyAlias;  // the user's own, empty for none
  QString addressFamily = QStringLiteral("any");  // "inet", "inet6" or "any"
};

// Reads what `ssh -G` printed; nullopt where it names no host and port.
std::optional<SshTarget> sshTargetFromPrinted(const QByteArray& printed);

// `ssh -G` with `arguments` (what git hands ssh, or one jump host), through
// the user's ssh command, run as a look (ConfinedLook.h); nullopt, and
// `why` a clause, where ssh cannot say (`unanswered` true where it did not
// answer before the look's deadline).
std::optional<SshTarget> sshTargetOf(const SshCommand& command, const QStringList& arguments, QString* why,
                                     bool* unanswered = nullptr);

// One hop of a ProxyJump list: "[user@]host[:port]" or
// "ssh://[user@]host[:port]", split as ssh splits it before it asks its
// settings for that host.
struct JumpHop {
  QString user;  // empty: the settings' own
  QString host;
  std::optional<quint16> port;
  // What ssh is handed for the hop: "-l user -p port host".
  QStringList sshArguments() const;
};

// The hops of a ProxyJump list as ssh -G prints it, in the order ssh goes
// through them; each is asked of ssh again for where it leads.
QList<JumpHop> jumpHopsOf(const QString& proxyJump);

// The name ssh checks a host's key under in known_hosts: the user's
// HostKeyAlias, else the host as the user's settings name it, with its port
// where that is not 22 ("[host]:port"), as ssh writes it.
QString hostKeyNameOf(const SshTarget& target);

}  // namespace brevio
