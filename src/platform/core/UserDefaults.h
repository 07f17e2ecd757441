#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "platform/core/Clock.h"
#include "platform/core/SettingsFile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

class QFileSystemWatcher;
class QThreadPool;

namespace brevio {

// The application's typed settings. Values the user stored win over values in
// the registration domain, which lives in memory only and is never written.
// The stored values are one owner-only JSON file, rewritten atomically on
// every change; another process (the agent server) reads it at start.
// Edits made to the file from outside while it runs are taken in: a key the
// app did not change since it last read or wrote the file takes the file's
// value (and `changed` is emitted for it), so a write never puts a stale
// copy back over them. Each write is a compare-and-swap against the file as
// last read: an edit that lands in the same moment is merged, not lost. A
// file that is not a whole JSON object is kept aside before anything is
// written; what cannot be a settings file (a link to another kind of file, a
// FIFO, a device, a huge file) is neither read nor written over.
//
// Another running copy's write holds the file's lock; a write that finds it
// taken waits its turn on a thread of its own, never on the caller's, and
// is never made without it. A malformed edit made while the app runs is
// kept aside as soon as it is read.
//
// Supported value types: bool, integer, double, string, string list, data
// (QByteArray), date (QDateTime) and dictionary (QVariantMap of these).
// Safe to use from any thread; `changed` is emitted on the writer's thread
// (a write that waited for the lock: on the thread the object lives on).
class UserDefaults : public QObject {
  Q_OBJECT

 public:
  // The process-wide defaults at $XDG_CONFIG_HOME/Brevio/defaults.json.
  static UserDefaults& standard();
  // Replaces what standard() returns (tests); pass nullptr to restore.
  static void overrideStandard(UserDefaults* defaults);

  explicit UserDefaults(QString filePath, QObject* parent = nullptr);
  ~UserDefaults() override;

  void registerDefaults(const QVariantMap& values);

  // The stored value, else the registered one, else an invalid QVariant.
  QVariant value(const QString& key) const;
  bool contains(const QString& key) const;           // stored or registered
  bool hasStoredValue(const QString& key) const;     // stored only

  bool boolean(const QString& key) const;            // false when absent
  qint64 integer(const QString& key) const;          // 0 when absent
  double real(const QString& key) const;             // 0 when absent
  std::optional<QString> string(const QString& key) const;
  QStringList stringList(const QString& key) const;
  QByteArray data(const QString& key) const;
  std::optional<QDateTime> date(const QString& key) const;
  QVariantMap dictionary(const QString& key) const;

  void set(const QString& key, const QVariant& value);
  void remove(const QString& key);

  QString filePath() const { return m_filePath; }

  // Follows the file for outside edits from now on; needs the thread's
  // event loop, so the constructor starts it only on the application's
  // thread once an application exists. Idempotent.
  void watchForOutsideEdits();
  // Takes in what changed in the file since it was last read or written,
  // reading it on the calling thread.
  void takeOutsideEdits();
  // Blocks until a write that waits for the lock is done (tests, quitting);
  // whether none is left waiting.
  bool waitForWrites(int milliseconds);

  // For tests, which rebuild a race with another writer step by step: called
  // when takeOutsideEdits() has read the file and not yet merged what it read.
  static void setOutsideEditReadHookForTesting(std::function<void()> hook);

 Q_SIGNALS:
  void changed(const QString& key);
  // An edit left the file unreadable while the app ran: it was kept as
  // `keptFile` and the app's own values written in its place.
  void unreadableEditKeptAside(const QString& keptFile);
  // The file cannot be written (`why`, a sentence's end); the values last
  // until the app quits. Once per reason and run.
  void savingRefused(const QString& why);

 private:
  struct Saved {
    QStringList taken;  // the keys that took the file's value
    QString keptAside;  // where an unreadable edit was kept, if one was
    QString refused;    // why nothing could be written, newly said
    bool replaced = false;
  };
  class Follower;

  void load();
  // Writes the values now when the file's lock is free, else once it is, on
  // the writer's thread (what is written then is what memory holds then).
  // With m_lock held for writing.
  // `late`: edits found in files earlier writes took out of place.
  // `settled`: a read of the file already given its moment to settle.
  Saved write(std::vector<LateSettingsEdit> late = {}, const SettingsFileRead* settled = nullptr);
  // With m_lock held for writing and the file's lock taken. Never waits: a
  // file caught empty or half-written, unless `settled` shows it so after
  // its moment to settle, hands the write to the writer's thread.
  Saved save(std::vector<LateSettingsEdit> late, const SettingsFileRead* settled);
  // `why`: what the write waits for, for the log.
  void writeWhenLockIsFree(const QString& why);
  // Three-way: what the file's writer changed in the copy it read (the base)
  // is taken, the rest of memory stands. `from`: which file held them.
  // `modifiedNs`: when that file was last written.
  QStringList mergeValues(const QVariantMap& file, SettingsFileIdentity from, qint64 modifiedNs);
  // The copy `file` was made on: the file as last read or written, or one
  // that an app write put out of place since.
  const QVariantMap& baseOf(const QVariantMap& file) const;
  void keepDisplaced(const QVariantMap& values);
  // An edit written into the file the last write replaced, merged and saved.
  Saved saveLateEdit();
  std::vector<LateSettingsEdit> takeLateEdits();
  // Keeps aside each unreadable edit found in a file a write took out of
  // place; where the last went. With m_lock held for writing.
  QString keepUnreadableLateEditsAside();
  // Merges edits found in replaced files; a key `changedInFile` (the file in
  // place changed it since), or last taken from another file written no
  // earlier than the edit, keeps the file's newer value.
  QStringList applyLateEdits(const std::vector<LateSettingsEdit>& edits, const QStringList& changedInFile);
  void keepFormer(FormerSettingsFile former);
  // A copy another writer renamed in, which our copy stood in front of for
  // a moment: a file without the keys it added may be built on ours.
  void keepOvertaken(const LateSettingsEdit& edit, SettingsFileIdentity copy);
  // Another writer's copy that went back in place after the copy `edit`
  // is made on stood in front of it for a moment: a file that lacks a key it
  // added, or holds one it removed, may be built on that one. What it shares
  // with the app's own copy (the values memory holds) was no edit of its.
  void keepPutBack(const LateSettingsEdit& edit);
  void rememberOvertakenCopy(SettingsFileIdentity file, const QJsonObject& values);
  // Whether `file` lacks a key a late edit added, or holds one a late edit
  // removed (with the value it had), that no other writer's file has shown
  // since: it was built on a file from before that edit.
  bool builtBeforeLateEdit(const QVariantMap& file, const QString& key) const;
  // The file's values are `values` now (read or written).
  void setOnDisk(const QVariantMap& values);
  // A copy renamed in that lacks `key` had it in the file it was built on:
  // the key stood in the file longer than a writer takes to read and rename
  // a copy, and no late edit added it that the file has not shown since.
  bool removalIsSure(const QString& key) const;
  // A late edit removed `key`, whose value was `value`.
  void takeLateRemoval(const QString& key, const QVariant& value);
  // A moment after a write, the files it took out of place are looked at
  // once more: an editor's write into one may land after the swap.
  void lookForLateEditSoon();
  void emitChanged(const QStringList& keys);
  void emitSaved(const Saved& saved);
  void followOutsideEdit();
  void takeFollowedRead(const SettingsFileRead& read, quint64 generation);

  QString m_filePath;
  // A standard lock rather than QReadWriteLock, whose atomics live inside Qt
  // where a thread checker cannot see what it orders.
  mutable std::shared_mutex m_lock;
  QVariantMap m_stored;
  // The file's values as last read or written: a key whose value in memory
  // differs from this one was changed by the app.
  QVariantMap m_onDisk;
  // What stood in the file before each of the app's last writes, newest
  // last: an editor that read one of them may save a copy of it later.
  std::vector<QVariantMap> m_displaced;
  // The file the app's last write put in place.
  SettingsFileIdentity m_lastPlaced;
  QVariantMap m_registered;
  // Counts each new m_onDisk: a read begun before it is stale.
  quint64 m_generation = 0;
  QStringList m_refusalsSaid;
  // The files the last writes replaced, newest last: an editor that opened
  // one of them just before may still write into it.
  std::vector<FormerSettingsFile> m_formers;
  // Keys whose value in memory came from such a late edit, not from the app.
  QSet<QString> m_lateKeys;
  // Keys a late edit added that the file has not shown since: a file
  // without one comes from a writer that read before it was put back, and
  // does not remove it.
  QSet<QString> m_unseenLateKeys;
  // Copies that showed such keys before a writer could have read ours, and
  // what they held: their showing one, unchanged, is no sign that the
  // writers after them saw it.
  struct OvertakenCopy {
    SettingsFileIdentity file;
    QVariantMap values;
  };
  std::vector<OvertakenCopy> m_overtakenCopies;
  // Keys a late edit removed that the file has not lacked since, with the
  // value they had: a file that holds one with that value comes from a
  // writer that read before the removal reached the file, and does not
  // bring it back.
  QHash<QString, QVariant> m_unseenLateRemovals;
  // When each key came into the file (the generation), for the keys that
  // came since the app read it first.
  QHash<QString, quint64> m_arrivedAt;
  // Which outside file each key's value was last taken from, and when that
  // file was written. A late edit can wait a while before it is merged (it
  // is found only at the next write, or a write waiting its turn carries
  // it): by then the app may have taken a newer edit of the same key from
  // the file in place, which the late one must not undo.
  struct TakenFrom {
    SettingsFileIdentity file;
    qint64 modifiedNs = 0;
  };
  QHash<QString, TakenFrom> m_takenFrom;
  // A merge kept such a key: the file needs it written back.
  bool m_writeBack = false;
  QFileSystemWatcher* m_watcher = nullptr;
  // Reads for the watcher run on a pool thread; one at a time.
  std::shared_ptr<Follower> m_follower;
  bool m_following = false;
  bool m_followAgain = false;
  std::atomic<bool> m_lateLookPosted{false};
  std::unique_ptr<ClockTimer> m_lateLook;
  // Late edits taken out of their files while the lock was taken elsewhere,
  // for the write that waits for it.
  std::vector<LateSettingsEdit> m_waitingLate;
  std::atomic<bool> m_writeWaiting{false};
  std::atomic<bool> m_closing{false};
  // The one thread a write that waits for the lock runs on.
  std::unique_ptr<QThreadPool> m_writer;
  std::atomic<quint64> m_writesDone{0};  // each write's end, released for whoever waits on the pool
};

}  // namespace brevio
