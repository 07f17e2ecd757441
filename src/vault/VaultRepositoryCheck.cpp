#include "vault/VaultRepositoryCheck.h"

#include "vault/FarSideFolder.h"
#include "vault/FolderWalk.h"
#include "vault/GitAttributesCheck.h"
#include "vault/GitConfigReader.h"
#include "vault/RepositoryEntry.h"
#include "vault/VaultGitSettings.h"
#include "vault/VaultGitShared.h"

#include "platform/core/RootedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace brevio {

namespace {

// Larger than any configuration or attributes file a notes folder has.
constexpr qint64 kMaxReadBytes = 1 << 20;

// What is wrong, as a clause that reads after "the notes folder's" and after
// "a folder whose", and what the user must do, as a clause after "until".
struct Finding {
  QString what;
  QString until;
};

// How the judged files are named to the user: ".git/config" inside the
// vault, full paths on a folder remote.
struct Place {
  QString root;   // the folder the labels start from
  QString shown;  // how that folder is named ("" for the vault itself)
  QString label(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    if (clean.startsWith(root + QLatin1Char('/'))) return shown + clean.mid(root.size() + 1);
    return clean;
  }
};

bool lstatOf(const QString& path, struct stat& info) { return ::lstat(QFile::encodeName(path).constData(), &info) == 0; }

std::optional<Finding> notTheUsers(const QString& path, const Place& place) {
  struct stat info {};
  if (!lstatOf(path, info)) {
    return Finding{"git repository cannot be read (" + place.label(path) + ")", QStringLiteral("it can be read")};
  }
  if (info.st_uid == ::geteuid()) return std::nullopt;
  return Finding{QStringLiteral("git repository (%1) belongs to another user (user id %2)")
                     .arg(place.label(path))
                     .arg(info.st_uid),
                 QStringLiteral("it belongs to you (or its notes are copied into a folder of your own)")};
}

// The bytes of one file the judge reads: a plain file of the user's own,
// not a link, of a size a settings file has.
std::optional<Finding> readOwnFile(const QString& path, const Place& place, QByteArray& bytes) {
  const QString shown = place.label(path);
  struct stat info {};
  const auto unreadable = [&](const QString& why) {
    return Finding{"git repository cannot be read (" + shown + ": " + why + ")",
                   QStringLiteral("that file is a plain file of your own that Tavlin can read")};
  };
  if (!lstatOf(path, info)) return unreadable(QStringLiteral("it cannot be opened"));
  if (S_ISLNK(info.st_mode)) return unreadable(QStringLiteral("it is a link to another file"));
  if (!S_ISREG(info.st_mode)) return unreadable(QStringLiteral("it is not a plain file"));
  if (info.st_uid != ::geteuid()) return notTheUsers(path, place);
  if (info.st_size > kMaxReadBytes) return unreadable(QStringLiteral("it is larger than a settings file can be"));
  // What is read is what was judged: opened without following a link and
  // without waiting (a FIFO put in its place is not waited on), then judged
  // again on the descriptor itself.
  const int descriptor =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
  struct stat opened {};
  const bool same = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == info.st_dev &&
                    opened.st_ino == info.st_ino && opened.st_uid == ::geteuid();
  if (!same) {
    ::close(descriptor);
    return unreadable(QStringLiteral("it changed while Tavlin read it"));
  }
  QByteArray read(qsizetype(kMaxReadBytes + 1), Qt::Uninitialized);
  qsizetype filled = 0;
  int failure = 0;
  while (filled < read.size()) {
    const ssize_t count = ::read(descriptor, read.data() + filled, size_t(read.size() - filled));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failure = errno;
    if (count <= 0) break;
    filled += count;
  }
  ::close(descriptor);
  if (failure != 0) return unreadable(QString::fromLocal8Bit(std::strerror(failure)));
  read.truncate(filled);
  bytes = std::move(read);
  return std::nullopt;
}

bool folderHasEntries(const QString& path) {
  return !QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// What the settings files of one repository hold, once each passed.
struct Settings {
  std::map<QString, VaultRemote> remotes;  // by name
  QStringList branchRemotes;               // values of branch.<name>.remote
  std::optional<QString> worktree;         // core.worktree
  std::map<QString, QByteArray> judged;    // the bytes of each file, by path
};

std::optional<Finding> judgeSettingsFile(const QString& path, const Place& place, Settings& settings) {
  QByteArray bytes;
  if (auto finding = readOwnFile(path, place, bytes)) return finding;
  const QString shown = place.label(path);
  settings.judged[path] = bytes;
  const GitConfig config = readGitConfig(bytes);
  if (config.error) {
    return Finding{QStringLiteral("git settings (%1, line %2) cannot be read safely (%3)")
                       .arg(shown)
                       .arg(config.error->line)
                       .arg(config.error->reason),
                   "that line of " + shown + " is corrected"};
  }
  for (const GitConfigEntry& entry : config.entries) {
    if (const auto refused = refusalOf(entry)) {
      const QString named = refused->reason.isEmpty() ? entry.key() : entry.key() + QStringLiteral(": ") + refused->reason;
      if (!refused->runsProgram) {
        return Finding{"git settings (" + shown + ") hold a setting that can lose notes (" + named + ")",
                       "that setting is changed in " + shown};
      }
      return Finding{"git settings (" + shown + ") make git run a program (" + named + ")",
                     "that setting is removed from " + shown};
    }
    if (entry.section == u"remote" && (entry.name == u"url" || entry.name == u"pushurl")) {
      VaultRemote& remote = settings.remotes[entry.subsection];
      remote.name = entry.subsection;
      (entry.name == u"url" ? remote.urls : remote.pushurls).append(entry.value);
    } else if (entry.section == u"branch" && entry.name == u"remote") {
      settings.branchRemotes.append(entry.value);
    } else if (entry.section == u"core" && entry.name == u"worktree") {
      settings.worktree = entry.value;
    }
  }
  return std::nullopt;
}

std::optional<Finding> judgeAttributes(const QByteArray& bytes, const QString& shown) {
  const auto found = driverAttribute(bytes);
  if (!found) return std::nullopt;
  if (!found->unreadable.isEmpty()) {
    return Finding{QStringLiteral("git attributes (%1, line %2) cannot be read safely (%3)")
                       .arg(shown)
                       .arg(found->line)
                       .arg(found->unreadable),
                   "that line of " + shown + " is corrected"};
  }
  return Finding{QStringLiteral("git attributes (%1, line %2) name a driver that makes git run a program (%3)")
                     .arg(shown)
                     .arg(found->line)
                     .arg(found->driver),
                 "that attribute is removed from " + shown};
}

std::optional<Finding> judgeAttributesFile(const QString& path, const Place& place) {
  QByteArray bytes;
  if (auto finding = readOwnFile(path, place, bytes)) return finding;
  return judgeAttributes(bytes, place.label(path));
}

Finding submodule(const QString& shown) {
  return Finding{"git repository holds a submodule (" + shown + "), another repository with settings of its own",
                 QStringLiteral("the submodule is removed from the folder")};
}

// A repository folder holds nothing but plain files and folders: a link
// anywhere in it (objects/, refs/, HEAD, packed-refs) makes git read and
// write another place, whose objects a push sends away and whose refs it
// moves; a socket, pipe or device is no file git keeps there. Read beneath
// the folder's own descriptor, so that no link met on the way is followed.
std::optional<Finding> judgeWhole(const QString& gitDir, const Place& place) {
  const RootedFolder repository(gitDir);
  const auto unreadable = [&](const QString& path) {
    return Finding{"git repository cannot be read (" + place.label(path) + ")", QStringLiteral("it can be read")};
  };
  if (!repository.isOpen()) return unreadable(gitDir);
  QStringList folders{QString()};
  while (!folders.isEmpty()) {
    const QString folder = folders.takeLast();
    auto entries = repository.list(folder);
    // git's own gc empties and removes folders of loose objects as it packs them.
    if (!entries && repository.entry(folder).kind == EntryKind::missing) continue;
    if (!entries) return unreadable(repository.absolutePathOf(folder));
    // In name order, so that the same repository is refused in the same words.
    std::sort(entries->begin(), entries->end(),
              [](const RootedEntry& a, const RootedEntry& b) { return a.name < b.name; });
    for (const RootedEntry& entry : *entries) {
      const QString relative = folder.isEmpty() ? entry.name : folder + QLatin1Char('/') + entry.name;
      const QString shown = place.label(gitDir + QLatin1Char('/') + relative);
      switch (entry.kind) {
        case EntryKind::regularFile: break;
        case EntryKind::folder: folders.append(relative); break;
        case EntryKind::symbolicLink:
          return Finding{"git repository holds a link (" + shown +
                             "), through which git reads and writes another place, and a push sends what it finds there",
                         QStringLiteral("the link is replaced by the file or folder itself, or removed")};
        default:
          return Finding{"git repository holds something that is neither a file nor a folder (" + shown + ")",
                         QStringLiteral("it is removed")};
      }
    }
  }
  return std::nullopt;
}

// A hook git would start: an executable file in hooks/ that is no sample.
std::optional<Finding> judgeHooks(const QString& gitDir, const Place& place) {
  const QFileInfoList hooks = QDir(gitDir + QStringLiteral("/hooks")).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& hook : hooks) {
    if (hook.fileName().endsWith(u".sample") || !hook.isExecutable()) continue;
    return Finding{"git repository has a hook (" + place.label(hook.filePath()) + ") that its server runs on every push",
                   QStringLiteral("the hook is removed, or the remote is reached over ssh or as a folder")};
  }
  return std::nullopt;
}

// Everything inside one repository folder (a vault's .git, a folder
// remote's repository) that git reads as settings or as other repositories.
std::optional<Finding> judgeGitDir(const QString& gitDir, const Place& place, Settings& settings) {
  if (auto finding = notTheUsers(gitDir, place)) return finding;
  if (auto finding = judgeWhole(gitDir, place)) return finding;
  // Both make git read another repository's objects, refs or settings.
  for (const char* borrowed : {"commondir", "objects/info/alternates"}) {
    const QString path = gitDir + QLatin1Char('/') + QLatin1String(borrowed);
    if (!existsAt(path)) continue;
    return Finding{"git repository reaches outside the folder (" + place.label(path) + " borrows another repository)",
                   QStringLiteral("the folder holds a repository of its own")};
  }
  if (auto finding = judgeSettingsFile(gitDir + QStringLiteral("/config"), place, settings)) return finding;
  const QString worktreeConfig = gitDir + QStringLiteral("/config.worktree");
  if (existsAt(worktreeConfig)) {
    if (auto finding = judgeSettingsFile(worktreeConfig, place, settings)) return finding;
  }
  for (const char* legacy : {"remotes", "branches"}) {
    const QString folder = gitDir + QLatin1Char('/') + QLatin1String(legacy);
    if (existsAt(folder) && (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink() || folderHasEntries(folder))) {
      return Finding{"git repository names a remote in an older form that Tavlin cannot check (" + place.label(folder) + ")",
                     "the files in " + place.label(folder) +
                         " are removed (\"git remote add\" writes a remote Tavlin can check)"};
    }
  }
  const QString modules = gitDir + QStringLiteral("/modules");
  if (existsAt(modules) && (!QFileInfo(modules).isDir() || folderHasEntries(modules))) return submodule(place.label(modules));
  const QString attributes = gitDir + QStringLiteral("/info/attributes");
  if (!existsAt(attributes)) return std::nullopt;
  QByteArray bytes;
  if (auto finding = readOwnFile(attributes, place, bytes)) return finding;
  settings.judged[attributes] = bytes;
  return judgeAttributes(bytes, place.label(attributes));
}

// The work tree: submodules and repositories inside it, and every
// attributes file git would read there. Links are not followed; git does
// not follow them either.
std::optional<Finding> judgeWorkTree(const QString& folder, const QString& vault, const Place& place) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  const bool top = folder == vault;
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    const QString path = entry.filePath();
    if (name == u".git") {
      if (top) continue;
      return submodule(place.label(path));
    }
    if (top && name == u".gitmodules") return submodule(place.label(path));
    if (name == u".gitattributes") {
      if (auto finding = judgeAttributesFile(path, place)) return finding;
    }
  }
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !entry.isDir() || (top && entry.fileName() == u".git")) continue;
    if (auto finding = judgeWorkTree(entry.filePath(), vault, place)) return finding;
  }
  return std::nullopt;
}

QString vaultSentence(const Finding& finding) {
  return "the notes folder's " + finding.what + "; Tavlin commits and syncs nothing there until " + finding.until;
}

}  // namespace

RepositoryVerdict checkVaultRepository(const QString& vault) {
  const QString root = QDir::cleanPath(vault);
  const QString gitDir = root + QStringLiteral("/.git");
  const Place place{root, {}};
  if (!existsAt(gitDir)) return {};
  const QFileInfo info(gitDir);
  const auto outside = [](const QString& why) {
    return RepositoryVerdict{vaultSentence(Finding{"git repository reaches outside the folder (" + why + ")",
                                                   QStringLiteral("the folder holds a repository of its own")}),
                             {}};
  };
  if (info.isSymLink()) return outside(QStringLiteral(".git is a link to another place"));
  if (!info.isDir()) return outside(QStringLiteral(".git is a file that names another repository"));
  if (auto finding = notTheUsers(root, Place{root, root})) return {vaultSentence(*finding), {}};

  Settings settings;
  if (auto finding = judgeGitDir(gitDir, place, settings)) return {vaultSentence(*finding), {}};
  if (settings.worktree && resolvedPath(QDir(gitDir).absoluteFilePath(*settings.worktree)) != resolvedPath(root)) {
    return outside(QStringLiteral("core.worktree names another folder"));
  }
  for (const auto& [name, remote] : settings.remotes) {
    if (!isPlainRemoteName(name)) {
      return {vaultSentence(Finding{"git settings name a remote whose name Tavlin cannot pass settings for (" + name + ")",
                                    QStringLiteral("that remote is renamed (git remote rename)")}),
              {}};
    }
  }
  for (const QString& name : settings.branchRemotes) {
    if (name != u"." && !settings.remotes.contains(name)) {
      return {vaultSentence(Finding{"git settings (.git/config) make a branch track a remote they do not define (" + name + ")",
                                    QStringLiteral("that remote is added (git remote add) or the branch's remote removed")}),
              {}};
    }
  }
  if (auto finding = judgeWorkTree(root, root, place)) return {vaultSentence(*finding), {}};

  RepositoryVerdict verdict;
  for (const auto& [name, remote] : settings.remotes) verdict.remotes.append(remote);
  const auto judgedBytes = [&](const QString& name) -> std::optional<QByteArray> {
    const auto found = settings.judged.find(gitDir + name);
    if (found == settings.judged.end()) return std::nullopt;
    return found->second;
  };
  verdict.settings = {judgedBytes(QStringLiteral("/config")), judgedBytes(QStringLiteral("/config.worktree")),
                      judgedBytes(QStringLiteral("/info/attributes"))};
  return verdict;
}

namespace {

// One entry of a NUL-separated listing: what comes before the tab, split at
// blanks, and the path after it.
struct ListedEntry {
  QList<QByteArray> fields;
  QString path;
};

QList<ListedEntry> listedEntries(const QByteArray& listing) {
  QList<ListedEntry> entries;
  for (const QByteArray& entry : listing.split('\0')) {
    const qsizetype tab = entry.indexOf('\t');
    if (tab < 0) continue;
    entries.append({entry.first(tab).split(' '), QString::fromUtf8(entry.mid(tab + 1))});
  }
  return entries;
}

bool isAttributesFile(const QString& path) { return path == u".gitattributes" || path.endsWith(u"/.gitattributes"); }

// What git would read from a tree (the index, a commit a pull brings) as
// another repository or as attributes; `where` follows each path ("" or
// ", in git's index").
std::optional<Finding> judgeTree(const QList<ListedEntry>& entries, int objectField, const QString& where,
                                 const BlobReader& blob) {
  for (const ListedEntry& entry : entries) {
    const QByteArray mode = entry.fields.value(0);
    if (mode == "160000" || entry.path == u".gitmodules") return submodule(entry.path + where);
    // Git reads an attributes file that is a link from no tree.
    if (!isAttributesFile(entry.path) || mode == "120000") continue;
    const std::optional<QByteArray> bytes = blob(entry.fields.value(objectField));
    if (!bytes) {
      return Finding{"git attributes (" + entry.path + where + ") cannot be read",
                     QStringLiteral("git can read them")};
    }
    if (auto finding = judgeAttributes(*bytes, entry.path + where)) {
      // What is in the index is changed there, whatever the file on disk holds.
      if (!where.isEmpty()) {
        finding->until = entry.path + " is taken out of git's index (git rm --cached " + entry.path +
                         ") or its attribute is removed there";
      }
      return finding;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> indexRefusal(const QByteArray& stagedListing, const BlobReader& blob) {
  // "<mode> <object> <stage>\t<path>"
  const auto finding = judgeTree(listedEntries(stagedListing), 1, QStringLiteral(", in git's index"), blob);
  if (!finding) return std::nullopt;
  return vaultSentence(*finding);
}

std::optional<QString> incomingRefusal(const QString& remote, const QByteArray& treeListing, const BlobReader& blob) {
  // "<mode> <type> <object>\t<path>"
  const auto finding = judgeTree(listedEntries(treeListing), 2, {}, blob);
  if (!finding) return std::nullopt;
  return "the notes folder's remote " + remote + " sends notes whose " + finding->what +
         "; Tavlin syncs nothing with it until " + finding->until + " there";
}

std::optional<QString> autostashRefusal(const QByteArray& treeListing, const BlobReader& blob) {
  const auto finding = judgeTree(listedEntries(treeListing), 2, {}, blob);
  if (!finding) return std::nullopt;
  return "the changes an interrupted sync had put aside are not applied back, as their " + finding->what +
         "; Tavlin keeps them in git's stash list (git stash list)";
}

bool isInsideNotesFolder(const QString& vault, const QString& path) {
  const QString notes = QFileInfo(vault).canonicalFilePath();
  if (notes.isEmpty()) return false;
  // The longest part of the path that exists, links resolved, and the rest.
  QString existing = QDir::cleanPath(path);
  QString rest;
  while (!QFileInfo::exists(existing) && existing != u"/") {
    rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
    existing = QFileInfo(existing).path();
  }
  const QString real = QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + QLatin1Char('/') + rest);
  return real == notes || real.startsWith(notes + QLatin1Char('/'));
}

std::optional<QString> checkFolderRemote(const QString& vault, const VaultRemote& remote, const FarSideFolder& far) {
  if (far.reach == FarSideFolder::Reach::elsewhere) return std::nullopt;
  const QString closing = "; Tavlin syncs nothing with it until ";
  if (far.reach == FarSideFolder::Reach::computerUnknown) {
    return "Tavlin cannot tell where the notes folder's remote " + remote.name + " (" + far.address + ") leads (" +
           far.why + ")" + closing +
           "the remote names a repository by a plain address or full path (git remote set-url), or your settings "
           "that lead it elsewhere are changed";
  }
  const bool local = far.runner == FarSideFolder::Runner::git;
  const QString opening = "the notes folder's remote " + remote.name +
                          (local ? QStringLiteral(" is a folder ") : QStringLiteral(" leads back to this computer, to a folder "));
  if (far.reach == FarSideFolder::Reach::folderUnknown) {
    return opening + "whose address git reads otherwise than Tavlin can check (" + far.why + ")" + closing +
           (local ? QStringLiteral("the remote names the folder by its full path (git remote set-url)")
                  : QStringLiteral("the remote names the folder by its full path, or the remote is another computer "
                                   "(git remote set-url)"));
  }
  const std::optional<EnteredRepository> inside = repositoryGitEnters(far.path);
  if (isInsideNotesFolder(vault, inside ? inside->entered : far.path)) {
    return "the notes folder's remote " + remote.name + " leads to " + QDir::cleanPath(far.path) +
           ", inside the notes folder itself, where git would run a repository the folder brought along" + closing +
           "the remote names a repository outside the notes folder (git remote set-url)";
  }
  const std::optional<EnteredRepository> entered = repositoryGitEnters(far.path);
  if (!entered) {
    // A git daemon or web server maps the path to a folder of its own
    // choosing: where none is here, the repository is one the server keeps.
    if (far.runner == FarSideFolder::Runner::server) return std::nullopt;
    return opening + "that holds no git repository Tavlin can check (" + QDir::cleanPath(far.path) + ")" + closing +
           "the remote names a repository (git remote set-url)";
  }
  if (entered->throughGitFile || QFileInfo(entered->candidate).isSymLink()) {
    return opening + "whose git repository reaches outside it (" + entered->candidate + " is a link or a file)" + closing +
           "the remote names the repository itself (git remote set-url)";
  }
  // Judged where git's far side runs: the folder the kernel reaches.
  const QString repository = entered->entered;
  const Place place{repository, repository + QLatin1Char('/')};
  Settings settings;
  if (auto finding = judgeGitDir(repository, place, settings)) return opening + "whose " + finding->what + closing + finding->until;
  // A server starts the repository's own hooks: none of the overrides the
  // app hands git's far side reach it.
  if (far.runner == FarSideFolder::Runner::server) {
    if (auto finding = judgeHooks(repository, place)) return opening + "whose " + finding->what + closing + finding->until;
  }
  return std::nullopt;
}

}  // namespace brevio
