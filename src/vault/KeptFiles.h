#pragma once

#include "platform/core/RootedFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevio {

// Whether git already holds `bytes` as the file at `path` (so writing over
// them loses nothing).
using HeldByGit = std::function<bool(const QString& path, const QByteArray& bytes)>;

// The paths of a NUL-separated list, as git's -z listings and the list of
// kept files write them.
QStringList nulSeparatedPaths(const QByteArray& bytes);

// Copies of notes kept inside .git while git may undo them, and their way
// back. The folder (`folder`, vault-relative, inside .git) is one the
// application made: a copy of each kept file named by its number, and
// "paths", the NUL-separated list of where each goes, written after the
// copies. A path kept again with other bytes gets a further number: the later
// one is the newer. Everything is reached through the vault's rooted folder,
// so no link in the folder, among the copies or on the way back is followed.
class KeptFiles {
 public:
  KeptFiles(const RootedFolder& vault, QString folder);

  const QString& folder() const { return m_folder; }

  // Anything at the folder's place, a link included.
  bool present() const;

  // Makes sure what stands at the folder's place is a folder: a link there is
  // removed (itself, nothing it leads to), and so is a FIFO, device or
  // socket, which hold no note; a file is moved aside; each logged. True
  // when nothing stands in the way now.
  bool cleared() const;

  // cleared(), and removes every entry of the folder that is no regular
  // file (a link itself, never what it names), logged: nothing the
  // application keeps there is one, and git's folder holds no such thing.
  void tidy() const;

  enum class Versions {
    everyOne,    // each other version joins the earlier ones (edits made between attempts)
    latestOnly,  // a later version replaces the earlier (the app's own writes, each superseding the last)
  };

  // Keeps a copy of each file (a regular file; others are passed over) whose
  // bytes are not kept for its path already. False when a file could not be
  // read (larger than a rooted folder reads, say) or a copy or the list could
  // not be written: nothing kept is lost then, the list stays as it was.
  bool keep(const QStringList& paths, Versions versions = Versions::everyOne) const;

  // Keeps `bytes` as the newest version of `path` (a write the application
  // makes here instead of in the working tree). False when it could not.
  bool keepBytes(const QString& path, const QByteArray& bytes) const;
  // The newest copy kept for `path`; none when none is, or it cannot be read.
  std::optional<QByteArray> latest(const QString& path) const;
  // Whether the newest copy of `path` was kept after the file there was
  // last written (or the file is missing): the copy is the newer.
  bool keptSinceWritten(const QString& path) const;
  // Every path a copy is kept for, once each.
  QStringList paths() const;

  struct WriteBack {
    bool whole = true;      // every kept copy was placed, and the folder removed
    QStringList written;    // vault-relative paths written, to be committed
  };

  // Writes each kept file back where it was when what stands there now is
  // missing, the very bytes kept, or bytes git holds for it; otherwise the
  // file stays as it is and the kept copy goes beside it under a name of its
  // own. Older copies of a path that differ from what ends in place go beside
  // it too. A path whose copies are placed loses them from the folder, so a
  // write-back cut short and taken up again places nothing twice. A list that
  // was never completed means nothing was undone after the keep: it is
  // dropped. A copy that is a link or no regular file, or a path that leaves
  // the vault or enters .git, is refused and logged, never followed. What
  // cannot be placed is moved aside inside .git, logged with its place, and
  // the folder is cleared, so no later run stops at it. `afterEach` runs
  // after each path is placed.
  WriteBack writeBack(const HeldByGit& held, const std::function<void()>& afterEach = {}) const;

  // Where the kept copy of `path` goes beside it: "<stem> (kept copy
  // <stamp>)<suffix>", with " 2", " 3" … before the ")" where that is taken.
  static QString besideName(const QString& path, const QString& stamp, int attempt);

 private:
  QString entryPath(qsizetype number) const;
  QString listPath() const;
  // The list of kept paths, the folder made first; none when it cannot be.
  std::optional<QStringList> readList() const;
  bool writeList(const QStringList& list) const;
  // Keeps one copy; whether the list grew, none when the copy failed.
  std::optional<bool> keepOne(QStringList& list, const QString& path, const QByteArray& bytes, int permissions,
                              Versions versions) const;
  void setAside(const QString& why) const;

  RootedFolder m_vault;
  QString m_folder;
};

}  // namespace brevio
