#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// More than any settings file needs; what is larger is not read, nor written over.
inline constexpr qint64 kMaxSettingsFileBytes = 4 * 1024 * 1024;

// Which file, of all that stood at the settings path.
struct SettingsFileIdentity {
  quint64 device = 0;
  quint64 inode = 0;
  bool operator==(const SettingsFileIdentity&) const = default;
};

// Which file stands behind a settings path and what it held, read without
// ever blocking on it (a FIFO, a device) or taking in more than the bound.
struct SettingsFileRead {
  enum class Kind {
    missing,      // nothing there yet
    settings,     // a whole JSON object, in `object`
    empty,        // a regular file with nothing but spaces in it
    malformed,    // a regular file that is not a whole JSON object
    notSettings,  // a link to something that is not a settings file
    notRegular,   // a folder, FIFO, device or socket in the file's place
    tooLarge,     // a regular file over the bound
    unreadable,   // it could not be opened or read
  };
  Kind kind = Kind::missing;
  QString path;  // the settings path as given
  // The file a write replaces: the path itself, or what a link leads to.
  QString target;
  bool throughLink = false;
  QByteArray bytes;
  QJsonObject object;
  QString error;  // why it could not be read, for `unreadable`
  // What was read, to tell whether the file is still the same one.
  quint64 device = 0;
  quint64 inode = 0;
  qint64 modifiedNs = 0;
  // The file read, held open as long as any copy of this read lives: a file
  // system is free to give a freed inode to the next new file (another
  // writer's copy renamed in), which `identity()` would then take for this one.
  std::shared_ptr<const void> held;

  SettingsFileIdentity identity() const { return {device, inode}; }
};

SettingsFileRead readSettingsFile(const QString& path);

// readSettingsFile(), given a moment to settle: a file that reads as empty or
// not whole may be an editor half-way through writing it in place.
SettingsFileRead readSettledSettingsFile(const QString& path);

// Why the app must not write over what `read` found, as a clause that fits
// after "because" ("“…” is a link to “…”, which is not a settings file");
// empty when it may.
QString whyNotWritable(const SettingsFileRead& read);

// An edit found in a file after it was replaced: what it held, and what it holds now.
struct LateSettingsEdit {
  QJsonObject before;
  QJsonObject after;
  // The file it was found in, and when that was last written.
  SettingsFileIdentity file;
  qint64 modifiedNs = 0;
};

struct SettingsFileReplace {
  enum class Outcome {
    replaced,  // `bytes` are the file now
    moved,     // the file changed since it was read: it stays as it is; read and merge again
    failed,    // nothing was written, see `error`
  };
  Outcome outcome = Outcome::failed;
  QString error;
  // moved, after a swap that was undone: the new copy another writer had
  // renamed in since the read, as an edit of what was read, and which file
  // it is. Our copy was in place for a moment; a writer that read it then
  // builds on a file that lacks this edit, and may put that in place after
  // the read that shows it.
  std::optional<LateSettingsEdit> renamedIn;
  SettingsFileIdentity renamedInFile;
  // replaced, when another writer put a copy of its own in place of ours in
  // that moment: that copy, now in place again, as an edit of the copy
  // renamed in since the read (`before`), which stood in front of it while
  // it was swapped back. A writer that read that one then builds on a file
  // that lacks this edit.
  std::optional<LateSettingsEdit> putBack;
};

// The file a replace took out of its place, held open: it may hold an edit
// made since it was read, and an editor that had opened it just before may
// still write its edit into it.
class FormerSettingsFile {
 public:
  FormerSettingsFile() = default;
  // `held` is what it held when it was put aside.
  FormerSettingsFile(const QString& name, QByteArray held);
  FormerSettingsFile(FormerSettingsFile&& other) noexcept;
  FormerSettingsFile& operator=(FormerSettingsFile&& other) noexcept;
  ~FormerSettingsFile();

  // What it holds that it did not when last looked at, once, when that is
  // a whole settings object.
  std::optional<LateSettingsEdit> takeLateEdit();
  // What it holds, once, when an editor wrote into it what no settings
  // object can be read from and left it so: its bytes, to be kept aside
  // (an edit found whole in it later is still taken).
  std::optional<QByteArray> takeUnreadableEdit();
  bool isOpen() const { return m_fd >= 0; }
  SettingsFileIdentity identity() const;
  // Whether it holds, byte for byte, what it held when last looked at.
  bool unchanged() const;
  // An editor writing it in place is part-way through: it was caught empty
  // or half-written, or it holds what has not been looked at yet. Its edit
  // may come any time later, however many files were put aside since.
  bool awaitsAnEdit() const;
  // What it held was caught half-written (an editor writing in place): an
  // edit found in it later is taken against `lastWhole`, the last whole
  // file known, not against nothing, which would lose what the edit removed.
  void standInForHalfWritten(QByteArray lastWhole);

 private:
  QByteArray content() const;

  int m_fd = -1;
  QByteArray m_bytes;  // what it held when it was last looked at
  QByteArray m_standIn;
  QByteArray m_keptAside;  // the unreadable edit last handed out
};

// Puts `bytes` (0600) in place of the file `read` found: a compare-and-swap
// against writers who know nothing of ours (an editor writing in place or
// renaming a new copy over it). Where the file system can swap two files,
// the file in place is swapped out and looked at at once: when another
// writer renamed a new copy in since the read, the swap is undone (`moved`),
// so that no reader builds on a copy that lacks that edit, and the copy
// that was in place for that moment goes to `former` (an edit written into
// it is a late edit); otherwise the file swapped out goes to `former`,
// where what differs from the read (an edit written into it in place,
// before the swap or just after) is found as a late edit. Elsewhere a file that changed since it was read is not replaced
// (`moved`). A link stays a link; what it leads to is replaced.
// Without `yieldToAnEdit` the swap is not undone (a writer that never stops
// would keep ours out): the edit is then only in `former`, to be merged.
SettingsFileReplace replaceSettingsFile(const SettingsFileRead& read, const QByteArray& bytes,
                                        FormerSettingsFile* former = nullptr, bool yieldToAnEdit = true);

// For tests, which rebuild a race with another writer step by step: called
// just before a replace swaps its copy in, just after it did (while its copy
// stands in front of one another writer renamed in since the read), just
// after it undid that swap, and, when another writer had put a copy of its
// own in place of ours in that moment, just before that copy goes back in.
enum class SettingsReplaceMoment { beforeSwap, afterSwap, afterUndo, beforeSwapBack };
void setSettingsReplaceHookForTesting(std::function<void(SettingsReplaceMoment)> hook);

// For tests, which rebuild what another file system's numbering of its files
// would make of a race: every identity taken of a file (found) is what
// `numbering` makes of it.
void setFileIdentityHookForTesting(std::function<SettingsFileIdentity(SettingsFileIdentity found)> numbering);

// Keeps the app's own writers of one settings file (every running copy) out
// of each other's way: a lock on "<path>.lock" beside it, held while alive.
// Taking it never waits; a writer that finds it taken waits its turn with
// waitForTurn(), off the interface thread, and writes nothing before.
class SettingsFileLock {
 public:
  explicit SettingsFileLock(const QString& path);
  ~SettingsFileLock();
  SettingsFileLock(const SettingsFileLock&) = delete;
  SettingsFileLock& operator=(const SettingsFileLock&) = delete;

  bool held() const { return m_held; }
  // Whether another writer holds it (else it could not be opened: `error`).
  bool busy() const { return !m_held && m_error.isEmpty(); }
  // Why the lock file could not be opened, as a clause that fits after
  // "because"; empty when it could.
  QString error() const { return m_error; }
  // Tries again and again until it is held, or `giveUp` (asked between
  // tries) says to stop waiting; whether it is held.
  bool waitForTurn(const std::function<bool()>& giveUp);

 private:
  bool tryTake();

  QString m_path;
  int m_fd = -1;
  bool m_held = false;
  QString m_error;
};

}  // namespace brevio
