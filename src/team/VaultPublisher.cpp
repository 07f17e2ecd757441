#include "team/VaultPublisher.h"

#include "platform/core/Crypto.h"
#include "platform/core/FileSafety.h"
#include "platform/core/RootedFolder.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brevio {

BREVIO_LOG_CATEGORY(lcVaultPublisher, "VaultPublisher")

namespace {

constexpr char kIndexFileName[] = "personal-publish-index.json";

QString freshSyncId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

struct ClaimedNote {
  QString file;
  QString text;
};

// Notes known at their path (their syncId names an entry recorded there)
// come first, so a copy of a note never takes the id from the original.
QList<MeetingNote> inClaimOrder(QList<MeetingNote> notes, const PublishIndex& index, const QString& root) {
  const auto knownAtPath = [&](const MeetingNote& note) {
    const auto id = VaultStore::frontmatterValue(QStringLiteral("syncId"), note.body);
    if (!id) return false;
    const auto entry = index.entries.constFind(*id);
    return entry != index.entries.cend() && entry->path == VaultGit::relativePath(note.id, root);
  };
  std::stable_sort(notes.begin(), notes.end(), [&](const MeetingNote& a, const MeetingNote& b) {
    const bool knownA = knownAtPath(a), knownB = knownAtPath(b);
    if (knownA != knownB) return knownA;
    return VaultGit::relativePath(a.id, root) < VaultGit::relativePath(b.id, root);
  });
  return notes;
}

bool needsSending(const std::optional<PublishEntry>& old, const QString& digest, const QStringList& audience) {
  if (!old || old->oversize || old->digest != digest || old->sharedWith != audience) return true;
  return old->publishedVersion && !old->publishedDigest;
}

}  // namespace

VaultPublisher::VaultPublisher(TeamPaths paths, std::optional<QString> explicitVaultRoot, PhoneNotesAccess phoneNotes)
    : m_paths(std::move(paths)), m_explicitVaultRoot(std::move(explicitVaultRoot)), m_phoneNotes(std::move(phoneNotes)) {}

QString VaultPublisher::indexPath() const { return m_paths.root + QLatin1Char('/') + QLatin1String(kIndexFileName); }

QString VaultPublisher::vaultRoot() const { return m_explicitVaultRoot ? *m_explicitVaultRoot : VaultStore::vaultRoot(); }

QString VaultPublisher::digest(const QString& text) { return QString::fromLatin1(crypto::sha256(text.toUtf8()).toHex()); }

VaultPublisher::SweepResult VaultPublisher::sweep(const QStringList& givenAudience, const QDateTime& now) {
  PublishIndex index = loadIndex();
  index.lastSweepAt = now;
  m_awaitingEnqueue.clear();
  m_awaitingTombstone.clear();
  const QString root = vaultRoot();
  QStringList audience = givenAudience;
  std::sort(audience.begin(), audience.end());
  SweepResult result;

  QMap<QString, ClaimedNote> claimed;
  QList<VaultStore::SyncIdStamp> stamps;
  QMap<QString, QString> stampedTexts;  // file -> text with its fresh id
  for (const MeetingNote& note : inClaimOrder(VaultStore::listNotes(root), index, root)) {
    const auto id = VaultStore::frontmatterValue(QStringLiteral("syncId"), note.body);
    if (id && !claimed.contains(*id)) {
      claimed.insert(*id, ClaimedNote{note.id, note.body});
      continue;
    }
    if (id) qCInfo(lcVaultPublisher).noquote() << "duplicate syncId in" << Private(fileName(note.id)) << "— minting a new one";
    const QString fresh = freshSyncId();
    stamps.append(VaultStore::SyncIdStamp{note.id, fresh, id.has_value()});
    stampedTexts.insert(note.id, VaultStore::settingFrontmatter(QStringLiteral("syncId"), fresh, note.body));
  }
  if (!stamps.isEmpty()) {
    const QStringList stampedFiles = VaultStore::stampSyncIds(stamps, root);
    for (const VaultStore::SyncIdStamp& stamp : stamps) {
      if (stampedFiles.contains(stamp.file))
        claimed.insert(stamp.identifier, ClaimedNote{stamp.file, stampedTexts.value(stamp.file)});
      else
        ++result.unidentified;
    }
  }

  for (auto it = claimed.cbegin(); it != claimed.cend(); ++it) {
    const QString& id = it.key();
    const QString rel = VaultGit::relativePath(it->file, root);
    const QString dig = digest(it->text);
    const std::optional<PublishEntry> old =
        index.entries.contains(id) ? std::optional(index.entries.value(id)) : std::nullopt;
    if (it->text.toUtf8().size() > kMaxNoteBytes) {
      ++result.skippedOversize;
      index.entries.insert(id, PublishEntry{id, rel, dig, old ? old->publishedVersion : std::nullopt,
                                            old ? old->publishedDigest : std::nullopt,
                                            old ? old->sharedWith : QStringList(), true});
      qCInfo(lcVaultPublisher).noquote() << "skipping oversize note" << Private(fileName(it->file));
      continue;
    }
    if (needsSending(old, dig, audience)) {
      result.shares.append(Share{id, it->text});
      m_awaitingEnqueue.insert(id, PublishEntry{id, rel, dig, old ? old->publishedVersion : std::nullopt,
                                                old ? old->publishedDigest : std::nullopt, audience, false});
    } else if (old->path != rel) {
      index.entries[id].path = rel;
    }
  }

  QMap<QString, QString> unsure;
  for (auto it = index.entries.cbegin(); it != index.entries.cend(); ++it) {
    if (claimed.contains(it.key())) continue;
    const GoneCheck check = goneCheck(it->path, root);
    if (const auto* gone = std::get_if<Gone>(&check)) {
      qCInfo(lcVaultPublisher).noquote() << Private(gone->missing) << "of" << Private(it->path) << "is gone";
      result.tombstones.append(it.key());
      m_awaitingTombstone.insert(it.key(), *it);
      qCInfo(lcVaultPublisher).noquote() << "tombstoning" << Private(it->path);
      continue;
    }
    const auto* cannotTell = std::get_if<CannotTell>(&check);
    const QString reason = cannotTell ? cannotTell->reason : QStringLiteral("the file is there but did not read this sweep");
    unsure.insert(it.key(), reason);
    if (m_reportedUnsure.value(it.key()) != reason)
      qCCritical(lcVaultPublisher).noquote() << "not tombstoning" << Private(it->path + QLatin1Char(':')) << reason;
  }
  m_reportedUnsure = std::move(unsure);

  if (index.capabilitiesAudience != audience) {
    result.shares.append(Share{QString::fromLatin1(kCapabilitiesNoteId), QString::fromLatin1(kCapabilitiesText)});
    m_awaitingCapabilities = audience;
  }

  QMap<QString, PublishEntry> tracked = index.entries;
  for (auto it = m_awaitingEnqueue.cbegin(); it != m_awaitingEnqueue.cend(); ++it) tracked.insert(it.key(), *it);
  for (const QString& id : m_awaitingTombstone.keys()) tracked.remove(id);
  result.trackedCount = int(std::count_if(tracked.cbegin(), tracked.cend(), [](const PublishEntry& e) { return !e.oversize; }));

  saveIndex(index);
  return result;
}

VaultPublisher::GoneCheck VaultPublisher::goneCheck(const QString& path, const QString& root) {
  const RootedFolder room(root);
  if (!room.isOpen() || !room.isFolder(QString()))
    return CannotTell{QStringLiteral("the vault itself is not a folder we can reach")};
  // A level at a time through the room: a link on the way is never followed,
  // and what lies behind one cannot be told gone.
  QString sofar;
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    sofar = sofar.isEmpty() ? parts[i] : sofar + QLatin1Char('/') + parts[i];
    if (!isPlainRelativePath(sofar)) return CannotTell{QStringLiteral("the path is not one inside the vault")};
    const RootedEntry entry = room.entry(sofar);
    const EntryKind kind = entry.kind;
    if (kind == EntryKind::missing) return Gone{parts[i]};
    // A folder that cannot be searched, a share that dropped: what is behind
    // it may be there still, so it is tried again at the next sweep.
    if (kind == EntryKind::unreachable)
      return CannotTell{QStringLiteral("“%1” cannot be looked at (%2); it is tried again at the next sweep")
                            .arg(sofar, QString::fromLocal8Bit(std::strerror(entry.error)))};
    if (i + 1 < parts.size() && kind == EntryKind::symbolicLink)
      return CannotTell{QStringLiteral("“%1” is a link, never followed").arg(sofar)};
    if (i + 1 < parts.size() && kind != EntryKind::folder)
      return CannotTell{QStringLiteral("“%1” is not a folder").arg(sofar)};
  }
  return StillThere{};
}

void VaultPublisher::confirmEnqueued(const QStringList& noteIds) {
  PublishIndex index = loadIndex();
  bool changed = false;
  if (noteIds.contains(QLatin1String(kCapabilitiesNoteId)) && m_awaitingCapabilities) {
    index.capabilitiesAudience = *m_awaitingCapabilities;
    m_awaitingCapabilities.reset();
    changed = true;
  }
  for (const QString& id : noteIds) {
    const auto awaiting = m_awaitingEnqueue.constFind(id);
    if (awaiting == m_awaitingEnqueue.cend()) continue;
    index.entries.insert(id, *awaiting);
    m_awaitingEnqueue.erase(awaiting);
    changed = true;
  }
  if (changed) saveIndex(index);
}

void VaultPublisher::forget(const QStringList& syncIds) {
  if (syncIds.isEmpty()) return;
  PublishIndex index = loadIndex();
  for (const QString& id : syncIds) index.entries.remove(id);
  saveIndex(index);
}

void VaultPublisher::restoreTombstones(const QStringList& syncIds) {
  if (syncIds.isEmpty()) return;
  PublishIndex index = loadIndex();
  for (const QString& id : syncIds) {
    const auto awaiting = m_awaitingTombstone.constFind(id);
    if (awaiting != m_awaitingTombstone.cend()) index.entries.insert(id, *awaiting);
  }
  saveIndex(index);
}

void VaultPublisher::markPublished(const QString& syncId, const QString& version, const QString& markdown) {
  PublishIndex index = loadIndex();
  const auto entry = index.entries.find(syncId);
  if (entry == index.entries.end()) return;
  entry->publishedVersion = version;
  entry->publishedDigest = digest(markdown);
  saveIndex(index);
}

VaultPublisher::Summary VaultPublisher::summary() {
  const PublishIndex index = loadIndex();
  Summary summary;
  for (const PublishEntry& entry : index.entries) ++(entry.oversize ? summary.oversize : summary.published);
  summary.lastSweepAt = index.lastSweepAt;
  return summary;
}

PublishIndex VaultPublisher::loadIndex() {
  if (m_cached) return *m_cached;
  const QString path = indexPath();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    m_cached = PublishIndex();
    return *m_cached;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  if (auto index = PublishIndex::fromJson(bytes)) {
    m_cached = std::move(*index);
    return *m_cached;
  }
  // Replacing a damaged index with an empty one would send every note again
  // and file the phone's captures twice; keep it for a person to look at.
  if (const auto aside = keepAside(path, bytes))
    qCCritical(lcVaultPublisher).noquote() << "the publish index could not be read; it was kept as"
                                           << Private(fileName(*aside)) << "and a fresh one is used";
  else
    qCCritical(lcVaultPublisher).noquote() << "the publish index could not be read nor kept aside; a fresh one is used";
  m_cached = PublishIndex();
  return *m_cached;
}

void VaultPublisher::saveIndex(const PublishIndex& index) {
  m_paths.createRoot();
  const WriteOutcome outcome = writeFileAtomically(indexPath(), index.toJson());
  if (!outcome.ok) qCWarning(lcVaultPublisher).noquote() << "the publish index was not written:" << outcome.error;
  m_cached = index;
}

}  // namespace brevio
