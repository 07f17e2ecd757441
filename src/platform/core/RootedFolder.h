#pragma once

#include "platform/core/FileSafety.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace brevio {

// What a path beneath a rooted folder names, seen without following it.
enum class EntryKind {
  missing,  // nothing is there: the kernel said ENOENT or ENOTDIR
  regularFile,
  folder,
  symbolicLink,
  other,        // a FIFO, a device or a socket
  unreachable,  // it could not be looked at (no permission, an I/O error, a
                // link on the way): something may well be there
};

struct RootedEntry {
  QString name;  // the last component
  EntryKind kind = EntryKind::missing;
  qint64 size = 0;
  QDateTime modified;
  int permissions = 0;  // the mode's permission bits, e.g. 0644
  quint64 device = 0;
  quint64 inode = 0;
  int error = 0;  // the errno that made it missing or unreachable
};

struct RootedRead {
  std::optional<QByteArray> bytes;  // none when it could not be read
  bool missing = false;             // nothing is there, ENOENT or ENOTDIR (not an error worth a log line)
  bool tooLarge = false;            // a file larger than the bound
  qint64 size = -1;                 // the file's size, once it was found to be one
  QString error;                    // why not, as a sentence naming the path
};

// A folder that holds outside input (the notes folder above all), and the one
// way into it. Every path is resolved by the kernel beneath the folder's own
// descriptor with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
// RESOLVE_NO_MAGICLINKS), or component by component with O_NOFOLLOW where the
// kernel has no openat2: a link anywhere on a path is never followed, so no
// name in the folder can lead outside it, or from one of its folders into
// another. Only regular files are read, opened non-blocking and within a
// bound; a FIFO, a device or a socket is refused, never waited on.
//
// Paths are relative to the folder, "/"-separated; an absolute path, an empty
// component, "." or ".." is refused. Refusals are logged with the path.
// Names are bytes: each is listed as its text, escaped where it is not UTF-8
// (FileNameText.h), and that text reaches the same file again.
// Copies share the one descriptor. The folder's own path may pass through
// links: the user chose it.
class RootedFolder {
 public:
  static constexpr qint64 kDefaultReadLimit = 64 * 1024 * 1024;

  explicit RootedFolder(const QString& root);

  bool isOpen() const { return m_descriptor != nullptr; }
  QString error() const { return m_error; }  // why the folder could not be opened
  QString root() const { return m_root; }

  // The path beneath the root that `absolute` names, taken as written (its
  // links are judged by whatever then opens it); none when it is not beneath.
  std::optional<QString> relativePathOf(const QString& absolute) const;
  // The absolute path of `relative`, for messages and for git's arguments.
  QString absolutePathOf(const QString& relative) const;

  // What `relative` names, the last component itself when it is a link.
  // `missing` only when the kernel says nothing is there (ENOENT, ENOTDIR)
  // or the path is not a plain one; any other failure (a folder on the way
  // that cannot be searched, an I/O error, a link on the way) is
  // `unreachable`, with the errno in `error` for the caller to report: what
  // cannot be looked at is never taken for gone.
  RootedEntry entry(const QString& relative) const;
  bool exists(const QString& relative) const { return entry(relative).kind != EntryKind::missing; }
  // Whether something that can be looked at holds the name: a search for a
  // free name stops at a place it cannot look at, where the write then says why.
  bool holdsName(const QString& relative) const {
    const EntryKind kind = entry(relative).kind;
    return kind != EntryKind::missing && kind != EntryKind::unreachable;
  }
  bool isFile(const QString& relative) const { return entry(relative).kind == EntryKind::regularFile; }
  bool isFolder(const QString& relative) const { return entry(relative).kind == EntryKind::folder; }

  // With `head` >= 0 only the file's first `head` bytes are read (a file
  // larger than `limit` is still refused).
  RootedRead read(const QString& relative, qint64 limit = kDefaultReadLimit, qint64 head = -1) const;

  // Writes the whole file or nothing (a new file beside it, renamed over it).
  // A link, folder or special file in its place is refused, never replaced.
  // Missing folders on the way are made one level at a time.
  WriteOutcome write(const QString& relative, const QByteArray& data, int permissions = 0644) const;

  // As write(), for a file that is not there: refused, with nothing replaced,
  // when something stands at its name by the time it is put in place.
  WriteOutcome writeNew(const QString& relative, const QByteArray& data, int permissions = 0644) const;

  // As write(), in place of exactly the bytes `read` the caller read there
  // (none: in place of nothing). When the file changed since, or a file came,
  // what is there stays, `*changed` is set and the write is refused.
  WriteOutcome replaceIfUnchanged(const QString& relative, const QByteArray& data, int permissions,
                                  const std::optional<QByteArray>& read, bool* changed = nullptr) const;

  // Makes the folder and every missing one on its way, a level at a time;
  // a link on the way is refused. True when it exists as a folder afterwards.
  WriteOutcome makeFolders(const QString& relative, int permissions = 0755) const;

  // How much a listing tells of each entry: its status (size, time, mode:
  // one look at each), or only its name and kind, as the folder itself
  // gives them.
  enum class Listing { withStatus, kindsOnly };

  // The entries of a folder, none when it cannot be listed (a link in its
  // place, not a folder, or missing: `error` says which).
  std::optional<QList<RootedEntry>> list(const QString& relative, QString* error = nullptr,
                                         Listing listing = Listing::withStatus) const;

  // Removes a file, a link (itself, never what it names) or an empty folder.
  WriteOutcome remove(const QString& relative) const;

  // Removes `relative` and, when it is a folder, all beneath it: a link is
  // removed itself, never followed, and no other file system is entered.
  // Nothing there is success.
  WriteOutcome removeTree(const QString& relative) const;

  // Renames within the folder. Unless `replace`, an existing target is kept
  // and the rename refused.
  WriteOutcome rename(const QString& from, const QString& to, bool replace = false) const;

  // Applies `permissions` to a regular file (a link is refused).
  WriteOutcome setPermissions(const QString& relative, int permissions) const;

 private:
  struct Staged;
  // The bytes written beside `relative`, ready to be renamed into place.
  WriteOutcome stage(const QString& relative, const QByteArray& data, int permissions, Staged& staged) const;

  QString m_root;
  QString m_error;
  std::shared_ptr<const int> m_descriptor;
};

// Whether `relative` is a path a rooted folder takes: not empty, not
// absolute, no empty, "." or ".." component, no NUL.
bool isPlainRelativePath(const QString& relative);

}  // namespace brevio
