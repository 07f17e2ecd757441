// The writing side of the vault: small rewrites of note files that keep
// every byte they do not touch, each followed by one commit of exactly the
// paths it changed.

#include "vault/NoteEncoding.h"
#include "vault/NoteText.h"
#include "vault/SyncRecovery.h"
#include "vault/VaultPath.h"
#include "vault/VaultRoom.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"
#include "vault/YamlScalar.h"

#include "platform/core/FileSafety.h"
#include "platform/core/HookWarning.h"
#include "recording/RecordingName.h"
#include "recording/RecordingStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>

namespace brevio::VaultStore {
namespace {

constexpr QStringView kFence = u"---";

QMutex g_hooksMutex;
SpeakerRenamer g_speakerRenamer;
AttachmentsFolderLocator g_attachmentsFolder;

SpeakerRenamer speakerRenamer() {
  QMutexLocker lock(&g_hooksMutex);
  return g_speakerRenamer;
}

AttachmentsFolderLocator attachmentsFolderLocator() {
  QMutexLocker lock(&g_hooksMutex);
  return g_attachmentsFolder;
}

bool hasLineBreak(QStringView text) { return text.contains(u'\n') || text.contains(u'\r'); }

void commitOne(const QString& file, const QString& message, const QString& vault) {
  const QString relative = VaultGit::relativePath(file, vault);
  if (relative.isEmpty()) {
    qCCritical(lcVault).noquote() << "not committing a note outside the vault:" << Private(QFileInfo(file).fileName());
    return;
  }
  VaultGit::commit({relative}, message, vault);
}

QString withoutQuotesAndBreaks(QString text) {
  text.replace(u'"', u'\'');
  text.replace(u'\n', u' ');
  text.replace(u'\r', u' ');
  return text;
}

bool startsWithFence(const QString& text) {
  const qsizetype newline = text.indexOf(u'\n');
  return QStringView(text).first(newline < 0 ? text.size() : newline) == kFence;
}

// Whether some other note links into the folder "attachments/<name>/".
bool namesAttachmentsFolder(const QString& text, const QString& name) {
  static const QString kMarker = QStringLiteral("attachments/");
  for (qsizetype at = text.indexOf(kMarker); at >= 0; at = text.indexOf(kMarker, at + 1)) {
    const qsizetype start = at + kMarker.size();
    const qsizetype slash = text.indexOf(u'/', start);
    if (slash <= start) continue;
    const QString segment = text.mid(start, slash - start);
    if (segment == name || QUrl::fromPercentEncoding(segment.toUtf8()) == name) return true;
  }
  return false;
}

QString collapsedSpaces(QString text) {
  while (text.contains(QStringLiteral("  "))) text.replace(QStringLiteral("  "), QStringLiteral(" "));
  return text;
}

}  // namespace

void setSpeakerRenamer(SpeakerRenamer renamer) {
  QMutexLocker lock(&g_hooksMutex);
  g_speakerRenamer = std::move(renamer);
}

void setAttachmentsFolderLocator(AttachmentsFolderLocator locator) {
  QMutexLocker lock(&g_hooksMutex);
  g_attachmentsFolder = std::move(locator);
}

QString quotedValue(const QString& value) { return yamlDoubleQuoted(value); }

WriteOutcome writeNoteFile(const RootedFolder& room, const QString& relative, const QByteArray& bytes) {
  if (keepInsteadOfWriting(room, relative, bytes)) return {true, {}};
  const qsizetype slash = relative.lastIndexOf(u'/');
  if (slash > 0) {
    const WriteOutcome folders = room.makeFolders(relative.left(slash), 0700);
    if (!folders.ok) return folders;
  }
  return room.write(relative, bytes, 0600);
}

namespace {

bool writeBytes(const QByteArray& bytes, const QString& file, const QString& vault) {
  const std::optional<VaultPath> path = writablePathOf(file, vault);
  if (!path) return false;
  const WriteOutcome outcome = writeNoteFile(path->room, path->relative, bytes);
  if (!outcome.ok) qCCritical(lcVault).noquote() << "note not written:" << outcome.error;
  return outcome.ok;
}

// Whether the text opens a front matter block and closes it again.
bool hasClosedFrontmatter(const QString& text) {
  if (!startsWithFence(text)) return false;
  const QList<QStringView> lines = splitLines(text);
  return std::any_of(lines.cbegin() + 1, lines.cend(), [](QStringView line) { return line == kFence; });
}

}  // namespace

bool write(const QString& text, const QString& file, const QString& vault) {
  return writeBytes(text.toUtf8(), file, vault);
}

QString settingFrontmatter(const QString& key, const QString& value, const QString& text) {
  if (!text.startsWith(kFence)) return text;
  if (hasLineBreak(key) || hasLineBreak(value)) {
    // A line break would end the key line and start a line the reader takes
    // as another key.
    qCCritical(lcVault).noquote() << "refusing to write a front matter value with a line break, key:" << key;
    return text;
  }
  QStringList lines = text.split(u'\n');
  if (lines.size() < 2) return text;
  qsizetype close = -1;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i] == kFence) {
      close = i;
      break;
    }
  }
  if (close < 0) return text;
  const QString newLine = key + QStringLiteral(": ") + value;
  const QString prefix = key + u':';
  for (qsizetype i = 1; i < close; ++i) {
    if (lines[i].startsWith(prefix)) {
      lines[i] = newLine;
      return lines.join(u'\n');
    }
  }
  lines.insert(close, newLine);
  return lines.join(u'\n');
}

bool editNote(const QString& file, const QString& title, const QString& summary) {
  const NoteBytes read = readNoteBytes(file, kMaxNoteFileBytes);
  if (read.status != NoteBytes::Status::ok) return false;
  QString text = decodeNoteText(read.bytes);
  const QString t = withoutQuotesAndBreaks(title);
  const QString s = withoutQuotesAndBreaks(summary);
  if (!startsWithFence(text)) {
    text = QStringLiteral("---\n---\n") + text;
  } else if (!hasClosedFrontmatter(text)) {
    // Its title and summary lines could not be told from the note itself.
    qCCritical(lcVault).noquote() << "note not edited: its front matter has no closing \"---\" line";
    return false;
  }
  QString updated = settingFrontmatter(QStringLiteral("title"), quotedValue(t), text);
  updated = settingFrontmatter(QStringLiteral("summary"), quotedValue(s), updated);
  QStringList lines = updated.split(u'\n');
  for (QString& line : lines) {
    if (line.startsWith(u"# ")) {
      line = QStringLiteral("# ") + t;
      break;
    }
  }
  // Written back as it came: the same encoding and the same line ends.
  const NoteEncoding::Encoded encoded = NoteEncoding::of(read.bytes).encode(lines.join(u'\n'));
  if (!encoded.bytes) {
    qCCritical(lcVault).noquote() << "note not edited:" << encoded.whyNot;
    return false;
  }
  if (!writeBytes(*encoded.bytes, file, vaultRoot())) return false;
  commitOne(file, QStringLiteral("Edit meeting note"), vaultRoot());
  return true;
}

bool saveNotesBody(const QString& file, const QString& body) {
  const auto text = readText(file);
  if (!text) return false;
  if (!write(replacingNotesBody(*text, body), file, vaultRoot())) return false;
  commitOne(file, QStringLiteral("Edit meeting notes"), vaultRoot());
  return true;
}

bool saveNoteText(const QString& file, const QString& text, const QString& message) {
  if (!write(text, file, vaultRoot())) return false;
  commitOne(file, message, vaultRoot());
  return true;
}

bool setNoteStyle(NoteStyle style, const QString& file) {
  const auto text = readText(file);
  if (!text) return false;
  const QString updated = settingFrontmatter(QStringLiteral("style"), noteStyleRawValue(style), *text);
  if (updated == *text) return true;
  if (!write(updated, file, vaultRoot())) return false;
  commitOne(file, QStringLiteral("Note style: ") + noteStyleDisplayName(style), vaultRoot());
  return true;
}

QString cleanedSpeakerName(const QString& name) {
  QString cleaned = name;
  for (const QChar c : {u':', u'[', u']', u'"', u'\n', u'\r', u'\t'}) cleaned.replace(c, u' ');
  cleaned = trimmedString(collapsedSpaces(cleaned), kSpacesAndTabs);
  if (cleaned.size() > 40) cleaned = trimmedString(QStringView(cleaned).first(40), kSpacesAndTabs);
  return cleaned;
}

bool renameSpeaker(const QString& file, const QString& from, const QString& to) {
  const auto text = readText(file);
  if (!text) return false;
  const SpeakerRenamer renamer = speakerRenamer();
  if (!renamer) {
    warnUnsetHook("VaultStore::setSpeakerRenamer");
    qCCritical(lcVault).noquote() << "speaker rename is not available in this process";
    return false;
  }
  const QString updated = renamer(*text, from, to);
  if (updated == *text) return true;
  if (!write(updated, file, vaultRoot())) return false;
  commitOne(file, QStringLiteral("Rename speaker: ") + from + QStringLiteral(" → ") + cleanedSpeakerName(to),
            vaultRoot());
  return true;
}

void deleteNotes(const QStringList& files) {
  const QString vault = vaultRoot();
  const AttachmentsFolderLocator attachmentsFolder = attachmentsFolderLocator();
  QStringList commitPaths;
  int deleted = 0;
  std::optional<QStringList> others;  // texts of the notes that stay, read once

  QStringList doomed;
  for (const QString& file : files) doomed.append(standardizedPath(file));

  for (const QString& file : files) {
    const std::optional<VaultPath> note = vaultPathOf(file, vault);
    if (!note || !removeNoteFile(*note)) continue;
    commitPaths.append(note->relative);
    ++deleted;

    if (!attachmentsFolder) {
      warnUnsetHook("VaultStore::setAttachmentsFolderLocator");
      continue;
    }
    const QString folder = attachmentsFolder(file, vault);
    const std::optional<QString> folderRelative = folder.isEmpty() ? std::nullopt : note->room.relativePathOf(folder);
    if (!folderRelative) continue;
    if (!others) {
      others = QStringList();
      for (const MeetingNote& other : allNotes()) {
        if (!doomed.contains(standardizedPath(other.id))) others->append(other.body);
      }
    }
    const QString name = folderRelative->section(u'/', -1);
    const bool referenced =
        std::any_of(others->begin(), others->end(), [&name](const QString& body) { return namesAttachmentsFolder(body, name); });
    if (referenced) continue;
    if (removeAttachmentsFolder(note->room, *folderRelative)) commitPaths.append(*folderRelative);
  }
  if (commitPaths.isEmpty()) return;
  const QString message = deleted == 1 ? QStringLiteral("Delete meeting note")
                                       : QStringLiteral("Delete %1 meeting notes").arg(deleted);
  VaultGit::commit(commitPaths, message, vault);
}

bool removeNoteFile(const VaultPath& note) {
  const RootedEntry entry = note.room.entry(note.relative);
  if (entry.kind == EntryKind::missing || entry.kind == EntryKind::folder) return false;
  // Its recording is named by the note itself; a note that is not a plain
  // file names none worth believing.
  const std::optional<QString> text =
      entry.kind == EntryKind::regularFile ? readText(note.room, note.relative) : std::nullopt;
  const WriteOutcome removed = note.room.remove(note.relative);
  if (!removed.ok) {
    qCCritical(lcVault).noquote() << "note not deleted:" << removed.error;
    return false;
  }
  // Only the recording made for this very note goes: an "audio" value may
  // name any recording of the folder, another note's among them.
  const std::optional<QString> audio = text ? audioURL(*text) : std::nullopt;
  const std::optional<QDateTime> date = text ? parseFrontmatter(*text, QString()).date : std::nullopt;
  const QString named = audio ? frontmatterValue(QStringLiteral("audio"), *text).value_or(QString()) : QString();
  if (audio && date && isOwnRecording(named, *date, recordingsFolder()))
    removeRecordingFile(*audio, recordingsFolder());
  else if (audio)
    qCInfo(lcVault).noquote() << "the note's recording was kept: it was not made for this note";
  return true;
}

bool removeAttachmentsFolder(const RootedFolder& room, const QString& relative) {
  // Only what is there itself goes: a link in its place is removed, never
  // what it names, and a link on the way refuses the whole delete.
  const bool present = room.exists(relative);
  const WriteOutcome removed = room.removeTree(relative);
  if (!removed.ok) qCCritical(lcVault).noquote() << "attachments not deleted:" << removed.error;
  return removed.ok && present;
}

bool markPhoneNoteDone(const QString& file) {
  const auto text = readText(file);
  if (!text) return false;
  if (!frontmatterValue(QStringLiteral("phoneNote"), *text)) return false;
  if (!write(settingFrontmatter(QStringLiteral("notes"), QStringLiteral("done"), *text), file, vaultRoot())) return false;
  commitOne(file, QStringLiteral("Note for iPhone meeting"), vaultRoot());
  return true;
}

std::optional<QString> fileInboxNote(const QString& text, const QString& name, const QString& vault,
                                     const QString& folder) {
  // The folder comes from the phone's side: the room takes it only as a
  // plain path beneath the vault, made a level at a time.
  const VaultRoom opened = openVaultRoom(vault);
  if (!opened.problem.isEmpty()) return std::nullopt;
  const RootedFolder& room = opened.room;
  const WriteOutcome made = room.makeFolders(folder, 0700);
  if (!made.ok) {
    qCCritical(lcVault).noquote() << "cannot create the vault inbox:" << made.error;
    return std::nullopt;
  }
  const QString base = name.isEmpty() ? QStringLiteral("capture") : name;
  for (int n = 1; n <= 1000; ++n) {
    const QString candidate =
        folder + QLatin1Char('/') + base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".md");
    if (!isPlainRelativePath(candidate)) return std::nullopt;
    if (room.exists(candidate)) continue;
    const WriteOutcome written = room.write(candidate, text.toUtf8(), 0600);
    if (!written.ok) {
      qCCritical(lcVault).noquote() << "capture not written:" << written.error;
      return std::nullopt;
    }
    VaultGit::commit({candidate}, QStringLiteral("Capture from iPhone"), vault);
    return room.absolutePathOf(candidate);
  }
  return std::nullopt;
}

QString captureSlug(const QString& text) {
  QString line;
  for (const QString& candidate : text.split(u'\n')) {
    if (!candidate.isEmpty()) {
      line = candidate;
      break;
    }
  }
  if (line.isEmpty()) return {};
  const QString lowered = line.toLower();
  QString slug;
  bool lastWasDash = false;
  for (qsizetype i = 0; i < lowered.size() && slug.size() < 48; ++i) {
    const char32_t c = lowered.at(i).isHighSurrogate() && i + 1 < lowered.size()
                           ? QChar::surrogateToUcs4(lowered.at(i), lowered.at(i + 1))
                           : lowered.at(i).unicode();
    const bool wide = c > 0xFFFF;
    if (QChar::isLetterOrNumber(c)) {
      slug += wide ? lowered.mid(i, 2) : QString(lowered.at(i));
      lastWasDash = false;
    } else if (!slug.isEmpty() && !lastWasDash) {
      slug += u'-';
      lastWasDash = true;
    }
    if (wide) ++i;
  }
  while (slug.endsWith(u'-')) slug.chop(1);
  return slug.isEmpty() ? QStringLiteral("capture") : slug;
}

QStringList stampSyncIds(const QList<SyncIdStamp>& stamps, const QString& vault) {
  QStringList stamped;
  QStringList commitPaths;
  for (const SyncIdStamp& stamp : stamps) {
    const QString name = QFileInfo(stamp.file).fileName();
    const auto text = readText(stamp.file);
    if (!text) {
      qCCritical(lcVault).noquote() << "cannot stamp syncId, unreadable note:" << Private(name);
      continue;
    }
    if (!stamp.replace && frontmatterValue(QStringLiteral("syncId"), *text)) continue;
    const QString updated = settingFrontmatter(QStringLiteral("syncId"), stamp.identifier, *text);
    if (frontmatterValue(QStringLiteral("syncId"), updated) == stamp.identifier && write(updated, stamp.file, vault)) {
      stamped.append(stamp.file);
      const QString relative = VaultGit::relativePath(stamp.file, vault);
      if (!relative.isEmpty()) commitPaths.append(relative);
    } else {
      qCCritical(lcVault).noquote() << "cannot stamp syncId, no frontmatter:" << Private(name);
    }
  }
  if (!commitPaths.isEmpty()) {
    VaultGit::commit(commitPaths,
                     commitPaths.size() == 1 ? QStringLiteral("Add sync id")
                                             : QStringLiteral("Add sync ids to %1 notes").arg(commitPaths.size()),
                     vault);
  }
  return stamped;
}

}  // namespace brevio::VaultStore
