#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

namespace brevio {

struct WriteOutcome {
  bool ok = false;
  QString error;  // why the write failed, for logs; empty on success
};

// Writes the whole file or nothing: readers see the old or the new content,
// never a part. The file ends up 0600 unless `ownerOnly` is false (then 0644).
WriteOutcome writeFileAtomically(const QString& path, const QByteArray& data, bool ownerOnly = true);

// writeFileAtomically() for a file the application keeps inside a folder the
// user owns (the vault): the atomic save follows symbolic links, so a target
// that is a link, is not a regular file, or lies outside `folder` once its
// folders are resolved is refused before anything is written.
WriteOutcome writeFileInside(const QString& folder, const QString& path, const QByteArray& data, bool ownerOnly = true);

// makeOwnerOnlyFolder() for a folder inside `folder`; refuses one that would
// lie outside it once existing links are resolved.
bool makeOwnerOnlyFolderInside(const QString& folder, const QString& path);

// True when `path` itself is a symbolic link (a dangling one included).
bool isSymbolicLink(const QString& path);

// Creates the folder and its missing parents; every folder it creates is 0700.
// An existing folder is left with its permissions. Returns whether it exists.
bool makeOwnerOnlyFolder(const QString& path);

// makeOwnerOnlyFolder() for a folder the application alone owns: one that
// already exists with a wider mode is tightened to 0700 (a link in its place
// is neither followed nor changed). Returns whether it exists as a folder.
bool makeAppOwnedFolder(const QString& path);

// Opens `file`'s path for writing, truncated, as a file that is 0600 from
// its creation on (an existing one is tightened before anything is written);
// a link in its place is refused. False, with the reason in `error`, when
// it could not be opened.
bool openOwnerOnlyForWriting(QFile& file, QString* error = nullptr);

// Tightens a file to 0600, or a folder and everything below it to 0700 for
// folders and 0600 for files. Missing paths and errors are ignored item by item.
// Symbolic links are never followed, the path itself included.
void restrictToOwner(const QString& path);

// Resolves `candidate` (absolute, or relative to `folder`) with symbolic links
// and ".." taken into account, and returns the resolved path only when it lies
// strictly inside `folder` (itself resolved). Paths from notes, indexes and
// peers go through this before anything reads, moves or deletes them.
std::optional<QString> resolvedInside(const QString& folder, const QString& candidate);

// Moves a file that could not be read out of the way, so that no save
// overwrites it: renamed to "<path>.unreadable-<UTC stamp>" (or "-<n>" after
// it), or written there from `unreadable` when it cannot be renamed. Where it
// went; none when it could not be kept.
std::optional<QString> keepAside(const QString& path, const QByteArray& unreadable);
// The same for what was written into a file no longer at `path`: written to
// the name keepAside gives, `path` left as it is.
std::optional<QString> keepCopyAside(const QString& path, const QByteArray& unreadable);

// The file's permission bits as octal, e.g. 0600; -1 when it does not exist.
int permissionBits(const QString& path);

}  // namespace brevio
