#include "team/VaultPublisher.h"

#include "platform/core/SerialExecutor.h"
#include "platform/core/RootedFolder.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace brevio {

namespace {

bool allDigits(const QString& part) {
  return !part.isEmpty() && std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isDigit(); });
}

std::optional<QDateTime> internetDate(const QString& value) {
  QDateTime date = QDateTime::fromString(value, Qt::ISODateWithMs);
  if (!date.isValid()) date = QDateTime::fromString(value, Qt::ISODate);
  // Only full internet date-times: a date without a time or zone is not one.
  if (!date.isValid() || !value.contains(QLatin1Char('T')) || date.timeSpec() == Qt::LocalTime) return std::nullopt;
  return date;
}

// The note file already filed for a phone meeting: the first Markdown file
// of the folder whose "phoneNote" names the same place. `unsure` when the
// folder or one of its notes could not be read: what it holds may be the
// one, so none can be told missing.
struct FiledPhoneMeeting {
  std::optional<QString> file;
  bool unsure = false;
};

FiledPhoneMeeting fileOfPhoneMeeting(const RootedFolder& room, const QString& folder, const QString& phoneNote) {
  FiledPhoneMeeting found;
  std::optional<QList<RootedEntry>> entries = room.list(folder);
  if (!entries) {
    found.unsure = room.entry(folder).kind != EntryKind::missing;
    return found;
  }
  std::sort(entries->begin(), entries->end(), [](const RootedEntry& a, const RootedEntry& b) { return a.name < b.name; });
  for (const RootedEntry& entry : *entries) {
    if (entry.kind != EntryKind::regularFile || !entry.name.endsWith(QLatin1String(".md"))) continue;
    const QString relative = folder + QLatin1Char('/') + entry.name;
    const auto text = VaultStore::readText(room, relative);
    if (!text) {
      found.unsure = true;
      continue;
    }
    if (VaultStore::frontmatterValue(QStringLiteral("phoneNote"), *text) == phoneNote) {
      found.file = room.absolutePathOf(relative);
      return found;
    }
  }
  return found;
}

// Blocks until the vault git runner has run `work`, so a move never overlaps
// a commit run.
VaultGit::TrashOutcome onGitQueue(const std::function<VaultGit::TrashOutcome()>& work) {
  VaultGit::TrashOutcome outcome = VaultGit::TrashOutcome::failed;
  VaultGit::queue().post([&] { outcome = work(); });
  VaultGit::queue().drain();
  return outcome;
}

}  // namespace

std::optional<QString> VaultPublisher::phoneNotePath(const QString& text) {
  const auto value = VaultStore::frontmatterValue(QStringLiteral("phoneNote"), text);
  if (!value) return std::nullopt;
  const QStringList parts = value->split(QLatin1Char('/'));
  if (parts.size() != 3 || !allDigits(parts[0]) || !allDigits(parts[1])) return std::nullopt;
  if (!parts[2].endsWith(QLatin1String(".md")) || parts[2].startsWith(QLatin1Char('.'))) return std::nullopt;
  return value;
}

bool VaultPublisher::phoneNoteNameFits(const QString& text) {
  // 255 bytes a name, with room for the "-1000" the inbox may add.
  constexpr qsizetype kLongestName = 255 - 5;
  const auto path = phoneNotePath(text);
  if (!path) return true;
  const QString name = path->section(QLatin1Char('/'), -1);
  return name.toUtf8().size() <= kLongestName && !name.contains(QChar(0));
}

std::optional<VaultPublisher::DeleteRequest> VaultPublisher::deleteRequest(const QString& text) {
  if (VaultStore::frontmatterValue(QStringLiteral("type"), text) != QStringLiteral("delete")) return std::nullopt;
  const auto target = VaultStore::frontmatterValue(QStringLiteral("target"), text);
  if (!target) return std::nullopt;
  return DeleteRequest{*target, VaultStore::frontmatterValue(QStringLiteral("version"), text)};
}

QString VaultPublisher::dayStamp(const QDateTime& date) {
  return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd"));
}

QString VaultPublisher::bodyWithoutFrontmatter(const QString& text) {
  if (!text.startsWith(QLatin1String("---"))) return text;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i] == QLatin1String("---")) return lines.mid(i + 1).join(QLatin1Char('\n')).trimmed();
  }
  return text;
}

void VaultPublisher::recordHandled(PublishIndex& index, const QString& identifier) {
  index.materializedCaptures.append(identifier);
  saveIndex(index);
}

QCoro::Task<std::optional<QString>> VaultPublisher::fileCapture(QString identifier, QString markdown,
                                                                 QDateTime receivedAt) {
  if (const auto phoneNote = phoneNotePath(markdown)) {
    auto filed = fileIPhoneMeetings(identifier, markdown, *phoneNote);
    co_return co_await filed;
  }
  if (loadIndex().materializedCaptures.contains(identifier)) co_return std::nullopt;
  const auto created = VaultStore::frontmatterValue(QStringLiteral("created"), markdown);
  const QDateTime date = created ? internetDate(*created).value_or(receivedAt) : receivedAt;
  QString slug = VaultStore::captureSlug(bodyWithoutFrontmatter(markdown));
  if (slug.isEmpty()) slug = QStringLiteral("capture");  // an empty body
  const QString name = dayStamp(date) + QLatin1Char('-') + slug;
  const auto file = VaultStore::fileInboxNote(markdown, name, vaultRoot(), QStringLiteral("inbox"));
  if (!file) {
    qCCritical(lcVaultPublisher).noquote() << "capture" << identifier << "could not be written to the inbox";
    co_return std::nullopt;
  }
  PublishIndex index = loadIndex();
  recordHandled(index, identifier);
  qCInfo(lcVaultPublisher).noquote() << "capture" << identifier << "landed in the inbox";
  co_return file;
}

QCoro::Task<std::optional<QString>> VaultPublisher::fileIPhoneMeetings(QString identifier, QString markdown,
                                                                       QString phoneNote) {
  const QStringList parts = phoneNote.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() != 3) co_return std::nullopt;
  const QString root = vaultRoot();
  const QString folder = QStringLiteral("meetings/") + parts[0] + QLatin1Char('/') + parts[1];
  const FiledPhoneMeeting filed = fileOfPhoneMeeting(RootedFolder(root), folder, phoneNote);
  if (!filed.file && filed.unsure) {
    // Filing it again could make a second note of the same meeting.
    qCCritical(lcVaultPublisher).noquote() << "iPhone meeting" << identifier << "is not filed yet: a note of"
                                           << Private(folder) << "could not be read; it is tried again at the next sync";
    co_return std::nullopt;
  }
  std::optional<QString> file = filed.file;
  if (!file) file = VaultStore::fileInboxNote(markdown, parts[2].chopped(3), root, folder);
  const std::optional<MeetingNote> note = file ? VaultStore::readNote(*file) : std::nullopt;
  if (!note) {
    qCCritical(lcVaultPublisher).noquote() << "iPhone meeting" << identifier << "could not be filed";
    co_return std::nullopt;
  }
  const bool waitsForThisComputer =
      VaultStore::frontmatterValue(QStringLiteral("noteBy"), note->body) == QStringLiteral("mac") &&
      !VaultStore::frontmatterValue(QStringLiteral("notes"), note->body);
  if (waitsForThisComputer && m_phoneNotes.currentBrain && m_phoneNotes.isGranted &&
      m_phoneNotes.isGranted(m_phoneNotes.currentBrain())) {
    if (!m_phoneNotes.queueNote || !m_phoneNotes.queueNote(QUrl::fromLocalFile(*file))) {
      qCCritical(lcVaultPublisher).noquote() << "iPhone meeting" << identifier << "could not be queued for its note";
      co_return std::nullopt;
    }
  }
  PublishIndex index = loadIndex();
  if (!index.materializedCaptures.contains(identifier)) recordHandled(index, identifier);
  qCInfo(lcVaultPublisher).noquote() << "iPhone meeting" << identifier << "filed";
  co_return file;
}

std::optional<VaultPublisher::DeleteOutcome> VaultPublisher::deleteFromPhone(const QString& identifier,
                                                                             const QString& target,
                                                                             const std::optional<QString>& version,
                                                                             const QDateTime& now) {
  PublishIndex index = loadIndex();
  if (index.materializedCaptures.contains(identifier)) return DeleteOutcome{DeleteKind::alreadyGone, {}};
  const QString root = vaultRoot();
  const auto entry = index.entries.find(target);
  if (entry == index.entries.end()) {
    recordHandled(index, identifier);
    return DeleteOutcome{DeleteKind::alreadyGone, {}};
  }
  const auto refuse = [&](const QString& reason) {
    entry->digest.clear();
    recordHandled(index, identifier);
    qCInfo(lcVaultPublisher).noquote() << "delete from the phone for" << target << "refused:" << reason;
    return DeleteOutcome{DeleteKind::kept, {}};
  };
  // The entry's path comes from the index file: the room takes it only as a
  // plain path beneath the vault.
  const QString relative = entry->path;
  if (!isPlainRelativePath(relative)) return refuse(QStringLiteral("its path does not lie inside the vault"));
  const RootedFolder room(root);
  const QString file = room.absolutePathOf(relative);
  const auto text = VaultStore::readText(room, relative);
  if (!text) {
    if (room.exists(relative)) return std::nullopt;
    recordHandled(index, identifier);
    return DeleteOutcome{DeleteKind::alreadyGone, {}};
  }
  const PublishEntry published = *entry;
  const auto unchanged = [&](const QString& current) {
    return VaultStore::frontmatterValue(QStringLiteral("syncId"), current) == target && published.publishedDigest &&
           digest(current) == *published.publishedDigest;
  };
  const bool sameVersion = published.publishedVersion && version && *published.publishedVersion == *version;
  if (!sameVersion || !unchanged(*text)) return refuse(QStringLiteral("the note changed on this computer"));

  const QString trashFolder = QStringLiteral(".trash/") + dayStamp(now);
  const QFileInfo info(file);
  std::optional<QString> destination;
  for (int n = 1; n <= 1000 && !destination; ++n) {
    const QString name = n == 1 ? info.fileName() : info.completeBaseName() + QStringLiteral("-%1.md").arg(n);
    const QString candidate = trashFolder + QLatin1Char('/') + name;
    if (!room.exists(candidate)) destination = candidate;
  }
  if (!destination) return std::nullopt;

  const VaultGit::TrashOutcome outcome = onGitQueue([&] {
    return VaultGit::trash(
        relative, root,
        [&] {
          const auto current = VaultStore::readText(room, relative);
          return current && unchanged(*current);
        },
        *destination, QStringLiteral("Deleted on iPhone"));
  });
  switch (outcome) {
    case VaultGit::TrashOutcome::committed:
      recordHandled(index, identifier);
      qCInfo(lcVaultPublisher).noquote() << "deleted on the phone:" << Private(published.path)
                                         << "moved to the vault trash";
      return DeleteOutcome{DeleteKind::trashed, root + QLatin1Char('/') + *destination};
    case VaultGit::TrashOutcome::untracked: return refuse(QStringLiteral("not tracked by git"));
    case VaultGit::TrashOutcome::changed: return refuse(QStringLiteral("changed while waiting for git"));
    case VaultGit::TrashOutcome::failed: break;
  }
  qCCritical(lcVaultPublisher).noquote() << "delete from the phone not committed; the note stays and the request comes again";
  return std::nullopt;
}

}  // namespace brevio
