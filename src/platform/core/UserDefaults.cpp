#include "platform/core/UserDefaults.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/ReferenceDate.h"
#include "platform/core/SettingsFile.h"
#include "platform/core/ThreadContext.h"
#include "platform/core/UnreadableSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <shared_mutex>
#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcDefaults, "Defaults")

namespace {

// Dates are kept as seconds since the reference date, data as base64; both
// are tagged so they read back with their type.
constexpr char kDateTag[] = "$date";
constexpr char kDataTag[] = "$data";

QJsonObject encodeObject(const QVariantMap& values);

QJsonValue encode(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QByteArray:
      return QJsonObject{{QLatin1String(kDataTag), QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
      return QJsonObject{{QLatin1String(kDateTag), referenceSeconds(value.toDateTime())}};
    case QMetaType::QStringList: return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
      QJsonArray array;
      for (const QVariant& item : value.toList()) array.append(encode(item));
      return array;
    }
    case QMetaType::QVariantMap: return encodeObject(value.toMap());
    default: return value.toString();
  }
}

QVariant decode(const QJsonValue& json) {
  if (json.isBool()) return json.toBool();
  if (json.isDouble()) {
    const double number = json.toDouble();
    if (std::floor(number) == number && std::fabs(number) < 9.0e15) return static_cast<qint64>(number);
    return number;
  }
  if (json.isString()) return json.toString();
  if (json.isArray()) {
    const QJsonArray array = json.toArray();
    bool allStrings = true;
    QVariantList list;
    for (const QJsonValue& item : array) {
      allStrings = allStrings && item.isString();
      list.append(decode(item));
    }
    if (allStrings) {
      QStringList strings;
      for (const QVariant& item : list) strings.append(item.toString());
      return strings;
    }
    return list;
  }
  if (json.isObject()) {
    const QJsonObject object = json.toObject();
    if (object.size() == 1 && object.contains(QLatin1String(kDateTag)))
      return dateFromReferenceSeconds(object.value(QLatin1String(kDateTag)).toDouble());
    if (object.size() == 1 && object.contains(QLatin1String(kDataTag)))
      return QByteArray::fromBase64(object.value(QLatin1String(kDataTag)).toString().toLatin1());
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), decode(it.value()));
    return map;
  }
  return {};
}

std::atomic<UserDefaults*> g_override{nullptr};

QVariantMap decodeObject(const QJsonObject& object) {
  QVariantMap values;
  for (auto it = object.begin(); it != object.end(); ++it) values.insert(it.key(), decode(it.value()));
  return values;
}

QJsonObject encodeObject(const QVariantMap& values) {
  QJsonObject object;
  for (auto it = values.begin(); it != values.end(); ++it) object.insert(it.key(), encode(it.value()));
  return object;
}

// Which file stands at `path` now.
SettingsFileIdentity identityAt(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

bool sameEntry(const QVariantMap& one, const QVariantMap& other, const QString& key) {
  const auto a = one.constFind(key);
  const auto b = other.constFind(key);
  if ((a == one.constEnd()) != (b == other.constEnd())) return false;
  return a == one.constEnd() || *a == *b;
}

QStringList changedKeys(const QVariantMap& one, const QVariantMap& other) {
  QStringList keys = one.keys() + other.keys();
  keys.removeDuplicates();
  QStringList changed;
  for (const QString& key : keys)
    if (!sameEntry(one, other, key)) changed.append(key);
  return changed;
}

// A stored value of another type than asked for reads as absent: a number
// is no folder path. Said once per file and key, however often it is read.
void reportMistyped(const QString& file, const QString& key, const QVariant& value, const char* expected) {
  if (!value.isValid()) return;
  static QMutex mutex;
  static QSet<QString> reported;
  {
    QMutexLocker lock(&mutex);
    const QString id = file + u'\n' + key;
    if (reported.contains(id)) return;
    reported.insert(id);
  }
  qCWarning(lcDefaults).noquote() << "settings: the value of" << key << "is not" << expected << "but"
                                  << QString::fromLatin1(value.typeName()) << "- ignored";
}

std::function<void()>& outsideEditReadHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void UserDefaults::setOutsideEditReadHookForTesting(std::function<void()> hook) {
  outsideEditReadHook() = std::move(hook);
}

UserDefaults& UserDefaults::standard() {
  if (UserDefaults* overridden = g_override.load()) return *overridden;
  static UserDefaults* defaults = new UserDefaults(appConfigFolder() + QStringLiteral("/defaults.json"));
  return *defaults;
}

void UserDefaults::overrideStandard(UserDefaults* defaults) { g_override.store(defaults); }

// Hands a watcher's read back to its UserDefaults, if that still exists
// when the read is done.
class UserDefaults::Follower {
 public:
  explicit Follower(UserDefaults* owner) : m_owner(owner) {}
  void forget() {
    QMutexLocker lock(&m_mutex);
    m_owner = nullptr;
  }
  void deliver(SettingsFileRead read, quint64 generation) {
    QMutexLocker lock(&m_mutex);
    // Queued to the owner's thread: dropped by Qt if the owner goes first.
    if (m_owner)
      postTo(m_owner,
             [owner = m_owner, read = std::move(read), generation] { owner->takeFollowedRead(read, generation); });
  }

 private:
  QMutex m_mutex;
  UserDefaults* m_owner;
};

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent),
      m_filePath(std::move(filePath)),
      m_follower(std::make_shared<Follower>(this)),
      m_writer(std::make_unique<QThreadPool>()) {
  m_writer->setMaxThreadCount(1);
  load();
  if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
    watchForOutsideEdits();
}

UserDefaults::~UserDefaults() {
  // A write waiting for another copy's lock is given up; one that has it ends.
  m_closing = true;
  m_writer->waitForDone();
  // Qt's pool waits under its own lock: this acquire orders the writes'
  // work before what follows, for a thread checker as well.
  m_writesDone.load(std::memory_order_acquire);
  m_follower->forget();
}

bool UserDefaults::waitForWrites(int milliseconds) {
  const bool done = m_writer->waitForDone(milliseconds);
  m_writesDone.load(std::memory_order_acquire);
  return done;
}

void UserDefaults::watchForOutsideEdits() {
  if (m_watcher || m_filePath.isEmpty()) return;
  m_watcher = new QFileSystemWatcher(this);
  // The folder too: an atomic write replaces the file, and the watch on the
  // old one ends with it.
  const QString folder = QFileInfo(m_filePath).absolutePath();
  makeOwnerOnlyFolder(folder);
  m_watcher->addPath(folder);
  // Watching opens nothing (a FIFO in the file's place is safe to watch).
  if (QFileInfo::exists(m_filePath)) m_watcher->addPath(m_filePath);
  const auto follow = [this] {
    if (QFileInfo::exists(m_filePath) && !m_watcher->files().contains(m_filePath)) m_watcher->addPath(m_filePath);
    followOutsideEdit();
  };
  connect(m_watcher, &QFileSystemWatcher::fileChanged, this, follow);
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, follow);
}

void UserDefaults::followOutsideEdit() {
  // Whatever the file has become, it is read on a pool thread: the
  // interface never waits on it.
  if (m_following) {
    m_followAgain = true;
    return;
  }
  m_following = true;
  quint64 generation = 0;
  {
    const std::shared_lock lock(m_lock);
    generation = m_generation;
  }
  QThreadPool::globalInstance()->start(handedOver([follower = m_follower, path = m_filePath, generation] {
    follower->deliver(readSettledSettingsFile(path), generation);
  }));
}

void UserDefaults::takeFollowedRead(const SettingsFileRead& read, quint64 generation) {
  m_following = false;
  if (const QString why = whyNotWritable(read); !why.isEmpty())
    qCInfo(lcDefaults).noquote() << "settings: after an outside change the file cannot hold settings:" << why;
  QStringList taken;
  Saved saved;
  {
    const std::unique_lock lock(m_lock);
    // A write since has merged the file already; what it wrote is newer.
    if (read.kind == SettingsFileRead::Kind::settings && generation == m_generation)
      taken = mergeValues(decodeObject(read.object), read.identity(), read.modifiedNs);
    // A hand edit that does not parse is kept aside now, not at the app's next write.
    saved = read.kind == SettingsFileRead::Kind::malformed || std::exchange(m_writeBack, false) ? write({}, &read)
                                                                                               : saveLateEdit();
  }
  emitChanged(taken);
  emitSaved(saved);
  if (m_followAgain) {
    m_followAgain = false;
    followOutsideEdit();
  }
}

void UserDefaults::takeOutsideEdits() {
  if (m_filePath.isEmpty()) return;
  // A write that comes between the read and the merge (another thread's, or
  // one that waited for the lock) read the file again and merged it: what
  // was read here may be the very copy that write replaced, and taken as an
  // edit it would undo what the write took in and the app's own change. The
  // file is then read again; past a few such writes in a row, their own
  // merges have taken in whatever this read could.
  constexpr int kReads = 8;
  QStringList taken;
  Saved saved;
  for (int attempt = 0; attempt < kReads; ++attempt) {
    quint64 generation = 0;
    {
      const std::shared_lock lock(m_lock);
      generation = m_generation;
    }
    // Read outside the lock: a file caught half-written is given a moment to settle.
    const SettingsFileRead read = readSettledSettingsFile(m_filePath);
    if (outsideEditReadHook()) outsideEditReadHook()();
    const std::unique_lock lock(m_lock);
    if (generation != m_generation) continue;
    if (read.kind == SettingsFileRead::Kind::settings)
      taken = mergeValues(decodeObject(read.object), read.identity(), read.modifiedNs);
    saved = read.kind == SettingsFileRead::Kind::malformed || std::exchange(m_writeBack, false) ? write({}, &read)
                                                                                               : saveLateEdit();
    break;
  }
  emitChanged(taken);
  emitSaved(saved);
}

void UserDefaults::emitChanged(const QStringList& keys) {
  for (const QString& key : keys) Q_EMIT changed(key);
}

void UserDefaults::emitSaved(const Saved& saved) {
  if (saved.replaced) lookForLateEditSoon();
  emitChanged(saved.taken);
  if (!saved.keptAside.isEmpty()) Q_EMIT unreadableEditKeptAside(saved.keptAside);
  if (!saved.refused.isEmpty()) Q_EMIT savingRefused(saved.refused);
}

const QVariantMap& UserDefaults::baseOf(const QVariantMap& file) const {
  // An editor that read the file before one of the app's writes saves a copy
  // of what that write put out of place; the copy its edit was made on is
  // the one it differs least from. On a tie the file as last read or
  // written: an edit of the newest file is the likelier.
  const QVariantMap* base = &m_onDisk;
  qsizetype fewest = changedKeys(file, m_onDisk).size();
  for (auto it = m_displaced.rbegin(); it != m_displaced.rend() && fewest > 0; ++it) {
    const qsizetype differing = changedKeys(file, *it).size();
    if (differing < fewest) {
      fewest = differing;
      base = &*it;
    }
  }
  return *base;
}

QStringList UserDefaults::mergeValues(const QVariantMap& file, SettingsFileIdentity from, qint64 modifiedNs) {
  QStringList taken;
  // Written into the very file the app put in place last, the file is an
  // editor's save in place, and that editor may have read the file before
  // some of the app's writes since. A copy renamed in is taken as an edit
  // of the file as last read or written.
  const bool savedInPlace = from != SettingsFileIdentity{} && from == m_lastPlaced;
  const QVariantMap base = savedInPlace ? baseOf(file) : m_onDisk;
  QStringList keys = file.keys() + base.keys();
  keys.removeDuplicates();
  // Another writer's file that holds such a key was built on one that had it.
  const bool overtaken = std::any_of(m_overtakenCopies.begin(), m_overtakenCopies.end(),
                                     [&](const OvertakenCopy& copy) { return copy.file == from && copy.values == file; });
  const bool showsUnseenKeys = file != m_onDisk && !overtaken;
  for (const QString& key : keys) {
    if (showsUnseenKeys && file.contains(key)) m_unseenLateKeys.remove(key);
    if (showsUnseenKeys && !file.contains(key)) m_unseenLateRemovals.remove(key);
    // Not edited by whoever wrote the file: what the app holds stands.
    if (sameEntry(file, base, key)) continue;
    if (builtBeforeLateEdit(file, key)) {
      m_writeBack = true;
      continue;
    }
    // Edited in the file since the copy it was made on. The app's own change
    // since it last looked, not yet in any file, is the later and wins; a
    // change it wrote before the edit was saved does not.
    if (!sameEntry(m_stored, m_onDisk, key) && !m_lateKeys.contains(key)) continue;
    m_lateKeys.remove(key);
    if (file.contains(key))
      m_stored.insert(key, file.value(key));
    else
      m_stored.remove(key);
    m_takenFrom.insert(key, {from, modifiedNs});
    taken.append(key);
  }
  // A file made on an older copy lacks what the app wrote since.
  if (base != m_onDisk && !changedKeys(file, m_stored).isEmpty()) m_writeBack = true;
  ++m_generation;
  setOnDisk(file);
  return taken;
}

void UserDefaults::setOnDisk(const QVariantMap& values) {
  // Keys that stood longer than this many new files are as old as any.
  constexpr quint64 kWriterLag = 16;
  for (auto it = m_arrivedAt.begin(); it != m_arrivedAt.end();)
    it = !values.contains(it.key()) || m_generation - it.value() >= kWriterLag ? m_arrivedAt.erase(it) : std::next(it);
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!m_onDisk.contains(it.key())) m_arrivedAt.insert(it.key(), m_generation);
  m_onDisk = values;
}

void UserDefaults::keepDisplaced(const QVariantMap& values) {
  // As many as a slow editor may be behind: see setOnDisk.
  constexpr size_t kKept = 16;
  if (!m_displaced.empty() && m_displaced.back() == values) return;
  m_displaced.push_back(values);
  if (m_displaced.size() > kKept) m_displaced.erase(m_displaced.begin());
}

bool UserDefaults::builtBeforeLateEdit(const QVariantMap& file, const QString& key) const {
  if (m_unseenLateKeys.contains(key) && !file.contains(key)) return true;
  const auto removed = m_unseenLateRemovals.constFind(key);
  return removed != m_unseenLateRemovals.constEnd() && file.contains(key) && file.value(key) == *removed;
}

bool UserDefaults::removalIsSure(const QString& key) const {
  return m_onDisk.contains(key) && !m_arrivedAt.contains(key) && !m_unseenLateKeys.contains(key);
}

void UserDefaults::takeLateRemoval(const QString& key, const QVariant& value) {
  m_unseenLateKeys.remove(key);
  m_unseenLateRemovals.insert(key, value);
}

void UserDefaults::lookForLateEditSoon() {
  // Longer than any editor takes between opening the file and writing it.
  constexpr Milliseconds kLateEditWait{500};
  if (m_lateLookPosted.exchange(true)) return;
  postTo(this, [this] {
    m_lateLookPosted = false;
    m_lateLook = Clock::shared().schedule(kLateEditWait, [this] {
      Saved saved;
      {
        const std::unique_lock lock(m_lock);
        saved = std::exchange(m_writeBack, false) ? write() : saveLateEdit();
        // An editor that opened the file just before the swap wrote
        // into the copy taken out of place: unreadable, it would be
        // lost with that copy, where in place it is kept aside.
        if (const QString aside = keepUnreadableLateEditsAside(); !aside.isEmpty()) saved.keptAside = aside;
      }
      saved.replaced = false;  // one more look after a look is not needed
      emitSaved(saved);
    });
  });
}

std::vector<LateSettingsEdit> UserDefaults::takeLateEdits() {
  std::vector<LateSettingsEdit> edits;
  for (FormerSettingsFile& former : m_formers)
    if (std::optional<LateSettingsEdit> late = former.takeLateEdit()) edits.push_back(std::move(*late));
  return edits;
}

QString UserDefaults::keepUnreadableLateEditsAside() {
  QString last;
  for (FormerSettingsFile& former : m_formers) {
    const std::optional<QByteArray> unreadable = former.takeUnreadableEdit();
    if (!unreadable) continue;
    const std::optional<QString> aside = keepCopyAside(m_filePath, *unreadable);
    if (!aside) {
      qCCritical(lcDefaults).noquote() << "settings: an edit written into the file just as Tavlin replaced it could "
                                          "not be read nor kept aside:"
                                       << m_filePath;
      continue;
    }
    qCCritical(lcDefaults).noquote() << "settings file could not be read after it was edited; it was kept as" << *aside
                                     << "and Tavlin saved the settings it had";
    last = *aside;
  }
  return last;
}

QStringList UserDefaults::applyLateEdits(const std::vector<LateSettingsEdit>& edits, const QStringList& changedInFile) {
  QStringList taken;
  for (const LateSettingsEdit& late : edits) {
    qCInfo(lcDefaults) << "settings: took in an edit written into the file just as Tavlin replaced it";
    const QVariantMap before = decodeObject(late.before);
    const QVariantMap after = decodeObject(late.after);
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
      if (sameEntry(before, after, key)) continue;
      // Written in by a writer that read a file of ours from before the
      // late edit reached it.
      if (builtBeforeLateEdit(after, key)) continue;
      // A late edit may be built on a file from a moment before the one it
      // was found in: a copy renamed in on an older read, an edit of a file
      // found half-written, or one written in place by an editor that read
      // the file before the app's copy went in and opened the path after.
      // A key it lacks may never have reached its writer, unless it stood in
      // every file that writer could have read.
      if (!after.contains(key) && !removalIsSure(key)) continue;
      // The file in place changed it too, after the late edit was written:
      // now, or in an edit the app took in since from another file written
      // no earlier than this one (on a tie the one in place is the later:
      // an editor that held this file writes into it before it opens that).
      if (changedInFile.contains(key)) continue;
      if (const auto newer = m_takenFrom.constFind(key);
          newer != m_takenFrom.constEnd() && newer->file != late.file && newer->modifiedNs >= late.modifiedNs)
        continue;
      // The app's own change since wins, as in any merge.
      if (!sameEntry(m_stored, m_onDisk, key) && !m_lateKeys.contains(key)) continue;
      if (after.contains(key)) {
        m_stored.insert(key, after.value(key));
        m_unseenLateRemovals.remove(key);
        if (!before.contains(key)) m_unseenLateKeys.insert(key);
      } else {
        m_stored.remove(key);
        takeLateRemoval(key, before.value(key));
      }
      m_lateKeys.insert(key);
      if (!taken.contains(key)) taken.append(key);
    }
  }
  return taken;
}

void UserDefaults::keepFormer(FormerSettingsFile former) {
  // Enough for a burst of writes, of files nobody is writing.
  constexpr std::size_t kFormersKept = 16;
  // An editor held up between emptying a file and writing it (a busy
  // machine) may write it after any number of the app's writes; one that
  // never writes it is let go only past this many.
  constexpr std::size_t kFormersAtMost = 64;
  if (!former.isOpen()) return;
  if (m_formers.size() >= kFormersKept) {
    const auto idle = std::find_if(m_formers.begin(), m_formers.end(),
                                   [](const FormerSettingsFile& kept) { return !kept.awaitsAnEdit(); });
    if (idle != m_formers.end())
      m_formers.erase(idle);
    else if (m_formers.size() >= kFormersAtMost)
      m_formers.erase(m_formers.begin());
  }
  m_formers.push_back(std::move(former));
}

void UserDefaults::rememberOvertakenCopy(SettingsFileIdentity file, const QJsonObject& values) {
  constexpr std::size_t kCopiesKept = 16;
  if (m_overtakenCopies.size() >= kCopiesKept) m_overtakenCopies.erase(m_overtakenCopies.begin());
  m_overtakenCopies.push_back({file, decodeObject(values)});
}

void UserDefaults::keepPutBack(const LateSettingsEdit& edit) {
  // Its showing these keys, unchanged, is no sign its readers saw them.
  rememberOvertakenCopy(edit.file, edit.after);
  const QVariantMap before = decodeObject(edit.before);
  const QVariantMap after = decodeObject(edit.after);
  QStringList keys = before.keys() + after.keys();
  keys.removeDuplicates();
  for (const QString& key : keys) {
    // A copy built on ours holds what ours held: those keys are no edit of
    // its writer's, only what the copy that stood in front lacked of ours.
    if (sameEntry(before, after, key) || sameEntry(after, m_stored, key)) continue;
    if (after.contains(key) && !before.contains(key)) {
      m_unseenLateKeys.insert(key);
      m_unseenLateRemovals.remove(key);
    } else if (!after.contains(key) && removalIsSure(key)) {
      takeLateRemoval(key, before.value(key));
    }
  }
}

void UserDefaults::keepOvertaken(const LateSettingsEdit& edit, SettingsFileIdentity copy) {
  rememberOvertakenCopy(copy, edit.after);
  for (auto it = edit.after.begin(); it != edit.after.end(); ++it)
    if (!edit.before.contains(it.key())) m_unseenLateKeys.insert(it.key());
  // What it removed, a writer that read ours in that moment puts back.
  const QVariantMap before = decodeObject(edit.before);
  for (auto it = before.begin(); it != before.end(); ++it)
    if (!edit.after.contains(it.key()) && removalIsSure(it.key())) takeLateRemoval(it.key(), it.value());
}

UserDefaults::Saved UserDefaults::saveLateEdit() {
  std::vector<LateSettingsEdit> late = takeLateEdits();
  if (late.empty()) return {};
  return write(std::move(late));
}

void UserDefaults::registerDefaults(const QVariantMap& values) {
  const std::unique_lock lock(m_lock);
  for (auto it = values.begin(); it != values.end(); ++it) m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::value(const QString& key) const {
  const std::shared_lock lock(m_lock);
  if (auto it = m_stored.constFind(key); it != m_stored.constEnd()) return *it;
  return m_registered.value(key);
}

bool UserDefaults::contains(const QString& key) const {
  const std::shared_lock lock(m_lock);
  return m_stored.contains(key) || m_registered.contains(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const {
  const std::shared_lock lock(m_lock);
  return m_stored.contains(key);
}

bool UserDefaults::boolean(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::QString) {
    const QString text = v.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
  }
  return v.isValid() && v.toBool();
}

qint64 UserDefaults::integer(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::Double) return static_cast<qint64>(v.toDouble());
  return v.isValid() ? v.toLongLong() : 0;
}

double UserDefaults::real(const QString& key) const {
  const QVariant v = value(key);
  return v.isValid() ? v.toDouble() : 0.0;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::QString) return v.toString();
  reportMistyped(m_filePath, key, v, "text");
  return std::nullopt;
}

QStringList UserDefaults::stringList(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  if (v.typeId() == QMetaType::QVariantList) {
    QStringList strings;
    for (const QVariant& item : v.toList()) {
      if (item.typeId() != QMetaType::QString) {
        reportMistyped(m_filePath, key, v, "a list of texts");
        return {};
      }
      strings.append(item.toString());
    }
    return strings;
  }
  reportMistyped(m_filePath, key, v, "a list of texts");
  return {};
}

QByteArray UserDefaults::data(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
  reportMistyped(m_filePath, key, v, "data");
  return {};
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
  reportMistyped(m_filePath, key, v, "a date");
  return std::nullopt;
}

QVariantMap UserDefaults::dictionary(const QString& key) const {
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
  reportMistyped(m_filePath, key, v, "a dictionary");
  return {};
}

void UserDefaults::set(const QString& key, const QVariant& newValue) {
  if (!newValue.isValid()) {
    remove(key);
    return;
  }
  // Round-trip through the file encoding so readers see exactly what a later
  // process will read back.
  const QVariant normalized = decode(encode(newValue));
  Saved saved;
  {
    const std::unique_lock lock(m_lock);
    if (m_stored.value(key) == normalized && m_stored.contains(key)) return;
    m_stored.insert(key, normalized);
    m_lateKeys.remove(key);
    saved = write();
  }
  emitSaved(saved);
  Q_EMIT changed(key);
}

void UserDefaults::remove(const QString& key) {
  Saved saved;
  {
    const std::unique_lock lock(m_lock);
    if (m_stored.remove(key) == 0) return;
    m_lateKeys.remove(key);
    saved = write();
  }
  emitSaved(saved);
  Q_EMIT changed(key);
}

void UserDefaults::load() {
  if (m_filePath.isEmpty()) return;
  std::optional<QString> aside;
  {
    // Reading needs no lock: every writer swaps a whole file in.
    const SettingsFileRead read = readSettledSettingsFile(m_filePath);
    using Kind = SettingsFileRead::Kind;
    if (read.kind == Kind::settings) {
      const std::unique_lock lock(m_lock);
      m_stored = decodeObject(read.object);
      m_onDisk = m_stored;
      return;
    }
    if (read.kind == Kind::missing || read.kind == Kind::empty) return;
    if (const QString why = whyNotWritable(read); !why.isEmpty()) {
      // Writes are refused too (see save), so nothing is lost there.
      qCCritical(lcDefaults).noquote() << "settings file was not read because" << why
                                       << "- Tavlin starts with default settings and does not write over it";
      return;
    }
    // Saving over it would lose every setting for want of one comma.
    aside = keepAside(m_filePath, read.bytes);
  }
  if (!aside) {
    qCCritical(lcDefaults).noquote() << "settings file could not be read nor kept aside; changes last only until "
                                        "Tavlin quits:"
                                     << m_filePath;
    m_filePath.clear();
    return;
  }
  qCCritical(lcDefaults).noquote() << "settings file could not be read; it was kept as" << *aside
                                   << "and Tavlin starts with default settings";
  const std::unique_lock lock(m_lock);
  m_stored.insert(QString::fromLatin1(kUnreadableSettingsFileKey), *aside);
  write();
}

UserDefaults::Saved UserDefaults::write(std::vector<LateSettingsEdit> late, const SettingsFileRead* settled) {
  if (m_filePath.isEmpty()) return {};
  makeOwnerOnlyFolder(QFileInfo(m_filePath).absolutePath());
  // Another running copy writing the same file holds the lock; this write
  // then waits its turn on the writer's thread.
  SettingsFileLock fileLock(m_filePath);
  if (fileLock.held()) return save(std::move(late), settled);
  if (!fileLock.busy()) {
    qCWarning(lcDefaults).noquote() << "settings could not be saved, changes last only until Tavlin quits, because"
                                    << fileLock.error();
    return {};
  }
  for (LateSettingsEdit& edit : late) m_waitingLate.push_back(std::move(edit));
  writeWhenLockIsFree(QStringLiteral("another copy of Tavlin is writing the settings file"));
  return {};
}

void UserDefaults::writeWhenLockIsFree(const QString& why) {
  if (m_writeWaiting.exchange(true)) return;
  qCInfo(lcDefaults).noquote() << "settings:" << why + QStringLiteral("; this write waits its turn");
  m_writer->start(handedOver([this] {
    SettingsFileLock fileLock(m_filePath);
    const bool held = fileLock.waitForTurn([this] { return m_closing.load(); });
    // Given its moment to settle here, where nothing waits on it and the
    // interface's lock is not held.
    const SettingsFileRead settledRead = held ? readSettledSettingsFile(m_filePath) : SettingsFileRead{};
    Saved saved;
    {
      const std::unique_lock lock(m_lock);
      // A change from now on asks for a write of its own.
      m_writeWaiting = false;
      if (held) {
        saved = save({}, &settledRead);
      } else {
        qCWarning(lcDefaults).noquote() << "settings could not be saved, changes last only until Tavlin quits, because"
                                        << (fileLock.busy() ? QStringLiteral("another copy of Tavlin held the settings "
                                                                             "file's lock until this one ended")
                                                            : fileLock.error());
      }
    }
    postTo(this, [this, saved] { emitSaved(saved); });
    m_writesDone.fetch_add(1, std::memory_order_release);
  }));
}

namespace {

// An editor writing in place empties the file first: what is not whole yet
// may be on its way.
bool mayBeHalfWritten(const SettingsFileRead& read) {
  return read.kind == SettingsFileRead::Kind::empty || read.kind == SettingsFileRead::Kind::malformed;
}

bool sameFileAndBytes(const SettingsFileRead& one, const SettingsFileRead& other) {
  return one.kind == other.kind && one.identity() == other.identity() && one.bytes == other.bytes;
}

}  // namespace

UserDefaults::Saved UserDefaults::save(std::vector<LateSettingsEdit> late, const SettingsFileRead* settled) {
  Saved saved;
  const auto addTaken = [&saved](const QStringList& keys) {
    for (const QString& key : keys)
      if (!saved.taken.contains(key)) saved.taken.append(key);
  };
  for (LateSettingsEdit& edit : m_waitingLate) late.push_back(std::move(edit));
  m_waitingLate.clear();
  // Each round reads the file, merges what was edited in it meanwhile and
  // swaps the result in only if the file is still the one read; an editor
  // that wrote in between makes another round.
  constexpr int kRounds = 50;
  // The first rounds give way to an edit that lands as they swap their copy
  // in; later ones swap theirs in regardless and merge the edit after, so
  // that an editor that never stops cannot keep the app's write out.
  constexpr int kRoundsThatYield = 8;
  bool placed = false;  // a round's copy went in
  for (int round = 0; round < kRounds; ++round) {
    for (LateSettingsEdit& edit : takeLateEdits()) late.push_back(std::move(edit));
    const SettingsFileRead read = readSettingsFile(m_filePath);
    if (mayBeHalfWritten(read) && !(settled && sameFileAndBytes(read, *settled))) {
      // Settling takes a few looks a moment apart: never here, under the
      // lock every reader of a setting takes, but on the writer's thread.
      for (LateSettingsEdit& edit : late) m_waitingLate.push_back(std::move(edit));
      writeWhenLockIsFree(QStringLiteral("the settings file is being written by another program"));
      return saved;
    }
    if (const QString why = whyNotWritable(read); !why.isEmpty()) {
      // The value stays in memory for this run; the log says it will not be
      // there after a restart.
      qCWarning(lcDefaults).noquote() << "settings could not be saved, changes last only until Tavlin quits:" << why;
      if (!m_refusalsSaid.contains(why)) {
        m_refusalsSaid.append(why);
        saved.refused = why;
      }
      return saved;
    }
    if (read.kind == SettingsFileRead::Kind::malformed) {
      // Written over, the edit would be gone: it is kept, and the app goes
      // on from the values it knew.
      const std::optional<QString> aside = keepAside(m_filePath, read.bytes);
      if (!aside) {
        qCCritical(lcDefaults).noquote() << "settings file could not be read nor kept aside, so it is not written "
                                            "over; changes last only until Tavlin quits:"
                                         << m_filePath;
        return saved;
      }
      qCCritical(lcDefaults).noquote() << "settings file could not be read after it was edited; it was kept as"
                                       << *aside << "and Tavlin saved the settings it had";
      saved.keptAside = *aside;
      continue;
    }
    const QVariantMap file = decodeObject(read.object);
    const QStringList changedInFile =
        read.kind == SettingsFileRead::Kind::settings ? changedKeys(file, m_onDisk) : QStringList();
    if (read.kind == SettingsFileRead::Kind::settings) addTaken(mergeValues(file, read.identity(), read.modifiedNs));
    addTaken(applyLateEdits(late, changedInFile));
    late.clear();
    FormerSettingsFile former;
    const SettingsFileReplace written =
        replaceSettingsFile(read, QJsonDocument(encodeObject(m_stored)).toJson(QJsonDocument::Indented), &former,
                            round < kRoundsThatYield);
    switch (written.outcome) {
      case SettingsFileReplace::Outcome::replaced: {
        placed = true;
        if (written.putBack) keepPutBack(*written.putBack);
        // Read while an editor was writing it in place: what that editor
        // then writes into it is an edit of the last whole file known.
        if (read.kind != SettingsFileRead::Kind::settings)
          former.standInForHalfWritten(QJsonDocument(encodeObject(m_onDisk)).toJson());
        m_writeBack = false;
        m_lateKeys.clear();
        if (read.kind == SettingsFileRead::Kind::settings) keepDisplaced(m_onDisk);
        m_lastPlaced = identityAt(read.target);
        ++m_generation;
        setOnDisk(m_stored);
        keepFormer(std::move(former));
        // An edit the swap took out of place goes in with another round.
        late = takeLateEdits();
        if (!late.empty()) continue;
        saved.replaced = true;
        return saved;
      }
      case SettingsFileReplace::Outcome::moved:
        // An edit that had just landed was put back in place; the copy that
        // stood in for a moment is watched for one written into it. The
        // edit is merged as a late one too: a writer that read our copy in
        // that moment puts a file without it in place next.
        keepFormer(std::move(former));
        if (written.renamedIn) {
          keepOvertaken(*written.renamedIn, written.renamedInFile);
          late.push_back(std::move(*written.renamedIn));
        }
        continue;
      case SettingsFileReplace::Outcome::failed:
        qCWarning(lcDefaults).noquote() << "settings could not be saved, changes last only until Tavlin quits:"
                                        << written.error;
        return saved;
    }
  }
  // An edit the last round took out of place is in memory still, and
  // written back at the next look at the file.
  if (!late.empty()) {
    addTaken(applyLateEdits(late, {}));
    m_writeBack = true;
  }
  if (placed) {
    qCInfo(lcDefaults).noquote() << "settings: another program kept rewriting" << m_filePath
                                 << "as Tavlin saved; its last edit is written back at the next look";
    saved.replaced = true;
    return saved;
  }
  qCWarning(lcDefaults).noquote() << "settings could not be saved, changes last only until Tavlin quits: another "
                                     "program kept rewriting"
                                  << m_filePath;
  return saved;
}

}  // namespace brevio
