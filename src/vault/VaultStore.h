#pragma once

#include "platform/core/Log.h"
#include "platform/core/RootedFolder.h"
#include "vault/MeetingNote.h"

#include "recording/NoteStyle.h"
#include "ui/AttributedLine.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevio {

struct VaultPath;

BREVIO_DECLARE_LOG_CATEGORY(lcVault)

// The reader, searcher and editor of the notes folder (the vault). It keeps no
// state of its own: the vault's location and the known vaults live in the user
// defaults, the notes on disk. Nothing here throws; file errors are swallowed
// (a folder that cannot be listed counts as empty, a failed write leaves the
// old file). Paths are absolute file paths.
namespace VaultStore {

// ---- Reading, listing and searching notes -------------------------------

// A note file's content as editors compare it: the revision they read a
// note at against the current one before they write. Only the bytes count, so
// a program that writes the same bytes again (git checking the file out anew)
// changes nothing; the modification date is kept for the reader only.
struct NoteRevision {
  QDateTime modified;
  qint64 size = 0;
  QByteArray digest;  // SHA-256 of the file's bytes
  friend bool operator==(const NoteRevision& a, const NoteRevision& b) {
    return a.size == b.size && a.digest == b.digest;
  }
};

// A note file's text with the revision it was read at, taken in one read.
struct RevisedNote {
  NoteRevision revision;
  QString text;
};

struct FrontMatter {
  QString title;
  QString summary;
  std::optional<QDateTime> date;
  QStringList tags;
  bool recovered = false;
  QStringList attendees;
};

// The file as UTF-8 (else a detected encoding), line ends normalised to LF.
// Only regular files are read: a named pipe or device called "*.md" gives none
// instead of blocking the reader.
// Every file is read through a room (see readablePathOf), within this bound.
inline constexpr qint64 kMaxNoteFileBytes = RootedFolder::kDefaultReadLimit;
std::optional<QString> readText(const QString& file);
std::optional<QString> readText(const RootedFolder& room, const QString& relative);
// Note bytes decoded the way readText decodes them.
QString decodeNoteText(const QByteArray& bytes);

// The bytes of a note file, read without blocking on anything but a regular
// file and never more than `maxBytes`.
struct NoteBytes {
  enum class Status { ok, notRegular, tooLarge, unreadable };
  Status status = Status::unreadable;
  QByteArray bytes;
  qint64 size = 0;        // the file's size
  bool complete = false;  // `bytes` holds the whole file
};
// With `headBytes` >= 0 only the file's first `headBytes` bytes are read.
NoteBytes readNoteBytes(const QString& file, qint64 maxBytes, qint64 headBytes = -1);
NoteBytes readNoteBytes(const RootedFolder& room, const QString& relative, qint64 maxBytes, qint64 headBytes = -1);
std::optional<MeetingNote> readNote(const QString& file);
// Every note below the vault's "meetings" folder, newest first, undated last.
QList<MeetingNote> listNotes(const QString& vault);
// The last occurrence of a key wins.
FrontMatter parseFrontmatter(const QString& text, const QString& fallbackTitle);
// The first occurrence of `key` in the front matter, trimmed of spaces and
// quotes; none when absent or empty.
std::optional<QString> frontmatterValue(const QString& key, const QString& text);
QStringList splitTags(QStringView value);
QStringList displayTags(QStringView value);  // without the built-in tag "meeting"
QStringList splitList(QStringView value);
bool speakerNamesFromCalendar(const QString& file);
// The recording a note text names: an absolute "audio" value as it stands, a
// relative one inside the recordings folder.
std::optional<QString> audioURL(const QString& text);
std::optional<NoteRevision> revision(const QString& file);
std::optional<RevisedNote> readRevised(const QString& file);
// Notes holding every word of the query, most occurrences first.
QList<MeetingNote> search(const QString& query, const QList<MeetingNote>& notes);

// ---- Vault location and known vaults -------------------------------------

// Sent (by the meeting controller, settings and shared notes, never by the
// store) when vault files changed underneath the library.
inline constexpr char kNotesChangedOnDisk[] = "brevioNotesChangedOnDisk";

QString vaultRoot();
// The notes of the current vault; restricts its meetings folder to the owner
// the first time in a process.
QList<MeetingNote> allNotes();
void ownerOnlyOnce();
std::optional<QDateTime> knownVaultsSince();
bool pickedEmptyWithoutNotes(const QString& path);
void recordPickedVault(const QString& folder);
QStringList missingKnownVaults();
// Remembers the folder; one that holds notes of its own (a repository, or a
// note beneath meetings), or `hasNotes` as the pipeline just wrote one, is
// remembered as one that held notes, with the device it is on.
void rememberVault(const QString& folder, bool hasNotes);
// Whether the folder was seen holding notes, by the app's own or as it found it.
bool heldNotes(const QString& folder);
// Remembers the folder as one that held notes when it holds some now.
void noticeHeldNotes(const QString& folder);
// Whether the folder is gone: the kernel says nothing is there (ENOENT,
// ENOTDIR) or a file stands there, or it is an empty folder on another
// device than its notes were seen on, the mount point of a drive not
// mounted. What cannot be looked at is not gone.
bool folderIsGone(const QString& folder);
QStringList forgetKnownVaults(const QStringList& paths);
void forgetKnownVault(const QString& path);
// Every note text of every known vault; none when any vault cannot be judged.
std::optional<QStringList> noteTextsOfKnownVaults();
std::optional<QStringList> noteTexts(const QString& vault, bool allowMissing);

// The standardized form of a folder path used by the known-vault lists:
// absolute, "." and ".." removed, no trailing slash, links not resolved.
QString standardizedPath(const QString& path);
// "~" and "~user" at the start of a path become the home folder.
QString expandingTilde(const QString& path);

// ---- Note edits ----------------------------------------------------------
// Each edit rewrites only what it names, writes the file atomically (0600)
// and commits exactly the changed paths through VaultGit. False or none means
// nothing was committed.

// Hooks the higher layers fill in: the speaker code renames a speaker in a
// note text; the library names the attachments folder of a note file.
using SpeakerRenamer = std::function<QString(const QString& text, const QString& from, const QString& to)>;
void setSpeakerRenamer(SpeakerRenamer renamer);
using AttachmentsFolderLocator = std::function<QString(const QString& note, const QString& base)>;
void setAttachmentsFolderLocator(AttachmentsFolderLocator locator);

// A front matter value in double quotes, escaped so the readers above and
// strict YAML readers give back exactly `value`.
QString quotedValue(const QString& value);
// Writes a note file of `vault`; a file that is a symbolic link or lies
// outside the vault is refused (and logged).
bool write(const QString& text, const QString& file, const QString& vault);
// Sets "key: value" in the front matter block (replacing the first such line,
// else inserting it before the closing fence). Texts without a closed block,
// and values with a line break, come back unchanged.
QString settingFrontmatter(const QString& key, const QString& value, const QString& text);
bool editNote(const QString& file, const QString& title, const QString& summary);
// Puts `body` in place of the note's own sections (replacingNotesBody) and
// commits "Edit meeting notes".
bool saveNotesBody(const QString& file, const QString& body);
bool setNoteStyle(NoteStyle style, const QString& file);
// Writes a whole new text over a note file and commits it as `message`.
bool saveNoteText(const QString& file, const QString& text, const QString& message);
bool renameSpeaker(const QString& file, const QString& from, const QString& to);
// A typed speaker name made safe for a transcript line: no ":", brackets,
// quotes or line breaks, single spaces, at most 40 characters.
QString cleanedSpeakerName(const QString& name);
// Deletes the note files with their recordings and the attachment folders no
// other note refers to.
void deleteNotes(const QStringList& files);
// A note file of the vault (0600), its missing folders made owner-only.
WriteOutcome writeNoteFile(const RootedFolder& room, const QString& relative, const QByteArray& bytes);
// Removes one note file (a link in its place is removed itself) and the
// recording it names; false, logged, when nothing was removed.
bool removeNoteFile(const VaultPath& note);
// Removes a note's attachments folder; a link in its place goes itself,
// never what it names. True when something was there and is gone.
bool removeAttachmentsFolder(const RootedFolder& room, const QString& relative);
bool markPhoneNoteDone(const QString& file);
// Writes `text` to `folder`/`name`.md (or name-2.md …) inside the vault.
std::optional<QString> fileInboxNote(const QString& text, const QString& name, const QString& vault,
                                     const QString& folder);
QString captureSlug(const QString& text);
struct SyncIdStamp {
  QString file;
  QString identifier;
  bool replace = false;
};
// The files stamped, in order.
QStringList stampSyncIds(const QList<SyncIdStamp>& stamps, const QString& vault);

// ---- Note sections and transcript lines ----------------------------------

// Where the transcript begins: the LF before its "## Transcript" heading (or
// before the heading above its first stamped line); 0 when that is the first
// line.
std::optional<qsizetype> transcriptStart(const QString& text);
bool looksLikeTranscriptLine(QStringView line);
QList<AttributedLine> transcriptLines(const QString& note);
QString bodyAfterFrontmatter(const QString& text);
// What leaves this computer when a note is shared: the body without front
// matter, cut before its "## Transcript" heading, without its first "# "
// line, trimmed. Never fails.
QString shareableBody(const QString& body);
// The note's own sections: no front matter, title heading or transcript.
QString notesBody(const QString& note);
// The "## Your notes" section, heading included.
std::optional<QString> yourNotes(const QString& note);
QString replacingNotesBody(const QString& note, const QString& sections);

// ---- Tags ----------------------------------------------------------------

QString cleanedTag(const QString& tag);
// The built-in tags ("meeting") standing in the note's tags line.
QStringList reservedTags(const QString& text);
// The value of the tags line for `tags` as a YAML flow list, built-in tags of
// `text` first.
QString normalizedTags(const QStringList& tags, const QString& text);
QStringList retagged(const QStringList& tags, const QString& from, const QString& to);
QStringList removingTag(const QString& tag, const QStringList& tags);
// The number of notes rewritten and committed; none when there were none.
std::optional<int> renameTag(const QString& from, const QString& to);
std::optional<int> removeTag(const QString& tag, const QString& message);

}  // namespace VaultStore
}  // namespace brevio
