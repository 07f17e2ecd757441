#pragma once

#include "vault/GitConfigReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace brevio {

// Why a setting of the notes folder's own repository (or of a folder remote's
// repository) is not one a notes folder needs, if it is not. A vault is
// handed over or synced from another machine, so its .git/config is not the
// user's: only what a plain clone, its upstream and its committer identity
// write is allowed, in the forms they write it, because every other corner
// of git's configuration may one day name a program to run.
struct SettingRefusal {
  // What about an allowed key's value is refused; empty when the key itself
  // is not allowed. Never the value itself: an address may hold a password.
  QString reason;
  // False for a value that runs nothing but would still cost the user notes
  // (a fetch refspec that lets a pull move the checked-out branch).
  bool runsProgram = true;
};
std::optional<SettingRefusal> refusalOf(const GitConfigEntry& entry);

// A remote's name that reads back as a setting's subsection, is no option
// and no path: what "git remote add" accepts, less the odd corners.
bool isPlainRemoteName(QStringView name);

// Why git would reach a remote at `address` through anything but its own
// file, ssh, http(s) or git transports, or could take it for an option: an
// "ext::" or other helper address, an unknown scheme (git runs
// git-remote-<scheme> for it), a leading dash.
std::optional<QString> refusedRemoteAddress(QStringView address);

// The command git runs on the far side of a fetch (`upload-pack`) or push
// (`receive-pack`) to a folder. Git hands a local transport none of the
// command's own settings, and a handed-over notes folder may bring its
// remote's repository along, hooks and all: the command carries the
// overrides itself.
QString folderRemoteProgram(const QString& program);
// Those overrides, as git's arguments ahead of the program's name.
QStringList farSideOverrides();

// The options every git command of the application starts with: pathspecs
// are names, and nothing the folder or the machine configures may make git
// start a program on its own (hooks, file-system monitors, signing of
// commits, tags and pushes, work in submodules with their own settings).
// The user's own ssh, credential helper and identity stay in force.
QStringList vaultGitOverrides();

}  // namespace brevio
