#pragma once

#include "platform/Log.h"
#include "vault/MeetingNote.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcVault)

// The reader, searcher and editor of the notes folder (the vault). It keeps no
// state of its own: the vault's location and the known vaults live in the user
// defaults, the notes on disk. Nothing here throws; file errors are swallowed
// (a folder that cannot be listed counts as empty, a failed write leaves the
// old file). Paths are absolute file paths.
namespace VaultStore {

// ---- Reading, listing and searching notes -------------------------------

// A note file's modification date and size; editors compare the revision they
// read a note at with the current one before they write.
struct NoteRevision {
  QDateTime modified;
  qint64 size = 0;
  friend bool operator==(const NoteRevision&, const NoteRevision&) = default;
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
std::optional<QString> readText(const QString& file);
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
void rememberVault(const QString& folder, bool hasNotes);
std::optional<QDateTime> knownVaultsSince();
bool pickedEmptyWithoutNotes(const QString& path);
void recordPickedVault(const QString& folder);
QStringList missingKnownVaults();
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

}  // namespace VaultStore
}  // namespace brevio
