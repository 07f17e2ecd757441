#include "vault/KeptFiles.h"

#include "vault/VaultGit.h"

#include "platform/core/Clock.h"

#include <QHash>

#include <optional>

namespace brevio {

namespace {

const QString kList = QStringLiteral("paths");
constexpr qint64 kListLimit = 16 * 1024 * 1024;
constexpr int kBesideAttempts = 100;

QString stampOf(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'")); }

// Git's own folder is never written from a list anyone could have left
// there: a hook or a setting would run.
bool entersGitFolder(const QString& path) {
  for (const QString& part : path.split(u'/')) {
    if (part.compare(u".git", Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool isPlaceForANote(const QString& path) { return isPlainRelativePath(path) && !entersGitFolder(path); }

struct Copy {
  qsizetype number = 0;
  QByteArray bytes;
  int permissions = 0600;
  QString stamp;  // when it was kept, for the name beside
};

}  // namespace

QStringList nulSeparatedPaths(const QByteArray& bytes) {
  QStringList paths;
  for (const QByteArray& path : bytes.split('\0')) {
    if (!path.isEmpty()) paths.append(QString::fromUtf8(path));
  }
  return paths;
}

KeptFiles::KeptFiles(const RootedFolder& vault, QString folder) : m_vault(vault), m_folder(std::move(folder)) {}

QString KeptFiles::entryPath(qsizetype number) const { return m_folder + u'/' + QString::number(number); }

QString KeptFiles::listPath() const { return m_folder + u'/' + kList; }

bool KeptFiles::present() const { return m_vault.exists(m_folder); }

void KeptFiles::setAside(const QString& why) const {
  const QString aside = m_folder + QStringLiteral("-set-aside-") + stampOf(Clock::shared().now());
  const WriteOutcome moved = m_vault.rename(m_folder, aside);
  if (moved.ok) {
    qCCritical(lcVaultGit).noquote() << why + QStringLiteral("; what it holds is left in ") +
                                            m_vault.absolutePathOf(aside) + QStringLiteral(" and Tavlin goes on without it");
  } else {
    qCCritical(lcVaultGit).noquote() << why + QStringLiteral("; it could not be moved aside either:") << moved.error;
  }
}

bool KeptFiles::cleared() const {
  const RootedEntry standing = m_vault.entry(m_folder);
  if (standing.kind == EntryKind::missing || standing.kind == EntryKind::folder) return true;
  const QString place = m_vault.absolutePathOf(m_folder);
  // A link or a FIFO, device or socket holds no note: it goes, itself.
  if (standing.kind == EntryKind::symbolicLink || standing.kind == EntryKind::other) {
    qCCritical(lcVaultGit).noquote()
        << place + (standing.kind == EntryKind::symbolicLink
                        ? QStringLiteral(" is a link, not the folder Tavlin keeps notes aside in; the link itself is "
                                         "removed, and nothing it leads to is read or deleted")
                        : QStringLiteral(" is not a folder but a FIFO, device or socket, which holds no note; it is "
                                         "removed"));
    const WriteOutcome removed = m_vault.remove(m_folder);
    if (!removed.ok) qCCritical(lcVaultGit).noquote() << removed.error;
    return removed.ok;
  }
  setAside(place + QStringLiteral(" is not a folder, so it is not one Tavlin kept notes aside in"));
  return !present();
}

void KeptFiles::tidy() const {
  if (!cleared() || !present()) return;
  const std::optional<QList<RootedEntry>> entries = m_vault.list(m_folder);
  if (!entries) return;
  for (const RootedEntry& entry : *entries) {
    if (entry.kind == EntryKind::regularFile) continue;
    const QString path = m_folder + u'/' + entry.name;
    qCCritical(lcVaultGit).noquote() << QStringLiteral(
                                            "“%1” in %2 is no copy of a note Tavlin kept aside; it is removed (a link "
                                            "itself), and nothing it leads to is read")
                                            .arg(path, m_vault.root());
    const WriteOutcome removed = m_vault.removeTree(path);
    if (!removed.ok) qCCritical(lcVaultGit).noquote() << removed.error;
  }
}

std::optional<QStringList> KeptFiles::readList() const {
  if (!cleared()) return std::nullopt;
  if (const WriteOutcome made = m_vault.makeFolders(m_folder, 0700); !made.ok) {
    qCCritical(lcVaultGit).noquote() << made.error;
    return std::nullopt;
  }
  const RootedRead listing = m_vault.read(listPath(), kListLimit);
  if (!listing.bytes && !listing.missing) return std::nullopt;
  return listing.bytes ? nulSeparatedPaths(*listing.bytes) : QStringList();
}

bool KeptFiles::writeList(const QStringList& list) const {
  const WriteOutcome listed = m_vault.write(listPath(), list.join(QChar(u'\0')).toUtf8(), 0600);
  if (!listed.ok) qCCritical(lcVaultGit).noquote() << listed.error;
  return listed.ok;
}

std::optional<bool> KeptFiles::keepOne(QStringList& list, const QString& path, const QByteArray& bytes,
                                       int permissions, Versions versions) const {
  bool keptAlready = false;
  qsizetype latest = -1;
  for (qsizetype number = 0; number < list.size() && !keptAlready; ++number) {
    if (list[number] != path) continue;
    latest = number;
    const RootedRead kept = m_vault.read(entryPath(number));
    keptAlready = kept.bytes && *kept.bytes == bytes;
  }
  if (keptAlready) return false;
  const bool replacing = versions == Versions::latestOnly && latest >= 0;
  // A copy left by a keep cut short before its list may stand at a new
  // number: it is nobody's. A replaced copy is renamed over, never removed
  // first, so a kill in between leaves the earlier one.
  const QString entry = entryPath(replacing ? latest : list.size());
  if (!replacing) m_vault.remove(entry);
  const WriteOutcome written = m_vault.write(entry, bytes, permissions);
  if (!written.ok) {
    qCCritical(lcVaultGit).noquote() << written.error;
    return std::nullopt;
  }
  if (replacing) return false;
  list.append(path);
  return true;
}

bool KeptFiles::keep(const QStringList& paths, Versions versions) const {
  std::optional<QStringList> list = readList();
  if (!list) return false;
  const bool hadList = m_vault.exists(listPath());
  bool added = false;
  for (const QString& path : paths) {
    const RootedEntry file = m_vault.entry(path);
    if (file.kind != EntryKind::regularFile || !isPlaceForANote(path)) continue;
    // A file git may undo that cannot be copied is not passed over: the
    // caller leaves git alone then.
    const RootedRead read = m_vault.read(path);
    if (!read.bytes) {
      if (!read.missing) return false;
      continue;
    }
    const std::optional<bool> listed = keepOne(*list, path, *read.bytes, file.permissions & 0666, versions);
    if (!listed) return false;
    added = added || *listed;
  }
  if (!added && hadList) return true;
  return writeList(*list);
}

bool KeptFiles::keepBytes(const QString& path, const QByteArray& bytes) const {
  if (!isPlaceForANote(path)) return false;
  std::optional<QStringList> list = readList();
  if (!list) return false;
  const bool hadList = m_vault.exists(listPath());
  const std::optional<bool> listed = keepOne(*list, path, bytes, 0600, Versions::latestOnly);
  if (!listed) return false;
  return (!*listed && hadList) || writeList(*list);
}

std::optional<QByteArray> KeptFiles::latest(const QString& path) const {
  const RootedRead listing = m_vault.read(listPath(), kListLimit);
  if (!listing.bytes) return std::nullopt;
  const QStringList list = nulSeparatedPaths(*listing.bytes);
  const qsizetype number = list.lastIndexOf(path);
  if (number < 0) return std::nullopt;
  RootedRead kept = m_vault.read(entryPath(number));
  if (!kept.bytes) return std::nullopt;
  return std::move(*kept.bytes);
}

bool KeptFiles::keptSinceWritten(const QString& path) const {
  const RootedRead listing = m_vault.read(listPath(), kListLimit);
  if (!listing.bytes) return false;
  const qsizetype number = nulSeparatedPaths(*listing.bytes).lastIndexOf(path);
  if (number < 0) return false;
  const RootedEntry copy = m_vault.entry(entryPath(number));
  const RootedEntry file = m_vault.entry(path);
  return copy.kind == EntryKind::regularFile &&
         (file.kind == EntryKind::missing || (file.modified.isValid() && file.modified < copy.modified));
}

QStringList KeptFiles::paths() const {
  const RootedRead listing = m_vault.read(listPath(), kListLimit);
  QStringList list = listing.bytes ? nulSeparatedPaths(*listing.bytes) : QStringList();
  list.removeDuplicates();
  return list;
}

QString KeptFiles::besideName(const QString& path, const QString& stamp, int attempt) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const QString folder = path.left(slash + 1);
  const QString name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString suffix = dot > 0 ? name.mid(dot) : QString();
  const QString label = attempt <= 1 ? QStringLiteral("(kept copy %1)").arg(stamp)
                                     : QStringLiteral("(kept copy %1 %2)").arg(stamp).arg(attempt);
  return folder + stem + u' ' + label + suffix;
}

namespace {

struct Placing {
  const RootedFolder& vault;

  // The copy beside `path`, or the copy of those very bytes already there.
  std::optional<QString> besideOf(const QString& path, const Copy& copy) const {
    for (int attempt = 1; attempt <= kBesideAttempts; ++attempt) {
      const QString name = KeptFiles::besideName(path, copy.stamp, attempt);
      RootedEntry standing = vault.entry(name);
      if (standing.kind == EntryKind::missing) {
        // A file that took the free name meanwhile is judged as one found there.
        if (vault.writeNew(name, copy.bytes, copy.permissions).ok) return name;
        standing = vault.entry(name);
        if (standing.kind == EntryKind::missing) return std::nullopt;
      }
      if (standing.kind != EntryKind::regularFile) continue;
      const RootedRead there = vault.read(name);
      if (there.bytes && *there.bytes == copy.bytes) return name;
    }
    return std::nullopt;
  }
};

}  // namespace

KeptFiles::WriteBack KeptFiles::writeBack(const HeldByGit& held, const std::function<void()>& afterEach) const {
  WriteBack result;
  if (!cleared()) {
    result.whole = false;
    return result;
  }
  if (!present()) return result;
  const QString place = m_vault.absolutePathOf(m_folder);
  const RootedRead listing = m_vault.read(listPath(), kListLimit);
  if (listing.missing) {
    m_vault.removeTree(m_folder);
    return result;
  }
  if (!listing.bytes) {
    setAside(QStringLiteral("the list of notes kept aside in %1 cannot be read (%2)").arg(place, listing.error));
    result.whole = false;
    return result;
  }
  const QStringList list = nulSeparatedPaths(*listing.bytes);
  QStringList order;
  QHash<QString, QList<qsizetype>> numbers;
  for (qsizetype number = 0; number < list.size(); ++number) {
    const QString& path = list[number];
    if (!isPlaceForANote(path)) {
      qCCritical(lcVaultGit).noquote() << QStringLiteral(
                                              "a note kept aside in %1 names “%2”, which is no place for a note in the "
                                              "notes folder; it is not written back")
                                              .arg(place, path);
      continue;
    }
    if (!numbers.contains(path)) order.append(path);
    numbers[path].append(number);
  }
  const Placing placing{m_vault};
  for (const QString& path : order) {
    QList<Copy> copies;
    for (const qsizetype number : numbers[path]) {
      const RootedEntry entry = m_vault.entry(entryPath(number));
      if (entry.kind == EntryKind::missing) continue;  // placed by a write-back cut short
      const RootedRead read = m_vault.read(entryPath(number));
      if (!read.bytes) continue;  // refused and logged: a link or no file
      copies.append({number, *read.bytes, entry.permissions & 0666, stampOf(entry.modified)});
    }
    if (copies.isEmpty()) continue;
    const Copy& newest = copies.last();
    const RootedEntry standing = m_vault.entry(path);
    std::optional<QByteArray> current;
    if (standing.kind == EntryKind::regularFile) current = m_vault.read(path).bytes;
    const bool inPlace = standing.kind == EntryKind::missing ||
                         (current && (*current == newest.bytes || (held && held(path, *current))));
    const std::optional<QByteArray> kept = inPlace ? std::optional<QByteArray>(newest.bytes) : current;
    QList<QByteArray> besides;
    for (qsizetype i = copies.size() - 1; i >= 0; --i) {
      const Copy& copy = copies[i];
      if ((kept && copy.bytes == *kept) || besides.contains(copy.bytes)) continue;
      const std::optional<QString> beside = placing.besideOf(path, copy);
      if (!beside) {
        setAside(QStringLiteral("a note kept aside in %1 could not be written beside “%2”").arg(place, path));
        result.whole = false;
        return result;
      }
      besides.append(copy.bytes);
      result.written.append(*beside);
    }
    if (inPlace && current != newest.bytes) {
      bool changed = false;
      const WriteOutcome written = m_vault.replaceIfUnchanged(path, newest.bytes, newest.permissions, current, &changed);
      // Written meanwhile by someone else: theirs stays, the kept copy goes beside.
      const std::optional<QString> beside = changed ? placing.besideOf(path, newest) : std::nullopt;
      if (beside) result.written.append(*beside);
      if (!written.ok && !beside) {
        setAside(QStringLiteral("a note kept aside in %1 could not be written back to “%2” (%3)")
                     .arg(place, path, written.error));
        result.whole = false;
        return result;
      }
      if (written.ok) result.written.append(path);
    }
    for (const Copy& copy : copies) m_vault.remove(entryPath(copy.number));
    if (afterEach) afterEach();
  }
  if (const WriteOutcome removed = m_vault.removeTree(m_folder); !removed.ok) {
    setAside(QStringLiteral("the notes kept aside in %1 were written back, yet the folder could not be removed").arg(place));
  }
  return result;
}

}  // namespace brevio
