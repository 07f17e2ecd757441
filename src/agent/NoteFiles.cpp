#include "agent/NoteFiles.h"

#include "agent/Graphemes.h"
#include "agent/SecretScanner.h"
#include "vault/FolderWalk.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace brevio::NoteFiles {

namespace {

const QString kNotesFolder = QStringLiteral("meetings");

QStringList boundedList(const QStringList& items) {
  QStringList out;
  for (const QString& item : items) {
    if (out.size() >= kMaxListItems) break;
    out.append(bounded(item, kMaxItemChars));
  }
  return out;
}

ListedNote fromFrontMatter(const NoteFile& file, const QString& text) {
  const VaultStore::FrontMatter front = VaultStore::parseFrontmatter(text, fileStem(file.path));
  ListedNote note;
  note.file = file;
  note.title = bounded(front.title, kMaxTitleChars);
  note.summary = bounded(front.summary, kMaxSummaryChars);
  note.date = front.date;
  note.tags = boundedList(front.tags);
  note.attendees = boundedList(front.attendees);
  return note;
}

// Whether the decoded head of a note settles its front matter: it has none,
// or its block closes inside the head. (The head ends at a line end.)
bool headSettlesFrontMatter(QStringView head) {
  const qsizetype firstEnd = head.indexOf(u'\n');
  if (firstEnd < 0) return false;
  if (head.first(firstEnd) != u"---") return true;
  qsizetype start = firstEnd + 1;
  while (true) {
    const qsizetype end = head.indexOf(u'\n', start);
    if (end < 0) return false;
    if (head.sliced(start, end - start) == u"---") return true;
    start = end + 1;
  }
}

bool startsWithWideByteOrderMark(const QByteArray& bytes) {
  return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
}

}  // namespace

QString fileStem(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

QString bounded(const QString& whole, qsizetype limit) {
  // Surrogates and combining marks make a character several code units long;
  // only a text that may be over the limit is measured.
  if (whole.size() <= limit) return whole;
  // Redacted before it is cut: a cut may leave too little of a secret for
  // the answer's own redaction to know it, yet enough to help guess it.
  const QString text = SecretScanner::redact(whole);
  const GraphemeText characters(text.left(limit * 8 + 8));
  if (characters.count() <= limit && text.size() <= limit * 8 + 8) return text;
  return characters.mid(0, limit - 1) + QChar(0x2026);
}

bool isNotePath(const QString& relative) {
  return isPlainRelativePath(relative) && relative.startsWith(kNotesFolder + u'/');
}

QList<NoteFile> list(const RootedFolder& room, const CancellationToken& cancelled) {
  QList<NoteFile> files;
  // Through the vault's room: a link among the notes is never followed, so
  // every note listed is a file of the notes folder itself.
  walkBeneath(room, kNotesFolder, [&](const RootedWalkEntry& entry) {
    if (cancelled.isCancelled()) return WalkStep::Stop;
    if (entry.kind == EntryKind::regularFile && entry.name.endsWith(u".md"))
      files.append({room.absolutePathOf(entry.relative), entry.relative});
    return WalkStep::Continue;
  });
  return files;
}

ListedNote readListed(const RootedFolder& vault, const NoteFile& file) {
  using Status = VaultStore::NoteBytes::Status;
  const VaultStore::NoteBytes head = VaultStore::readNoteBytes(vault, file.id, kMaxNoteBytes, kHeadBytes);
  if (head.status == Status::tooLarge) {
    ListedNote note;
    note.file = file;
    note.title = bounded(fileStem(file.path), kMaxTitleChars);
    return note;
  }
  if (head.status != Status::ok) {
    ListedNote note;
    note.file = file;
    note.readable = false;
    return note;
  }
  if (head.complete) {
    if (const auto front = frontMatterBytes(head.bytes)) return fromFrontMatter(file, QString::fromUtf8(*front));
    return fromFrontMatter(file, VaultStore::decodeNoteText(head.bytes));
  }
  if (!startsWithWideByteOrderMark(head.bytes)) {
    // Decode whole lines only, so no character is split at the cut.
    const qsizetype lastLineEnd = head.bytes.lastIndexOf('\n');
    if (lastLineEnd > 0) {
      const QString text = VaultStore::decodeNoteText(head.bytes.left(lastLineEnd + 1));
      if (headSettlesFrontMatter(text)) return fromFrontMatter(file, text);
    }
  }
  const NoteText whole = readWhole(vault, file.id);
  if (whole.status == NoteText::Status::ok) return fromFrontMatter(file, whole.text);
  ListedNote note;
  note.file = file;
  note.title = bounded(fileStem(file.path), kMaxTitleChars);
  note.readable = whole.status == NoteText::Status::tooLarge;
  return note;
}

NoteText readWhole(const RootedFolder& vault, const QString& relative) {
  using Status = VaultStore::NoteBytes::Status;
  const VaultStore::NoteBytes read = VaultStore::readNoteBytes(vault, relative, kMaxNoteBytes);
  NoteText note;
  note.size = read.size;
  if (read.status == Status::tooLarge) {
    note.status = NoteText::Status::tooLarge;
  } else if (read.status == Status::ok) {
    note.status = NoteText::Status::ok;
    note.text = VaultStore::decodeNoteText(read.bytes);
  }
  return note;
}

std::optional<QByteArrayView> frontMatterBytes(QByteArrayView bytes) {
  if (bytes.contains('\r') || !bytes.isValidUtf8()) return std::nullopt;
  if (!bytes.startsWith("---\n")) return QByteArrayView();
  for (qsizetype at = bytes.indexOf("\n---", 3); at >= 0; at = bytes.indexOf("\n---", at + 1)) {
    const qsizetype lineEnd = at + 4;
    if (lineEnd == bytes.size() || bytes[lineEnd] == '\n') return bytes.first(at + 1);
  }
  return bytes;  // no closing line: every line belongs to the block
}

// Both work on eight bytes at a time: a search passes every note of the
// vault through them.
bool isAscii(QByteArrayView bytes) {
  const char* data = bytes.data();
  const qsizetype n = bytes.size();
  quint64 any = 0;
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    quint64 word;
    std::memcpy(&word, data + i, 8);
    any |= word;
  }
  for (; i < n; ++i) any |= static_cast<unsigned char>(data[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

void lowerAscii(QByteArray& bytes) {
  constexpr quint64 kOnes = 0x0101010101010101ULL;
  char* data = bytes.data();
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    quint64 word;
    std::memcpy(&word, data + i, 8);
    // Per byte, bit 7 of `fromA` is set from 'A' up and of `pastZ` past 'Z'
    // (no carry crosses a byte: each sum stays below 0x100); bytes with
    // bit 7 set are not ASCII and stay as they are.
    const quint64 low7 = word & (0x7F * kOnes);
    const quint64 fromA = low7 + (0x80 - 'A') * kOnes;
    const quint64 pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const quint64 upper = (fromA ^ pastZ) & ~word & (0x80 * kOnes);
    word |= upper >> 2;
    std::memcpy(data + i, &word, 8);
  }
  for (; i < n; ++i)
    if (data[i] >= 'A' && data[i] <= 'Z') data[i] = char(data[i] + ('a' - 'A'));
}

std::vector<qsizetype> newestFirstOrder(qsizetype count,
                                        const std::function<const std::optional<QDateTime>&(qsizetype)>& dateOf) {
  struct Key {
    bool dated;
    qint64 msecs;
    qsizetype index;
  };
  std::vector<Key> keys(size_t(std::max<qsizetype>(0, count)));
  for (qsizetype i = 0; i < count; ++i) {
    const std::optional<QDateTime>& date = dateOf(i);
    keys[size_t(i)] = {date.has_value(), date ? date->toMSecsSinceEpoch() : 0, i};
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.dated != b.dated) return a.dated;
    if (a.msecs != b.msecs) return a.msecs > b.msecs;
    return a.index < b.index;
  });
  std::vector<qsizetype> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
  return order;
}

}  // namespace NoteFiles
