#include "speech/parakeet/ParakeetModelStore.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Log.h"
#include "speech/parakeet/ParakeetErrors.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

namespace brevio {

BREVIO_LOG_CATEGORY(lcParakeetStore, "Dictation")

namespace ParakeetModelStore {

namespace {

constexpr qint64 kReadChunk = 4194304;

struct StoreState {
  QMutex mutex;
  PinTable pins;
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

bool holdsPinnedSizes(const QString& folder) {
  const PinTable table = pins();
  if (table.isEmpty()) return false;
  const auto sizes = fileSizes(folder);
  return sizes && *sizes == pinnedSizes(table);
}

QString mismatch(const QString& path) {
  return QStringLiteral("the Parakeet model file %1 does not match the pinned release").arg(path);
}

}  // namespace

QVector<std::pair<QString, Digest::Kind>> pinnedFiles() {
  using K = Digest::Kind;
  QVector<std::pair<QString, K>> files;
  const auto compiled = [&files](const QString& network, bool metadata) {
    files.push_back({network + QStringLiteral(".mlmodelc/analytics/coremldata.bin"), K::sha256});
    files.push_back({network + QStringLiteral(".mlmodelc/coremldata.bin"), K::sha256});
    if (metadata) files.push_back({network + QStringLiteral(".mlmodelc/metadata.json"), K::gitBlobSHA1});
    files.push_back({network + QStringLiteral(".mlmodelc/model.mil"), K::gitBlobSHA1});
    files.push_back({network + QStringLiteral(".mlmodelc/weights/weight.bin"), K::sha256});
  };
  compiled(QStringLiteral("Decoder"), true);
  compiled(QStringLiteral("Encoder_v2"), false);
  compiled(QStringLiteral("JointDecisionv3"), true);
  compiled(QStringLiteral("Preprocessor"), true);
  files.push_back({QStringLiteral("config.json"), K::gitBlobSHA1});
  files.push_back({QStringLiteral("parakeet_v3_vocab.json"), K::gitBlobSHA1});
  files.push_back({QStringLiteral("parakeet_vocab.json"), K::gitBlobSHA1});
  return files;
}

PinTable pins() {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  return s.pins;
}

void setPins(PinTable table) {
  StoreState& s = state();
  QMutexLocker lock(&s.mutex);
  s.pins = std::move(table);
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

Digest digest(const QString& file, Digest::Kind kind) {
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Couldn't read %1: %2").arg(file, input.errorString()).toStdString());
  QCryptographicHash hash(kind == Digest::Kind::sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
  if (kind == Digest::Kind::gitBlobSHA1) {
    hash.addData(QByteArray("blob ") + QByteArray::number(input.size()));
    hash.addData(QByteArray(1, '\0'));
  }
  while (true) {
    const QByteArray chunk = input.read(kReadChunk);
    if (chunk.isEmpty()) {
      if (input.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Couldn't read %1: %2").arg(file, input.errorString()).toStdString());
      break;
    }
    hash.addData(chunk);
  }
  return Digest{kind, QString::fromLatin1(hash.result().toHex())};
}

void verify(const QString& folder, const PinTable& table) {
  const auto sizes = fileSizes(folder);
  if (!sizes || QSet<QString>(sizes->keyBegin(), sizes->keyEnd()) != QSet<QString>(table.keyBegin(), table.keyEnd()))
    throw ParakeetUnavailable(QStringLiteral("the Parakeet model folder does not hold exactly the pinned files"));
  // Sizes first for every file, so a partial download is rejected unread.
  for (auto it = table.cbegin(); it != table.cend(); ++it)
    if (sizes->value(it.key(), -1) != it.value().size) throw ParakeetUnavailable(mismatch(it.key()));
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    if (digest(QDir(folder).filePath(it.key()), it.value().digest.kind) != it.value().digest)
      throw ParakeetUnavailable(mismatch(it.key()));
  }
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

bool isInstalled() {
  if (appBundleCopyUsable()) return true;
  QFile marker(markerPath());
  if (!marker.open(QIODevice::ReadOnly)) return false;
  if (marker.readAll() != QByteArray(kPinnedRevision)) return false;
  return holdsPinnedSizes(downloadedFolder());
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
  QSaveFile file(markerPath());
  if (!file.open(QIODevice::WriteOnly) || file.write(kPinnedRevision) != qint64(sizeof(kPinnedRevision) - 1) ||
      !file.commit())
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
