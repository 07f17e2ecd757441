#include "speech/parakeet/ParakeetModelStore.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Log.h"
#include "speech/parakeet/ParakeetErrors.h"
#include "platform/core/RunAside.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>

namespace brevio {

BREVIO_LOG_CATEGORY(lcParakeetStore, "Dictation")

namespace ParakeetModelStore {

namespace {

constexpr char kPublishedRevision[] = "541d1f99c6b0c3cd0b11a95167540bb8edefd82b";
constexpr qint64 kPublishedSize = 2509332480;
constexpr char kPublishedSha256[] = "3cbdc85877e668ca7b82d0d56770eb1fac76691f55d6b97545e8d61ca588d10d";

struct LibraryFile {
  const char* path;
  qint64 size;
  Digest::Kind kind;
  const char* hex;
};
// The library layout's files the engine reads, as the hub lists them at
// kPublishedRevision.
constexpr LibraryFile kLibraryFiles[] = {
    {"config.json", 1153, Digest::Kind::gitBlobSHA1, "969c65410a736e4a3922f968b3481b2418aba786"},
    {"processor_config.json", 392, Digest::Kind::gitBlobSHA1, "7acffca89b7dd12e0ebcd085c7181c91cae6575c"},
    {"tokenizer.json", 1159960, Digest::Kind::gitBlobSHA1, "a10a554cf61e38108756650018d5781ae9675c1d"},
    {"model.safetensors", 2508311120, Digest::Kind::sha256,
     "3a2026366188c8c68598edbbff92f8d11590a08e0ae2e6775544e7b07d6a5e11"},
};
constexpr char kLibraryWeights[] = "model.safetensors";


QVector<Pins> layoutsAtLaunch();

struct StoreState {
  QMutex mutex;
  QVector<Pins> layouts = layoutsAtLaunch();
  bool bundleRejected = false;
  bool bundleOverridden = false;
  std::optional<QString> bundleFolder;
};

StoreState& state() {
  static StoreState* instance = new StoreState;
  return *instance;
}

QHash<QString, qint64> pinnedSizes(const PinTable& table) {
  QHash<QString, qint64> sizes;
  for (auto it = table.cbegin(); it != table.cend(); ++it) sizes.insert(it.key(), it.value().size);
  return sizes;
}

bool holdsPinnedSizes(const QString& folder) { return !pinsOf(folder).isEmpty(); }

QString mismatch(const QString& path) {
  return QStringLiteral("the Parakeet model file %1 does not match the pinned release").arg(path);
}

QString cutShort(const QString& path, qint64 size, qint64 pinned) {
  return QStringLiteral("the Parakeet model file %1 was cut short: it holds %2 of its %3 bytes. Install Parakeet again in Settings")
      .arg(path)
      .arg(size)
      .arg(pinned);
}

}  // namespace

Pins builtInPins() {
  const QString file = QString::fromLatin1(kModelName) + QStringLiteral(".nemo");
  return Pins{QString::fromLatin1(kPublishedRevision),
              {{file, Pin{kPublishedSize, Digest{Digest::Kind::sha256, QString::fromLatin1(kPublishedSha256)}}}}};
}

Pins builtInLibraryPins() {
  Pins pinned{QString::fromLatin1(kPublishedRevision), {}};
  for (const LibraryFile& file : kLibraryFiles)
    pinned.files.insert(QString::fromLatin1(file.path), Pin{file.size, Digest{file.kind, QString::fromLatin1(file.hex)}});
  return pinned;
}

std::optional<Pins> parsePins(const QByteArray& text, QString* problem) {
  const auto fail = [problem](const QString& why) -> std::optional<Pins> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  static const QRegularExpression revisionShape(QStringLiteral("^[A-Za-z0-9._-]+$"));
  static const QRegularExpression sha256Shape(QStringLiteral("^[0-9a-f]{64}$"));
  static const QRegularExpression sizeShape(QStringLiteral("^[0-9]{1,18}$"));
  QList<QByteArray> lines = text.split('\n');
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) return fail(QStringLiteral("it is empty"));
  Pins parsed;
  parsed.revision = QString::fromUtf8(lines.first().trimmed());
  if (!revisionShape.match(parsed.revision).hasMatch()) return fail(QStringLiteral("line 1 is not a revision"));
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList fields = QString::fromUtf8(lines[i].trimmed()).split(u' ', Qt::SkipEmptyParts);
    const QString where = QStringLiteral("line %1").arg(i + 1);
    if (fields.size() != 3) return fail(where + QStringLiteral(" is not \"path size sha256\""));
    const QString& path = fields[0];
    const QStringList parts = path.split(u'/');
    if (path.startsWith(u'/') || path.contains(u'\\') || parts.contains(QStringLiteral("..")) ||
        parts.contains(QStringLiteral(".")) || parts.contains(QString()) || path.startsWith(u'.'))
      return fail(where + QStringLiteral(" names a path outside the model folder"));
    if (!sizeShape.match(fields[1]).hasMatch()) return fail(where + QStringLiteral(" has no size in bytes"));
    if (!sha256Shape.match(fields[2]).hasMatch()) return fail(where + QStringLiteral(" has no SHA-256 digest"));
    if (parsed.files.contains(path)) return fail(where + QStringLiteral(" names a file twice"));
    parsed.files.insert(path, Pin{fields[1].toLongLong(), Digest{Digest::Kind::sha256, fields[2]}});
  }
  if (parsed.files.isEmpty()) return fail(QStringLiteral("it names no file"));
  return parsed;
}

namespace {

QVector<Pins> layoutsAtLaunch() {
  const QString path = qEnvironmentVariable(kPinsVariable);
  if (path.isEmpty()) return {builtInPins(), builtInLibraryPins()};
  QFile file(path);
  QString problem;
  std::optional<Pins> parsed;
  if (!file.open(QIODevice::ReadOnly))
    problem = file.errorString();
  else
    parsed = parsePins(file.readAll(), &problem);
  if (parsed) return {*parsed};
  qCCritical(lcParakeetStore).noquote()
      << QStringLiteral("dictation: the Parakeet pins file %1 can't be used (%2); no Parakeet model counts as installed")
             .arg(path, problem);
  return {};
}

}  // namespace

QVector<PinTable> layouts() {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  QVector<PinTable> tables;
  for (const Pins& layout : s.layouts) tables.push_back(layout.files);
  return tables;
}

PinTable pins() {
  const QVector<PinTable> tables = layouts();
  return tables.isEmpty() ? PinTable() : tables.front();
}

PinTable pinsOf(const QString& folder) {
  const auto sizes = fileSizes(folder);
  if (!sizes) return {};
  for (const PinTable& table : layouts())
    if (!table.isEmpty() && *sizes == pinnedSizes(table)) return table;
  return {};
}

PinTable closestLayout(const QString& folder) {
  const auto sizes = fileSizes(folder).value_or(QHash<QString, qint64>());
  PinTable closest;
  qsizetype shared = -1;
  for (const PinTable& table : layouts()) {
    qsizetype names = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) names += sizes.contains(it.key()) ? 1 : 0;
    if (names > shared) {
      shared = names;
      closest = table;
    }
  }
  return closest;
}

QString pinnedRevision() {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  // Every layout is of one revision: the pins file names one, the build pins one.
  return s.layouts.isEmpty() ? QString() : s.layouts.front().revision;
}

void setPinsForTesting(Pins pinned) { setLayoutsForTesting({std::move(pinned)}); }

void setLayoutsForTesting(QVector<Pins> layouts) {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  s.layouts = std::move(layouts);
}

namespace {

QString pinnedArchive(const PinTable& table) {
  QStringList archives;
  for (const QString& path : table.keys())
    if (path.endsWith(QStringLiteral(".nemo"))) archives << path;
  if (archives.isEmpty()) return {};
  std::sort(archives.begin(), archives.end());
  return archives.first();
}

}  // namespace

QString modelFile(const QString& folder) {
  const QString archive = pinnedArchive(pins());
  return archive.isEmpty() ? QString() : QDir(folder).filePath(archive);
}

QString weightsFile(const PinTable& table) {
  const QString archive = pinnedArchive(table);
  if (!archive.isEmpty()) return archive;
  return table.contains(QLatin1String(kLibraryWeights)) ? QString::fromLatin1(kLibraryWeights) : QString();
}

QString weightsSha256(const QString& folder) {
  const PinTable table = pinsOf(folder);
  const QString weights = weightsFile(table);
  if (weights.isEmpty()) return {};
  const Digest& digest = table.value(weights).digest;
  return digest.kind == Digest::Kind::sha256 ? digest.hex : QString();
}

std::optional<QString> appBundleFolder() {
  StoreState& s = state();
  {
    QMutexLocker lock(&s.mutex);
    if (s.bundleOverridden) return s.bundleFolder;
  }
  if (!QCoreApplication::instance()) return std::nullopt;
  return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("../share/brevio/BundledSpeechModel/") + kModelName));
}

void setAppBundleFolderForTesting(std::optional<QString> folder) {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  s.bundleOverridden = true;
  s.bundleFolder = std::move(folder);
}

QString downloadRoot() { return QDir(appDataFolder()).filePath(QStringLiteral("models/parakeet")); }
QString downloadedFolder() { return QDir(downloadRoot()).filePath(QString::fromLatin1(kModelName)); }
QString markerPath() { return QDir(downloadRoot()).filePath(QStringLiteral("tavlin-parakeet-verified")); }

std::optional<QHash<QString, qint64>> fileSizes(const QString& folder) {
  const QFileInfo root(folder);
  if (!root.isDir() || !root.isReadable()) return std::nullopt;
  const QString prefix = QDir(root.absoluteFilePath()).canonicalPath() + u'/';
  QHash<QString, qint64> sizes;
  QDirIterator it(prefix, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isSymLink() || !info.isFile()) continue;
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    if (!path.startsWith(prefix)) continue;
    sizes.insert(path.mid(prefix.size()), info.size());
  }
  return sizes;
}

Digest digest(const QString& file, Digest::Kind kind) { return digestOfFile(file, kind); }

void verify(const QString& folder, const PinTable& table, ArchiveHash archive) {
  // Without pins an empty folder would "hold exactly" them.
  if (table.isEmpty())
    throw ParakeetUnavailable(QStringLiteral("the list of Parakeet model files could not be read (see the log)"));
  const auto sizes = fileSizes(folder);
  if (!sizes || QSet<QString>(sizes->keyBegin(), sizes->keyEnd()) != QSet<QString>(table.keyBegin(), table.keyEnd()))
    throw ParakeetUnavailable(QStringLiteral("the Parakeet model folder does not hold exactly the pinned files"));
  // Sizes first for every file, so a partial download is rejected unread.
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    const qint64 size = sizes->value(it.key(), -1);
    if (size >= 0 && size < it.value().size) throw ParakeetUnavailable(cutShort(it.key(), size, it.value().size));
    if (size != it.value().size) throw ParakeetUnavailable(mismatch(it.key()));
  }
  const QString hashedLater = archive == ArchiveHash::byTheLoad ? weightsFile(table) : QString();
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    if (it.key() == hashedLater && it.value().digest.kind == Digest::Kind::sha256) continue;
    if (digest(QDir(folder).filePath(it.key()), it.value().digest.kind) != it.value().digest)
      throw ParakeetUnavailable(mismatch(it.key()));
  }
}

QCoro::Task<void> verifyAside(QString folder, PinTable table, ArchiveHash archive) {
  // In a struct: a task cannot hold an exception_ptr as its value beside
  // the one it keeps for what its body throws.
  struct Checked {
    std::exception_ptr failure;
  };
  QCoro::Task<Checked> checking = runAside([folder, table, archive]() -> Checked {
    try {
      verify(folder, table, archive);
      return {};
    } catch (...) {
      return {std::current_exception()};
    }
  });
  const Checked checked = co_await checking;
  if (checked.failure) std::rethrow_exception(checked.failure);
}

bool bundleRejected() {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  return s.bundleRejected;
}

void setBundleRejected(bool rejected) {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  s.bundleRejected = rejected;
}

bool appBundleCopyUsable() {
  if (bundleRejected()) return false;
  const auto folder = appBundleFolder();
  return folder && holdsPinnedSizes(*folder);
}

bool downloadFinished() {
  QFile marker(markerPath());
  if (!marker.open(QIODevice::ReadOnly)) return false;
  const QString revision = pinnedRevision();
  return !revision.isEmpty() && marker.readAll() == revision.toUtf8();
}

bool isInstalled() {
  if (appBundleCopyUsable()) return true;
  return downloadFinished() && holdsPinnedSizes(downloadedFolder());
}

QVector<Candidate> candidates() {
  QVector<Candidate> list;
  if (appBundleCopyUsable()) {
    if (const auto folder = appBundleFolder()) list.push_back({*folder, true});
  }
  if (holdsPinnedSizes(downloadedFolder())) list.push_back({downloadedFolder(), false});
  return list;
}

void removeMarker() { QFile::remove(markerPath()); }

void writeMarker() {
  QDir().mkpath(downloadRoot());
  const QByteArray revision = pinnedRevision().toUtf8();
  QSaveFile file(markerPath());
  if (!file.open(QIODevice::WriteOnly) || file.write(revision) != revision.size() || !file.commit())
    throw std::runtime_error(
        QStringLiteral("Couldn't write the Parakeet model marker: %1").arg(file.errorString()).toStdString());
}

void removeDownloadedDuplicate() {
  const QString folder = downloadedFolder();
  if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) return;
  removeMarker();
  const bool removed = QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink() ? QDir(folder).removeRecursively()
                                                                                    : QFile::remove(folder);
  if (removed)
    qCInfo(lcParakeetStore).noquote() << "dictation: parakeet loaded from the app bundle, deleted the downloaded duplicate";
  else
    qCCritical(lcParakeetStore).noquote()
        << QStringLiteral("dictation: could not delete the downloaded parakeet duplicate: %1")
               .arg(QStringLiteral("the folder could not be removed"));
}

}  // namespace ParakeetModelStore

}  // namespace brevio
