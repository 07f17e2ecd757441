#include "meeting/NoteFile.h"

#include "meeting/NoteReply.h"
#include "meeting/TextRules.h"
#include "platform/core/RootedFolder.h"
#include "ui/TimeCode.h"
#include "vault/VaultDoc.h"
#include "vault/VaultGit.h"
#include "vault/VaultPath.h"
#include "vault/VaultRoom.h"
#include "vault/VaultStore.h"
#include "vault/YamlScalar.h"

#include <QDir>
#include <QFileInfo>

namespace brevio {
namespace {

QString onOneLine(const QString& value) {
  QString result;
  for (const char32_t c : text::codePoints(value)) result += text::isLineBreak(c) ? QStringLiteral(" ") : text::fromCodePoint(c);
  return result;
}

QString isoUtc(const QDateTime& date) { return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

QString transcriptBlock(const QList<AttributedLine>& lines, const QString& plainTranscript) {
  if (lines.isEmpty()) return text::trimWhite(plainTranscript);
  QStringList rendered;
  for (const AttributedLine& line : lines)
    rendered.append(QStringLiteral("[%1] %2: %3").arg(formatTimeCode(line.start), line.speaker, line.text));
  return rendered.join(QLatin1Char('\n'));
}

QString withSuffix(const QString& relativePath, int number) {
  QString path = relativePath;
  path.chop(3);  // ".md"
  return path + QStringLiteral("-%1.md").arg(number);
}

}  // namespace

QString transcriptSection(const QList<AttributedLine>& lines, const QString& plainTranscript) {
  return QStringLiteral("## Transcript\n<details><summary>Full transcript</summary>\n\n") +
         transcriptBlock(lines, plainTranscript) + QStringLiteral("\n\n</details>");
}

QString frontMatterQuoted(const QString& value) { return VaultStore::quotedValue(onOneLine(value)); }

QString composeNoteText(const NoteFileContent& c) {
  QStringList front;
  front << QStringLiteral("title: ") + frontMatterQuoted(c.title);
  front << QStringLiteral("date: ") + isoUtc(c.date);
  if (!c.summary.isEmpty()) front << QStringLiteral("summary: ") + frontMatterQuoted(c.summary);
  if (!c.attendees.isEmpty()) {
    QStringList quoted;
    for (const QString& attendee : c.attendees) quoted << frontMatterQuoted(attendee);
    front << QStringLiteral("attendees: [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  front << QStringLiteral("calendar_event: ") +
               (c.calendarTitle.isEmpty() ? QStringLiteral("none") : frontMatterQuoted(c.calendarTitle));
  front << QStringLiteral("remote_speakers: ") + QString::number(c.remoteSpeakers);
  front << QStringLiteral("speaker_names_from_calendar: ") +
               (c.namesFromCalendar ? QStringLiteral("true") : QStringLiteral("false"));
  // A file name from the recordings folder: bare when YAML reads it as itself.
  if (c.audio) front << QStringLiteral("audio: ") + yamlScalar(onOneLine(QFileInfo(*c.audio).fileName()));
  if (c.recovered) front << QStringLiteral("recovered: true");
  if (c.builtInModel) front << QLatin1String(kTranscribedWithKey) + QStringLiteral(": ") + QLatin1String(kBuiltInModelValue);
  if (c.importedFrom) {
    front << QStringLiteral("source: import");
    front << QStringLiteral("imported_from: ") + frontMatterQuoted(*c.importedFrom);
  }
  if (c.captureEndedEarly) front << QStringLiteral("capture_ended_early: ") + isoUtc(*c.captureEndedEarly);
  if (c.style && !c.sections.isEmpty()) front << QStringLiteral("style: ") + noteStyleRawValue(*c.style);

  QString text = QStringLiteral("---\n") + front.join(QLatin1Char('\n')) + QStringLiteral("\n---");
  text += QStringLiteral("\n# ") + onOneLine(c.title) + QStringLiteral("\n\n");
  if (!c.sections.isEmpty()) text += demoteTranscriptHeadings(c.sections) + QStringLiteral("\n\n");
  if (const QString yours = yourNotesSection(c.liveNotes); !yours.isEmpty())
    text += demoteTranscriptHeadings(yours) + QStringLiteral("\n\n");
  return text + transcriptSection(c.lines, c.plainTranscript);
}

NotePath meetingNotePath(const QDateTime& date, const QString& title, const QString& vault) {
  const QDateTime local = date.toLocalTime();
  const QString year = QString::asprintf("%04d", local.date().year());
  const QString month = QString::asprintf("%02d", local.date().month());
  const QString stem = QStringLiteral("%1-%2-%3-%4%5")
                           .arg(year, month)
                           .arg(local.date().day(), 2, 10, QLatin1Char('0'))
                           .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
                           .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
  const QString relative =
      QStringLiteral("meetings/%1/%2/%3-%4.md").arg(year, month, stem, noteSlug(title));
  return {relative, QDir(vault).filePath(relative)};
}

NotePath freeNotePath(const NotePath& path, const RootedFolder& room) {
  const QString vault = room.root();
  NotePath candidate = path;
  for (int number = 2; room.holdsName(candidate.relativePath); ++number) {
    candidate.relativePath = withSuffix(path.relativePath, number);
    candidate.file = QDir(vault).filePath(candidate.relativePath);
  }
  return candidate;
}

NoteWriteResult writeNewNote(const QString& text, const QDateTime& date, const QString& title, const QString& vault) {
  return writeNewNote(text, meetingNotePath(date, title, vault), title, vault);
}

NoteWriteResult writeNewNote(const QString& text, const NotePath& planned, const QString& title, const QString& vault) {
  // A new user's first note is often what first needs the folder.
  const VaultRoom vaultRoom = openVaultRoom(vault);
  if (vaultRoom.notesGone) return {std::nullopt, notesGoneProblem(vault, QDir::homePath(), NotesGoneFor::meeting)};
  if (!vaultRoom.problem.isEmpty()) return {std::nullopt, vaultRoom.problem};
  const NotePath path = freeNotePath(planned, vaultRoom.room);
  const WriteOutcome outcome = VaultStore::writeNoteFile(vaultRoom.room, path.relativePath, text.toUtf8());
  if (!outcome.ok) {
    qCWarning(lcVault).noquote() << "note not saved:" << outcome.error;
    return {std::nullopt, QStringLiteral("Couldn't save the note. Check the notes folder in Settings, then try again.")};
  }
  VaultStore::rememberVault(vault, true);
  // The title goes to git as one argument of its own, never through a shell.
  VaultGit::commit({path.relativePath}, QStringLiteral("Meeting note: ") + title, vault);
  // On the commit queue: it commits too, and quitting waits for that queue,
  // so the guide is never half-written or committed beside another git run.
  VaultGit::queue().post([vault] { VaultDoc::ensure(vault); });
  return {path, QString()};
}

QString noteAttachmentsFolder(const QString& note, const QString& vault) {
  return QDir(vault).filePath(QStringLiteral("attachments/") + QFileInfo(note).completeBaseName() + QLatin1Char('/'));
}

void discardNoteFile(const QString& file, const QString& vault) {
  const std::optional<VaultPath> note = vaultPathOf(file, vault);
  if (!note) return;  // outside the vault: not ours to delete
  if (note->room.isFolder(note->relative)) return;
  if (const WriteOutcome removed = note->room.remove(note->relative); !removed.ok) {
    qCWarning(lcVault).noquote() << "note not discarded:" << removed.error;
    return;
  }
  QStringList paths{note->relative};
  if (const auto attachments = note->room.relativePathOf(noteAttachmentsFolder(file, vault));
      attachments && VaultStore::removeAttachmentsFolder(note->room, *attachments))
    paths << *attachments;
  VaultGit::commit(paths, QStringLiteral("Discard meeting note"), vault);
}

}  // namespace brevio
