#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/ParallelWork.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace brevio {

class RootedFolder;

// How the agent tools read the vault: only regular note files that resolve
// inside the notes folder they are listed from, each within a size bound,
// many at once, and only as much of a file as the answer needs.
namespace NoteFiles {

// A note larger than this is listed with its file data only and not read.
inline constexpr qint64 kMaxNoteBytes = 8 * 1024 * 1024;
// How much of a note the listing reads when its front matter ends inside it.
inline constexpr qint64 kHeadBytes = 16 * 1024;

// Bounds on front matter values in answers (user-perceived characters,
// items per list).
inline constexpr qsizetype kMaxTitleChars = 300;
inline constexpr qsizetype kMaxSummaryChars = 2000;
inline constexpr qsizetype kMaxItemChars = 200;
inline constexpr qsizetype kMaxListItems = 50;

struct NoteFile {
  QString path;  // the vault's path joined with `id`
  QString id;    // relative to the vault
};

// The note files below the vault's "meetings" folder in walk order. Links are
// left out, never followed, and so is a notes folder that is itself a link.
QList<NoteFile> list(const RootedFolder& vault, const CancellationToken& cancelled = {});

// Whether `relative` is a plain path beneath the vault's notes folder (the
// room then refuses any link on its way).
bool isNotePath(const QString& relative);

// One listed note: its front matter values, already bounded.
struct ListedNote {
  NoteFile file;
  QString title;
  QString summary;
  std::optional<QDateTime> date;
  QStringList tags;
  QStringList attendees;
  bool readable = true;  // false: not a regular file or unreadable; left out
};

// Reads the front matter of a note, from its head when the block ends there.
// A note over the size bound gets its file data only.
// Read through `vault`, the room the note was listed from: one walk of the
// kernel's per file, no second opening of the vault.
ListedNote readListed(const RootedFolder& vault, const NoteFile& file);

// The whole text of a note, decoded the way the vault decodes it, or why not.
struct NoteText {
  enum class Status { ok, missing, tooLarge };
  Status status = Status::missing;
  QString text;
  qint64 size = 0;
};
NoteText readWhole(const RootedFolder& vault, const QString& relative);

// The part of a note's bytes that holds its front matter block, when parsing
// that part gives what parsing the whole decoded text gives: the note is
// valid UTF-8 without CR line ends. An empty view for a note without a block;
// nothing when the whole text must be decoded.
std::optional<QByteArrayView> frontMatterBytes(QByteArrayView bytes);

// Whether every byte is ASCII.
bool isAscii(QByteArrayView bytes);
// ASCII letters to lower case, in place.
void lowerAscii(QByteArray& bytes);

using ::brevio::forEachInParallel;

// The order that puts `count` dated items newest first, undated last, equal
// dates in their given order (`dateOf(i)` is the i-th's date). Each date is
// compared as one number, not as a date and time.
std::vector<qsizetype> newestFirstOrder(qsizetype count,
                                        const std::function<const std::optional<QDateTime>&(qsizetype)>& dateOf);

// `text` cut to `limit` user-perceived characters, with an ellipsis when cut;
// a text that must be cut is redacted first.
QString bounded(const QString& text, qsizetype limit);

// The file name without its extension; a leading dot does not start one.
QString fileStem(const QString& path);

}  // namespace NoteFiles
}  // namespace brevio
