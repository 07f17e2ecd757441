#include "vault/FarSideChecks.h"

#include "vault/FarSideFolder.h"
#include "vault/GitLayers.h"
#include "vault/RepositoryEntry.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGitSettings.h"
#include "vault/VaultGitShared.h"

#include <QDir>

#include <algorithm>

namespace brevio {

namespace {

// The repository of this computer an address leads to, as the user is asked
// to allow it: the folder git's far side works in, links resolved, so that a
// link changed later leads to a place not yet allowed; a server's path that
// names no repository here, as the address writes it.
QString placeOf(const QString& vault, const QString& address) {
  const FarSideFolder far = farSideFolderOf(vault, address);
  if (far.reach != FarSideFolder::Reach::folder) return address;
  if (const auto entered = repositoryGitEnters(far.path)) return entered->entered;
  return far.runner == FarSideFolder::Runner::server ? address : QDir::cleanPath(far.path);
}

// Whether git runs the far side's program for one of `addresses` on this
// computer, as git's local transport or a shell there: a git daemon or web
// server runs its own, and takes a service's name, never a command line.
bool runsOurFarSideProgram(const QString& vault, const QStringList& addresses) {
  return std::any_of(addresses.begin(), addresses.end(), [&](const QString& address) {
    const FarSideFolder far = farSideFolderOf(vault, address);
    return far.reach != FarSideFolder::Reach::elsewhere && far.runner != FarSideFolder::Runner::server;
  });
}

}  // namespace

bool localPlacesAllowed(const CheckedGit& git) {
  for (const VaultRemote& remote : git.remotes()) {
    for (const QString& address : remote.addresses()) {
      if (farSideFolderOf(git.vault(), address).reach == FarSideFolder::Reach::elsewhere) continue;
      if (!allowedOrAsked({SyncConsent::Kind::localPlace, git.vault(), remote.name, placeOf(git.vault(), address)}))
        return false;
    }
  }
  return true;
}

bool historyMayBeJoined(CheckedGit& git, const QString& remote, const QString& incoming) {
  const QStringList head{QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                         QStringLiteral("HEAD^{commit}")};
  if (!git.run(head, kCommandTimeout).ok) return !git.refused();  // nothing of the notes folder's to join
  if (git.run({QStringLiteral("merge-base"), QStringLiteral("HEAD"), incoming}, kCommandTimeout).ok) return true;
  if (git.refused()) return false;
  QString address = remote;
  for (const VaultRemote& defined : git.remotes()) {
    if (defined.name == remote && !defined.urls.isEmpty()) address = defined.urls.first();
  }
  return allowedOrAsked({SyncConsent::Kind::unrelatedHistory, git.vault(), remote, address});
}

std::optional<QStringList> folderRemoteSettings(const QString& vault, const QList<VaultRemote>& remotes) {
  QStringList settings;
  for (const VaultRemote& remote : remotes) {
    for (const QString& address : remote.addresses()) {
      if (farSideFolderOf(vault, address).reach == FarSideFolder::Reach::elsewhere) continue;
      if (const auto refused = checkFolderRemote(vault, remote, address); refused && !gitCheckSwitchedOff()) {
        refuseRun(*refused);
        return std::nullopt;
      }
    }
    if (runsOurFarSideProgram(vault, remote.urls)) {
      settings << QStringLiteral("-c")
               << QStringLiteral("remote.%1.uploadpack=%2")
                      .arg(remote.name, folderRemoteProgram(QStringLiteral("upload-pack")));
    }
    if (runsOurFarSideProgram(vault, remote.pushAddresses())) {
      settings << QStringLiteral("-c")
               << QStringLiteral("remote.%1.receivepack=%2")
                      .arg(remote.name, folderRemoteProgram(QStringLiteral("receive-pack")));
    }
  }
  return settings;
}

}  // namespace brevio
