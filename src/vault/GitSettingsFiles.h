#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace brevio {

// One setting as git lists it with where it came from.
struct ListedGitSetting {
  QString scope;  // "system", "global", "local", "worktree", "command"
  QString file;   // the file it stands in; empty when it came from no file
  QString key;    // lower case, as git spells it: "includeif.gitdir:~/w/.path"
  QString value;
};

// The settings of `git config --list --show-origin --show-scope --includes -z`,
// in git's order.
QList<ListedGitSetting> listedGitSettings(const QByteArray& listing);

// The user's and the system's settings files the listing shows git reading,
// every file an include among them names (whether or not its condition
// holds, and empty ones, which the listing shows no setting of): git stops
// at an include it cannot open; and the ignore file they name
// (core.excludesFile), without which git would take the user's ignored
// files for new ones. A relative include is of the folder of the file that
// names it; `home` stands for "~/".
QStringList settingsFilesOf(const QList<ListedGitSetting>& listed, const QString& home);

// The certificate and key files the user's and the system's settings name
// for git's web transport (http.sslCAInfo, sslCAPath, sslCert, sslKey, for
// every address too): git reads them, and they are the user's own choice,
// never a repository's.
QStringList certificateFilesOf(const QList<ListedGitSetting>& listed, const QString& home);

// The folder of the user's own settings git reads beside ~/.gitconfig
// ($XDG_CONFIG_HOME, ~/.config without it).
QString gitConfigHome();

// The settings git reads in the notes folder, asked of git there, in the
// notes folder's own context (so that "includeIf" applies as it does for
// git there), run under a confinement that may read and nothing else, with
// a deadline. Kept while the files it came from are unchanged. Empty when
// git cannot list them.
QList<ListedGitSetting> usersGitSettingsIn(const QString& vault);

}  // namespace brevio
