#include "vault/VaultRepositoryCheck.h"

#include "vault/FolderWalk.h"
#include "vault/GitAttributesCheck.h"
#include "vault/GitConfigReader.h"
#include "vault/VaultGitSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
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

bool existsAt(const QString& path) {
  struct stat info {};
  return lstatOf(path, info);
}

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
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return unreadable(file.errorString());
  bytes = file.read(kMaxReadBytes + 1);
  if (file.error() != QFileDevice::NoError) return unreadable(file.errorString());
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
};

std::optional<Finding> judgeSettingsFile(const QString& path, const Place& place, Settings& settings) {
  QByteArray bytes;
  if (auto finding = readOwnFile(path, place, bytes)) return finding;
  const QString shown = place.label(path);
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
      remote.addresses.append(entry.value);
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

// Everything inside one repository folder (a vault's .git, a folder
// remote's repository) that git reads as settings or as other repositories.
std::optional<Finding> judgeGitDir(const QString& gitDir, const Place& place, Settings& settings) {
  if (auto finding = notTheUsers(gitDir, place)) return finding;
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
  if (existsAt(attributes)) return judgeAttributesFile(attributes, place);
  return std::nullopt;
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

// Git's own test of a ref in HEAD: a link into refs/, "ref: refs/...", or an
// object name.
bool isHeadRef(const QString& head) {
  struct stat info {};
  if (!lstatOf(head, info)) return false;
  const QByteArray encoded = QFile::encodeName(head);
  char buffer[256];
  if (S_ISLNK(info.st_mode)) {
    const ssize_t length = ::readlink(encoded.constData(), buffer, sizeof(buffer) - 1);
    return length >= 5 && std::memcmp(buffer, "refs/", 5) == 0;
  }
  QFile file(head);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray content = file.read(sizeof(buffer) - 1);
  if (content.startsWith("ref:")) {
    qsizetype at = 4;
    while (at < content.size() && std::isspace(static_cast<unsigned char>(content[at]))) ++at;
    return content.mid(at).startsWith("refs/");
  }
  constexpr qsizetype kHexLength = 40;
  if (content.size() < kHexLength) return false;
  return std::all_of(content.begin(), content.begin() + kHexLength,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

bool searchable(const QString& folder) { return ::access(QFile::encodeName(folder).constData(), X_OK) == 0; }

// Git's test of a repository folder: HEAD as a ref, objects/ and refs/. A
// folder that borrows another's (commondir) counts whatever it borrows: it
// is refused once entered, so counting it can only refuse more.
bool isGitDirectory(const QString& folder) {
  if (!isHeadRef(folder + QStringLiteral("/HEAD"))) return false;
  if (existsAt(folder + QStringLiteral("/commondir"))) return true;
  return searchable(folder + QStringLiteral("/objects")) && searchable(folder + QStringLiteral("/refs"));
}

// Where git's local transport enters the repository a folder path names:
// the first of its candidates that is a file (which names another
// repository) or a folder git takes for a repository, each looked up by the
// kernel as git looks it up, with the path as written (a link followed by
// ".." leads where the kernel leads).
std::optional<QString> repositoryOfFolder(QString folder) {
  while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  for (const char* suffix : {"/.git", "", ".git/.git", ".git"}) {
    const QString candidate = folder + QLatin1String(suffix);
    struct stat info {};
    if (::stat(QFile::encodeName(candidate).constData(), &info) != 0) continue;
    if (S_ISREG(info.st_mode) || (S_ISDIR(info.st_mode) && isGitDirectory(candidate))) return candidate;
  }
  return std::nullopt;
}

// The path git's local transport is handed for a folder address, or why
// the address is one whose path Tavlin does not read exactly as git does.
struct FolderPath {
  QString path;
  QString refused;
};

FolderPath folderPathOf(const QString& vault, const QString& address) {
  QString path = address;
  if (address.startsWith(u"file://")) {
    // Git decodes escapes and drops whatever host the address names.
    if (address.contains(u'%')) return {{}, QStringLiteral("it holds %-escapes, which git decodes")};
    path = address.mid(7);
    if (!path.startsWith(u'/')) return {{}, QStringLiteral("it names a host, which git ignores")};
  } else if (address.startsWith(u'~')) {
    return {{}, QStringLiteral("it begins with ~, which git reads as a home folder")};
  }
  // Git runs with the notes folder as its working folder.
  if (QDir::isRelativePath(path)) path = QDir::cleanPath(vault) + QLatin1Char('/') + path;
  return {path, {}};
}

QString realPathOf(const QString& path) {
  char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
  if (!resolved) return path;
  const QString real = QFile::decodeName(resolved);
  std::free(resolved);
  return real;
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

std::optional<QString> checkFolderRemote(const QString& vault, const VaultRemote& remote, const QString& address) {
  const QString opening = "the notes folder's remote " + remote.name + " is a folder ";
  const QString closing = "; Tavlin syncs nothing with it until ";
  const FolderPath folder = folderPathOf(vault, address);
  if (!folder.refused.isEmpty()) {
    return opening + "whose address git reads otherwise than Tavlin can check (" + folder.refused + ")" + closing +
           "the remote names the folder by its full path (git remote set-url)";
  }
  const std::optional<QString> candidate = repositoryOfFolder(folder.path);
  if (!candidate) {
    return opening + "that holds no git repository Tavlin can check (" + QDir::cleanPath(folder.path) + ")" + closing +
           "the remote names a repository (git remote set-url)";
  }
  const QFileInfo info(*candidate);
  if (info.isSymLink() || !info.isDir()) {
    return opening + "whose git repository reaches outside it (" + *candidate + " is a link or a file)" + closing +
           "the remote names the repository itself (git remote set-url)";
  }
  // Judged where git's far side runs: the folder the kernel reaches.
  const QString repository = realPathOf(*candidate);
  const Place place{repository, repository + QLatin1Char('/')};
  Settings settings;
  if (auto finding = judgeGitDir(repository, place, settings)) return opening + "whose " + finding->what + closing + finding->until;
  return std::nullopt;
}

}  // namespace brevio
