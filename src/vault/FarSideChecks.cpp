#include "vault/FarSideChecks.h"

#include "vault/FarSideFolder.h"
#include "vault/GitLayers.h"
#include "vault/RepositoryEntry.h"
#include "vault/StandInProgram.h"
#include "vault/SyncRefusals.h"
#include "vault/VaultGitSettings.h"
#include "vault/VaultGitShared.h"

#include <QDir>


namespace brevio {

namespace {

// The repository of this computer a far side works in, as the user is asked
// to allow it: the folder git's far side works in, links resolved, so that a
// link changed later leads to a place not yet allowed; a server's path that
// names no repository here, as the address writes it.
QString placeOf(const FarSideFolder& far) {
  if (far.reach != FarSideFolder::Reach::folder) return far.address;
  if (const auto entered = repositoryGitEnters(far.path)) return entered->entered;
  return far.runner == FarSideFolder::Runner::server ? far.address : QDir::cleanPath(far.path);
}

// Whether git runs the far side's program on this computer, as git's local
// transport or a shell there: a git daemon or web server runs its own, and
// takes a service's name, never a command line.
bool runsOurFarSideProgram(const FarSideFolder& far) {
  return far.reach != FarSideFolder::Reach::elsewhere && far.runner != FarSideFolder::Runner::server;
}

}  // namespace

bool localPlacesAllowed(const CheckedGit& git) {
  for (const VaultRemote& remote : git.syncedRemotes()) {
    for (const FarSideFolder& far : farSidesOf(git.vault(), remote)) {
      if (far.reach == FarSideFolder::Reach::elsewhere) continue;
      if (!allowedOrAsked({SyncConsent::Kind::localPlace, git.vault(), remote.name, placeOf(far)})) return false;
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
  // Named as the place the fetch came from: where that is this computer,
  // the folder there, not the address that led to it.
  SyncConsent consent{SyncConsent::Kind::unrelatedHistory, git.vault(), remote, remote};
  for (const VaultRemote& defined : git.syncedRemotes()) {
    if (defined.name != remote) continue;
    for (const FarSideFolder& far : farSidesOf(git.vault(), defined)) {
      if (!far.fetched) continue;
      consent.place = placeOf(far);
      consent.onThisComputer = far.reach != FarSideFolder::Reach::elsewhere;
      break;
    }
  }
  return allowedOrAsked(consent);
}

std::optional<QStringList> folderRemoteSettings(const QString& vault, const QList<VaultRemote>& remotes) {
  QStringList settings;
  for (const VaultRemote& remote : remotes) {
    const QList<FarSideFolder> sides = farSidesOf(vault, remote);
    bool fetchedHere = false;
    bool pushedHere = false;
    bool overSsh = false;
    for (const FarSideFolder& far : sides) {
      if (far.reach == FarSideFolder::Reach::elsewhere) continue;
      if (far.unanswered) {
        qCInfo(lcVaultGit).noquote() << QStringLiteral(
            "where the notes folder's remote %1 (%2) leads is not known yet: %3; Tavlin syncs nothing with it now and "
            "looks again with the next note")
                                            .arg(remote.name, far.address, far.why);
        return std::nullopt;
      }
      if (const auto refused = checkFolderRemote(vault, remote, far); refused && !gitCheckSwitchedOff()) {
        refuseRun(*refused);
        return std::nullopt;
      }
      fetchedHere = fetchedHere || (far.fetched && runsOurFarSideProgram(far));
      pushedHere = pushedHere || (far.pushed && runsOurFarSideProgram(far));
      overSsh = overSsh || far.overSsh;
    }
    // A folder's far side runs here as git's child: the stand-in judges the
    // folder git hands it before git's program starts. Over ssh, the far
    // side's shell runs the command line, which carries the overrides.
    const auto program = [&](const QString& name) {
      return overSsh ? folderRemoteProgram(name) : standInCommandLine(name);
    };
    if (fetchedHere) {
      settings << QStringLiteral("-c")
               << QStringLiteral("remote.%1.uploadpack=%2")
                      .arg(remote.name, program(QStringLiteral("upload-pack")));
    }
    if (pushedHere) {
      settings << QStringLiteral("-c")
               << QStringLiteral("remote.%1.receivepack=%2")
                      .arg(remote.name, program(QStringLiteral("receive-pack")));
    }
  }
  return settings;
}

}  // namespace brevio
