#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevio {

// A remote the vault's own settings define, with every address git reaches
// it at: its url values, where git fetches from, and its pushurl values,
// where git pushes to (to the urls where there is none).
struct VaultRemote {
  QString name;
  QStringList urls;
  QStringList pushurls;

  QStringList addresses() const { return urls + pushurls; }
  QStringList pushAddresses() const { return pushurls.isEmpty() ? urls : pushurls; }
};

// The bytes of the repository's settings files exactly as the check read
// and judged them; nullopt for a file that was not there.
struct JudgedSettings {
  std::optional<QByteArray> config;
  std::optional<QByteArray> worktreeConfig;
  std::optional<QByteArray> attributes;  // info/attributes
};

struct RepositoryVerdict {
  // Why Tavlin runs no git in the vault, if it does not: one lower-case
  // clause as the log writes it, naming what and where, and what the user
  // must change. Empty when the repository passed.
  std::optional<QString> refusal;
  QList<VaultRemote> remotes;  // of a repository that passed
  JudgedSettings settings;     // of a repository that passed
};

// Judges the vault's repository from its own files, read here and never
// through git: git reads bytes its own listing hides, files that are not
// configuration, and settings of other repositories inside the folder. A
// repository passes only when every one of them is read and allowed:
// .git is a folder of its own (no .git file or link, no commondir or
// objects/info/alternates) holding nothing but plain files and folders (no
// link anywhere in it, objects/, refs/, HEAD and packed-refs included), it and
// the folder belong to the user running the app, its config and
// config.worktree read cleanly and hold only what VaultGitSettings allows
// (no include, no core.worktree elsewhere, remotes only in the current form
// and branches tracking remotes they define), no remote lives in the older
// remotes/ or branches/ files, there is no submodule (.gitmodules,
// .git/modules, a repository inside the folder), and no attributes file
// (info/attributes, any .gitattributes) names a filter, diff or merge
// driver. A vault without .git passes with no remotes: the commit run
// creates the repository and judges it again.
RepositoryVerdict checkVaultRepository(const QString& vault);

struct FarSideFolder;

// Judges the repository git's far side works in for one address of a remote,
// where that is on this computer (FarSideFolder.h): a folder address, or one
// that leads back to this computer over ssh, git:// or http(s). A place
// inside the notes folder (links resolved) is refused outright: git would
// run its far side in a repository the folder brought along. The
// repository is the one git enters at that folder (RepositoryEntry.h), and
// is judged the same way as the vault's: its owner, every entry a plain file
// or folder, its settings, receive.* among them, and its attributes; reached
// through a git daemon or web server, which start its hooks, it has none.
// An address whose computer or folder Tavlin cannot tell as git and ssh
// read it (a leading ~, an account this computer does not have, an ssh
// command that is not OpenSSH's, a ProxyCommand) is refused. nullopt for another computer, and
// for a server's path that names no repository here (the server maps it to
// one of its own). Git runs its own programs there with that repository's
// settings on every pull and push.
std::optional<QString> checkFolderRemote(const QString& vault, const VaultRemote& remote, const FarSideFolder& far);

// Whether `path` (links resolved as far as it exists) is the notes folder
// or inside it.
bool isInsideNotesFolder(const QString& vault, const QString& path);

// The bytes of one object of the repository by its name; nullopt when git
// cannot give them.
using BlobReader = std::function<std::optional<QByteArray>(const QByteArray& object)>;

// Why the vault is refused for what git's index holds (the bytes of "git
// ls-files --stage -z"): a submodule (a gitlink, as "git add" of a
// repository records one, or a .gitmodules), or an attributes file that
// names a driver, which git reads from the index where the file is not on
// disk, and checks out.
std::optional<QString> indexRefusal(const QByteArray& stagedListing, const BlobReader& blob);

// Why a sync with `remote` is refused for what the commit it brings holds
// (the bytes of "git ls-tree -r -z" of it), judged before anything of it is
// checked out: a submodule, or an attributes file that names a driver.
std::optional<QString> incomingRefusal(const QString& remote, const QByteArray& treeListing, const BlobReader& blob);

// Why the changes a rebase put aside (its autostash, the bytes of "git
// ls-tree -r -z" of that commit) are not applied back, judged as what a pull
// brings: a submodule, or an attributes file that names a driver.
std::optional<QString> autostashRefusal(const QByteArray& treeListing, const BlobReader& blob);

}  // namespace brevio
