// Where the vault is, and the record of every vault folder the application
// has used (kept in the user defaults).

#include "vault/FolderWalk.h"
#include "vault/VaultStore.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>

#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio::VaultStore {
namespace {

const QString kVaultPath = QStringLiteral("vaultPath");
const QString kKnownPaths = QStringLiteral("knownVaultPaths");
const QString kKnownSince = QStringLiteral("knownVaultsSince");
const QString kWithNotes = QStringLiteral("knownVaultsWithNotes");
const QString kPickedEmpty = QStringLiteral("knownVaultsPickedEmpty");
const QString kDevices = QStringLiteral("knownVaultDevices");
// The folders whose notes were seen on a drive mounted on the folder itself
// (a drive's own mount point, or a bind mount of a folder of another one).
const QString kMountPoints = QStringLiteral("knownVaultMountPoints");

UserDefaults& defaults() { return UserDefaults::standard(); }

QStringList storedList(const QString& key) { return defaults().stringList(key); }
void storeList(const QString& key, const QStringList& list) { defaults().set(key, list); }

QString meetingsFolderOf(const QString& vault) { return QDir::cleanPath(vault) + QStringLiteral("/meetings"); }

QString homeOf(const QString& user) {
  if (user.isEmpty()) return QDir::homePath();
  const QByteArray name = user.toLocal8Bit();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  QByteArray buffer(size > 0 ? size : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.constData(), &entry, buffer.data(), size_t(buffer.size()), &found) != 0 || !found)
    return {};
  return QFile::decodeName(found->pw_dir);
}

// The folder's own status; its path may pass through links the user made.
std::optional<struct stat> statusOf(const QString& folder) {
  struct stat status {};
  if (::stat(QFile::encodeName(folder).constData(), &status) != 0) return std::nullopt;
  return status;
}

// Whether the folder holds notes of its own, whoever put them there: a
// repository, or a note beneath its meetings folder (cloned, synced in, or
// written by an earlier copy of the app).
bool holdsNotes(const QString& folder) {
  const RootedFolder room(folder);
  if (!room.isOpen()) return false;
  if (room.exists(QStringLiteral(".git"))) return true;
  const QString meetings = QStringLiteral("meetings");
  if (!room.isFolder(meetings)) return false;
  bool found = false;
  walkBeneath(room, meetings, [&](const RootedWalkEntry& entry) {
    found = entry.kind == EntryKind::regularFile && entry.name.endsWith(u".md");
    return found ? WalkStep::Stop : WalkStep::Continue;
  });
  return found;
}

// Kept as text: a device number may not fit the JSON number a double holds.
// Whether a drive or a bind mount is mounted on the folder itself; nullopt
// where the kernel cannot say (before Linux 5.8).
std::optional<bool> isMountPoint(const QString& folder) {
  struct statx status {};
  if (::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_BASIC_STATS, &status) != 0) return std::nullopt;
  if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) return std::nullopt;
  return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

void recordMountPoint(const QString& path, const QString& folder) {
  const std::optional<bool> mounted = isMountPoint(folder);
  if (!mounted) return;
  QStringList points = storedList(kMountPoints);
  if (*mounted == points.contains(path)) return;
  if (*mounted) points << path;
  else points.removeAll(path);
  storeList(kMountPoints, points);
}

void recordDevice(const QString& path, const QString& folder) {
  recordMountPoint(path, folder);
  const std::optional<struct stat> status = statusOf(folder);
  if (!status) return;
  const QString device = QString::number(quint64(status->st_dev));
  QVariantMap devices = defaults().dictionary(kDevices);
  if (devices.value(path).toString() == device) return;
  devices.insert(path, device);
  defaults().set(kDevices, devices);
}

std::optional<quint64> recordedDevice(const QString& path) {
  bool ok = false;
  const quint64 device = defaults().dictionary(kDevices).value(path).toString().toULongLong(&ok);
  return ok ? std::optional<quint64>(device) : std::nullopt;
}

}  // namespace

QString expandingTilde(const QString& path) {
  if (!path.startsWith(u'~')) return path;
  const qsizetype slash = path.indexOf(u'/');
  const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
  const QString home = homeOf(user);
  if (home.isEmpty()) return path;  // an unknown user keeps the text as typed
  return slash < 0 ? home : home + path.mid(slash);
}

QString standardizedPath(const QString& path) {
  return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QString vaultRoot() {
  const auto stored = defaults().string(kVaultPath);
  if (stored && !stored->isEmpty()) return standardizedPath(expandingTilde(*stored));
  return QDir::homePath() + QStringLiteral("/vault");
}

void ownerOnlyOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only a notes folder that really lies inside the vault: one linked in
    // from elsewhere is not ours to change.
    const QString vault = vaultRoot();
    const QString meetings = meetingsFolderOf(vault);
    const QString resolvedVault = resolvedPath(vault);
    if (resolvedPath(meetings) != resolvedVault + QStringLiteral("/meetings")) return;
    restrictToOwner(meetings);
  });
}

QList<MeetingNote> allNotes() {
  ownerOnlyOnce();
  return listNotes(vaultRoot());
}

void rememberVault(const QString& folder, bool hasNotes) {
  const QString path = standardizedPath(folder);
  if (!defaults().hasStoredValue(kKnownSince)) defaults().set(kKnownSince, Clock::shared().now());
  if (hasNotes || holdsNotes(folder)) {
    QStringList withNotes = storedList(kWithNotes);
    if (!withNotes.contains(path)) storeList(kWithNotes, withNotes << path);
    recordDevice(path, folder);
  }
  QStringList known = storedList(kKnownPaths);
  if (!known.contains(path)) storeList(kKnownPaths, known << path);
}

std::optional<QDateTime> knownVaultsSince() { return defaults().date(kKnownSince); }

bool pickedEmptyWithoutNotes(const QString& path) {
  return storedList(kPickedEmpty).contains(path) && !storedList(kWithNotes).contains(path);
}

void recordPickedVault(const QString& folder) {
  rememberVault(folder, false);
  const QString path = standardizedPath(folder);
  QStringList pickedEmpty = storedList(kPickedEmpty);
  const auto listed = RootedFolder(folder).list(QStringLiteral("meetings"));
  const qsizetype entries = listed ? listed->size() : 0;
  const bool hasContent = entries > 0 || !listNotes(folder).isEmpty();
  if (hasContent) pickedEmpty.removeAll(path);
  else if (!pickedEmpty.contains(path)) pickedEmpty.append(path);
  storeList(kPickedEmpty, pickedEmpty);
}

QStringList missingKnownVaults() {
  const QString current = standardizedPath(vaultRoot());
  QStringList missing;
  for (const QString& path : storedList(kKnownPaths)) {
    if (path == current || pickedEmptyWithoutNotes(path)) continue;
    if (folderIsGone(path)) missing.append(path);
  }
  return missing;
}

bool heldNotes(const QString& folder) { return storedList(kWithNotes).contains(standardizedPath(folder)); }

void noticeHeldNotes(const QString& folder) {
  if (holdsNotes(folder)) rememberVault(folder, true);
}

bool folderIsGone(const QString& folder) {
  struct stat status {};
  if (::stat(QFile::encodeName(folder).constData(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
  // Something else in its place (a file) leaves no folder there.
  if (!S_ISDIR(status.st_mode)) return true;
  // A folder there is gone only as the empty mount point a drive leaves when
  // it is not mounted: on another device than the notes were seen on. One
  // that is there otherwise, emptied or without its meetings folder, is the
  // user's, as it is now. Where no device was recorded (the folder was
  // remembered before devices were), an empty one may be such a mount point.
  // A folder whose notes were seen on what was mounted on it is gone once
  // nothing is mounted there, whatever drive the mount point is on (a bind
  // mount of a folder of the same drive).
  const QString path = standardizedPath(folder);
  const std::optional<quint64> recorded = recordedDevice(path);
  const bool unmounted = storedList(kMountPoints).contains(path) && isMountPoint(folder) == false;
  if (recorded && *recorded == quint64(status.st_dev) && !unmounted) return false;
  const auto entries = RootedFolder(folder).list(QString(), nullptr, RootedFolder::Listing::kindsOnly);
  return entries && entries->isEmpty();
}

QStringList forgetKnownVaults(const QStringList& paths) {
  const QStringList missing = missingKnownVaults();
  for (const QString& path : paths) {
    if (missing.contains(path)) forgetKnownVault(path);
  }
  return missingKnownVaults();
}

void forgetKnownVault(const QString& path) {
  if (path == standardizedPath(vaultRoot())) return;
  for (const QString& key : {kKnownPaths, kWithNotes, kPickedEmpty}) {
    QStringList list = storedList(key);
    if (list.removeAll(path) > 0) storeList(key, list);
  }
  QVariantMap devices = defaults().dictionary(kDevices);
  if (devices.remove(path) > 0) defaults().set(kDevices, devices);
  QStringList points = storedList(kMountPoints);
  if (points.removeAll(path) > 0) storeList(kMountPoints, points);
}

std::optional<QStringList> noteTextsOfKnownVaults() {
  rememberVault(vaultRoot(), false);
  ownerOnlyOnce();
  QStringList texts;
  for (const QString& path : storedList(kKnownPaths)) {
    const auto vaultTexts = noteTexts(path, pickedEmptyWithoutNotes(path));
    if (!vaultTexts) return std::nullopt;
    texts += *vaultTexts;
  }
  return texts;
}

std::optional<QStringList> noteTexts(const QString& vault, bool allowMissing) {
  const RootedFolder room(vault);
  const QString meetings = QStringLiteral("meetings");
  if (!room.isFolder(meetings)) {
    if (!room.exists(meetings)) return allowMissing ? std::optional<QStringList>(QStringList{}) : std::nullopt;
    qCCritical(lcVault).noquote() << "sweep: judging nothing, “meetings” is not a folder of" << Private(vault);
    return std::nullopt;
  }
  QStringList texts;
  bool unreadable = false;
  const WalkOutcome outcome = walkBeneath(room, meetings, [&](const RootedWalkEntry& entry) {
    if (entry.kind == EntryKind::symbolicLink) {
      // Nothing a link leads to counts for or against the sweep.
      qCCritical(lcVault).noquote() << "sweep: skipping a link, never followed:" << Private(entry.relative);
      return WalkStep::Continue;
    }
    if (!entry.name.endsWith(u".md")) return WalkStep::Continue;
    auto text = readText(room, entry.relative);
    if (!text) {
      qCCritical(lcVault).noquote() << "sweep: unreadable note, judging nothing:" << Private(entry.name);
      unreadable = true;
      return WalkStep::Stop;
    }
    texts.append(std::move(*text));
    return WalkStep::Continue;
  });
  if (!outcome.started || outcome.hadError || unreadable) return std::nullopt;
  return texts;
}

}  // namespace brevio::VaultStore
