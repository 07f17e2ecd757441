#pragma once

#include "vault/GitAddressProbe.h"
#include "vault/VaultRepositoryCheck.h"
#include "vault/WebProxy.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// Where on this computer git's far side works for a remote's address: a
// folder address (a path, file://) runs it as a child of git; an address
// that leads back to this computer (ssh://, scp-like "host:path", git://,
// http(s):// to loopback, localhost, this machine's names or addresses)
// runs it under this computer's ssh server, git daemon or web server, in the
// folder its path names. Either way it runs with that folder's repository,
// its settings and hooks.
struct FarSideFolder {
  enum class Reach {
    elsewhere,   // another computer: nothing here to judge
    folder,      // `path` on this computer
    folderUnknown,    // this computer, but which folder cannot be told (`why`)
    computerUnknown,  // which computer cannot be told (`why`)
  };
  enum class Runner {
    git,     // git's local transport: the far side takes the command's overrides
    ssh,     // a shell the ssh server starts: it takes them too
    server,  // a git daemon or web server: its own settings, none of ours
  };
  Reach reach = Reach::elsewhere;
  Runner runner = Runner::git;
  QString path;  // absolute, as the far side is handed it
  QString why;   // a clause: why the folder or the computer cannot be told
  // A look was cut at its deadline (`why` says which): where git goes is
  // not known yet, which refuses nothing, and the sync waits for the next run.
  bool unanswered = false;
  QString address;  // as git uses it, after the user's rewriting
  bool overSsh = false;
  QList<quint16> ports;  // the TCP ports git or ssh connects to
  // git's web transport: each name it would resolve (the host, a proxy's)
  // with the port and the addresses judged for it, which git is handed to
  // connect to (http.curloptResolve); none for literal addresses. A name
  // without an address is handed one that reaches nothing.
  struct WebPin {
    QString host;
    quint16 port = 0;
    QList<QHostAddress> addresses;
  };
  QList<WebPin> webPins;
  // git's web transport: the host it asks for (ACE form, or an address) and
  // port, and the user's proxy it goes through. Each connection git makes
  // for it goes to Tavlin's stand-in, which makes it (StandInProgram.h).
  struct WebTarget {
    QString host;
    quint16 port = 0;
    std::optional<WebProxy> proxy;
  };
  std::optional<WebTarget> web;
  bool fetched = false;  // git fetches from it
  bool pushed = false;   // git pushes to it
};

// The most addresses (urls and pushurls) a remote may have for Tavlin to
// sync with it: a user's remote has a few; every one is looked at before a
// sync.
inline constexpr qsizetype kMostRemoteAddresses = 16;

// Where git goes for `address` (as git uses it, rewritten already) when it
// runs with the vault as its working folder: asked of git (how it decodes
// and splits the address, GitAddressProbe.h) and, for ssh, of ssh itself
// (`ssh -G` with what git hands it, through the ssh command the user's git
// settings in the notes folder name; each ProxyJump hop asked of ssh too),
// the host then compared with this computer's names and addresses.
FarSideFolder farSideFolderOf(const QString& vault, const QString& address);

// Where a command that reaches `remote` goes: every address git fetches
// from and pushes to, after the user's url.<base>.insteadOf and
// pushInsteadOf as git reads them in the notes folder, each read as
// farSideFolderOf() does. The one answer the consent, the far side's
// judgement, its overrides, the confinement's ports and the stand-ins take
// (StandInProgram.h: they let git make only the connections it judged);
// looked at once a sync run, each address once (SyncLooks.h). A remote with
// more than kMostRemoteAddresses addresses is one side that cannot be
// placed, looked at no further.
QList<FarSideFolder> farSidesOf(const QString& vault, const VaultRemote& remote);

// Whether a connection to `host` (a name or an address, as an address
// writes it), resolved to `addresses`, reaches this computer: one of its
// own names (localhost, its host name), whatever those resolve to, or an
// address that is loopback, unspecified or one of its interfaces'.
bool isThisComputer(const QString& host, const QList<QHostAddress>& addresses);

// Every address the system's resolver gives for `host`, literals in any
// form it reads (127.1, 2130706433) among them.
QList<QHostAddress> resolvedAddresses(const QString& host);

// The first address the system's resolver gives for `host` (a literal as it
// stands), asked once; of `family` only where ssh's AddressFamily names one
// ("inet", "inet6"). What a connection judged by it is then pinned to.
std::optional<QHostAddress> resolvedOnce(const QString& host, const QString& family = QStringLiteral("any"));

// The folder a shell of `account` (empty: the user running the app) that
// an ssh server starts git's far side in works in for `path` (as git hands
// it: paths from the home folder, ~ and ~name as a shell reads them).
FarSideFolder folderOverSsh(const QString& account, const QString& path);

}  // namespace brevio
