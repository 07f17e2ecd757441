// The static side of MeetingRecovery: the session folders in the recovery
// folder, their markers, and the scan run at launch.

#include "recording/MeetingRecovery.h"

#include "recording/CafFile.h"
#include "recording/CafTrack.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brevio {

BREVIO_LOG_CATEGORY(lcRecovery, "Recovery")

namespace {

const QString kMix = QStringLiteral("mix.caf");
const QString kMic = QStringLiteral("mic.caf");
const QString kSys = QStringLiteral("sys.caf");
const QString kMeta = QStringLiteral("meta.json");
const QString kAttempts = QStringLiteral("attempts");
const QString kFailed = QStringLiteral("failed");
const QString kNoted = QStringLiteral("noted");
const QString kStagingPrefix = QStringLiteral(".staging-");

constexpr int64_t kTwoDaysMs = 172'800'000;
constexpr int64_t kFourteenDaysMs = 1'209'600'000;
constexpr int kPublishCandidates = 1000;

QString entry(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// A whole decimal number with an optional sign that fits 64 bits; anything
// else (blanks, letters, an empty text) does not parse.
std::optional<int64_t> parseWholeNumber(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  bool negative = false;
  if (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) {
    negative = text.front() == QLatin1Char('-');
    text = text.mid(1);
    if (text.isEmpty()) return std::nullopt;
  }
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const auto digit = uint64_t(c.unicode() - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
  return int64_t(value);
}

std::optional<int64_t> sessionNumber(const QString& name) {
  const auto number = parseWholeNumber(name);
  if (!number || *number <= 0) return std::nullopt;
  return number;
}

// The recovery folder is tightened to owner-only once per process (and per
// folder, since tests move the data folder between cases).
void restrictRecoveryFolderOnce() {
  static QMutex mutex;
  static QSet<QString> done;
  const QString folder = MeetingRecovery::recoveryFolder();
  QMutexLocker lock(&mutex);
  if (done.contains(folder)) return;
  done.insert(folder);
  restrictToOwner(folder);
}

bool tracksHoldAudio(const QString& session) {
  const auto info = inspectCaf(entry(session, kMix));
  return info && info->frames >= 1;
}

bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool writeMarker(const QString& path, const QByteArray& content) { return writeFileAtomically(path, content).ok; }

bool moveEntry(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool isDirectoryEmpty(const QString& path) {
  QDir dir(path);
  return dir.exists() && dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

}  // namespace

QString MeetingRecovery::recoveryFolder() { return appDataFolder() + QStringLiteral("/recovery"); }

QStringList MeetingRecovery::sessionFolders() {
  const QString folder = recoveryFolder();
  const QDir dir(folder);
  if (!dir.exists()) return {};
  std::vector<std::pair<int64_t, QString>> sessions;
  for (const QString& name :
       dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
    if (const auto number = sessionNumber(name)) sessions.emplace_back(*number, entry(folder, name));
  }
  std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QStringList result;
  for (const auto& session : sessions) result.append(session.second);
  return result;
}

MeetingRecovery::TrackSettings MeetingRecovery::trackSettings() { return TrackSettings{}; }

int64_t MeetingRecovery::attempts(const QString& session) {
  QFile file(entry(session, kAttempts));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QString text = QString::fromUtf8(file.readAll()).trimmed();
  return parseWholeNumber(text).value_or(0);
}

bool MeetingRecovery::countAttempt(const QString& session) {
  return writeMarker(entry(session, kAttempts), QByteArray::number(qlonglong(attempts(session) + 1)));
}

void MeetingRecovery::uncountAttempt(const QString& session) {
  writeMarker(entry(session, kAttempts), QByteArray::number(qlonglong(std::max<int64_t>(attempts(session) - 1, 0))));
}

void MeetingRecovery::markFailed(const QString& session, const QString& reason) {
  writeMarker(entry(session, kFailed), reason.toUtf8());
}

std::optional<QString> MeetingRecovery::failureReason(const QString& session) {
  QFile file(entry(session, kFailed));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

void MeetingRecovery::clearFailure(const QString& session) {
  QFile::remove(entry(session, kFailed));
  QFile::remove(entry(session, kAttempts));
}

bool MeetingRecovery::isNoted(const QString& session) { return QFileInfo::exists(entry(session, kNoted)); }

void MeetingRecovery::markNoted(const QString& session) { writeMarker(entry(session, kNoted), {}); }

bool MeetingRecovery::hasRecoverableAudio(const QString& session) {
  const QFileInfo mix(entry(session, kMix));
  return mix.isFile() && mix.size() > kRecoverableMixBytes;
}

std::optional<RecoveryMeta> MeetingRecovery::readMeta(const QString& session) {
  QFile file(entry(session, kMeta));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  auto meta = RecoveryMeta::fromJson(file.readAll());
  if (!meta) return std::nullopt;
  if (meta->audioId && !isPlainName(*meta->audioId)) {
    qCCritical(lcRecovery) << "session metadata names an import identifier that is not a plain name; ignoring it";
    meta->audioId.reset();
  }
  const QString dataFolder = appDataFolder();
  for (RecoveryMeta::Note& note : meta->notes) {
    if (note.imagePath && !resolvedInside(dataFolder, *note.imagePath)) {
      qCCritical(lcRecovery) << "session metadata names an image outside the data folder; ignoring it";
      note.imagePath.reset();
    }
  }
  return meta;
}

std::optional<std::vector<float>> MeetingRecovery::readTrack(const QString& file) { return readCafTrack(file); }

std::optional<MeetingRecovery::Audio> MeetingRecovery::loadAudio(const QString& session) {
  auto mix = readTrack(entry(session, kMix));
  if (!mix) return std::nullopt;
  Audio audio;
  audio.mix = std::move(*mix);
  if (auto mic = readTrack(entry(session, kMic))) audio.mic = std::move(*mic);
  audio.system = readTrack(entry(session, kSys));
  return audio;
}

std::optional<MeetingRecovery::TrackFiles> MeetingRecovery::openTracks(const QString& session) {
  // Each track keeps the length it has now: a later write cannot shift it.
  const auto opened = [&session](const QString& name) -> std::optional<TrackHandle> {
    const QString path = entry(session, name);
    const auto info = inspectCaf(path);
    if (!info || info->frames < 1) return std::nullopt;
    return cafTrack(path, 0, info->frames);
  };
  auto mix = opened(kMix);
  if (!mix) return std::nullopt;
  return TrackFiles{*mix, opened(kMic).value_or(emptyTrack()), opened(kSys)};
}

void MeetingRecovery::removeRecovered(const QString& session) {
  const auto resolved = resolvedInside(recoveryFolder(), session);
  if (!resolved || !QFileInfo(*resolved).isDir()) return;
  QDir dir(*resolved);
  if (dir.removeRecursively()) return;
  qCCritical(lcRecovery).noquote() << "recovered session couldn't be removed:" << *resolved;
  QFile::remove(entry(*resolved, kMeta));
}

QSet<QString> MeetingRecovery::referencedImagePaths() {
  QSet<QString> paths;
  for (const QString& session : sessionFolders()) {
    const auto meta = readMeta(session);
    if (!meta) continue;
    for (const RecoveryMeta::Note& note : meta->notes) {
      if (note.imagePath) paths.insert(*note.imagePath);
    }
  }
  return paths;
}

std::optional<MeetingRecovery::Session> MeetingRecovery::unfinishedSession(const std::optional<QString>& excluding) {
  restrictRecoveryFolderOnce();
  migrateLegacyLayout();
  const QString excluded = excluding ? QDir::cleanPath(*excluding) : QString();
  for (const QString& session : sessionFolders()) {
    if (!excluded.isEmpty() && QDir::cleanPath(session) == excluded) continue;
    if (!tracksHoldAudio(session)) continue;
    auto meta = readMeta(session);
    if (!meta || meta->isImport()) continue;
    // A session whose note was written only waits for removal; offering it
    // again would write the same meeting twice.
    if (isNoted(session)) continue;
    return Session{std::move(*meta), session};
  }
  return std::nullopt;
}

void MeetingRecovery::migrateLegacyLayout() {
  const QString folder = recoveryFolder();
  const QString legacyMeta = entry(folder, kMeta);
  QFile metaFile(legacyMeta);
  if (!metaFile.exists() || !metaFile.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = metaFile.readAll();
  metaFile.close();
  const auto meta = RecoveryMeta::fromJson(bytes);
  if (!meta) return;

  const QString target = entry(folder, QString::number(meta->startedAt.toMSecsSinceEpoch()));
  if (QFileInfo::exists(entry(target, kMeta)) && QFileInfo::exists(entry(target, kMix))) return;

  const bool created = makeOwnerOnlyFolder(target);
  const bool written = created && writeFileAtomically(entry(target, kMeta), bytes).ok;
  const bool moved = written && moveEntry(entry(folder, kMix), entry(target, kMix));
  if (moved) {
    moveEntry(entry(folder, kMic), entry(target, kMic));
    QFile::remove(legacyMeta);
    return;
  }
  // Put everything back where it was, so the next launch can try again.
  moveEntry(entry(target, kMix), entry(folder, kMix));
  moveEntry(entry(target, kMic), entry(folder, kMic));
  QFile::remove(entry(target, kMeta));
  if (isDirectoryEmpty(target)) QDir().rmdir(target);
}

void MeetingRecovery::sweepStaging() {
  const QString folder = recoveryFolder();
  const QDir dir(folder);
  if (!dir.exists()) return;
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (!name.startsWith(kStagingPrefix)) continue;
    const QString path = entry(folder, name);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
      QDir(path).removeRecursively();
    else
      QFile::remove(path);
  }
}

void MeetingRecovery::pruneNeverRecovered(const std::optional<QString>& excluding) {
  const int64_t now = Clock::shared().now().toMSecsSinceEpoch();
  const int64_t twoDaysAgo = now - kTwoDaysMs;
  const int64_t fourteenDaysAgo = now - kFourteenDaysMs;
  const QString excluded = excluding ? QDir::cleanPath(*excluding) : QString();
  for (const QString& session : sessionFolders()) {
    if (!excluded.isEmpty() && QDir::cleanPath(session) == excluded) continue;
    const int64_t number = sessionNumber(QFileInfo(session).fileName()).value_or(0);
    if (number >= twoDaysAgo) continue;
    const bool complete = tracksHoldAudio(session) && QFileInfo::exists(entry(session, kMeta));
    if (!complete) {
      QDir(session).removeRecursively();
      continue;
    }
    if (number >= fourteenDaysAgo) continue;
    qCCritical(lcRecovery).noquote() << "pruning a never-recovered meeting older than 14 days:"
                                     << QFileInfo(session).fileName();
    QDir(session).removeRecursively();
  }
}

std::optional<QString> MeetingRecovery::makeImportStaging(QString* error) {
  restrictRecoveryFolderOnce();
  const QString staging = entry(recoveryFolder(), kStagingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
  if (!makeOwnerOnlyFolder(staging)) {
    if (error) *error = QStringLiteral("The folder %1 couldn't be created.").arg(staging);
    return std::nullopt;
  }
  return staging;
}

std::optional<QString> MeetingRecovery::publishImport(const QString& staging, const RecoveryMeta& meta,
                                                      const QDateTime& at, QString* error) {
  const WriteOutcome written = writeFileAtomically(entry(staging, kMeta), meta.toJson());
  if (!written.ok) {
    if (error) *error = written.error;
    return std::nullopt;
  }
  const QString folder = recoveryFolder();
  const int64_t first = at.toMSecsSinceEpoch();
  for (int k = 0; k < kPublishCandidates; ++k) {
    const QString candidate = entry(folder, QString::number(first + k));
    if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) continue;
    if (moveEntry(staging, candidate)) return candidate;
    const int moveError = errno;
    if (QFileInfo::exists(candidate)) continue;
    if (error) *error = QString::fromLocal8Bit(std::strerror(moveError));
    return std::nullopt;
  }
  if (error) *error = QStringLiteral("Every session name for this import is already taken.");
  return std::nullopt;
}

std::vector<MeetingRecovery::Session> MeetingRecovery::importSessions() {
  restrictRecoveryFolderOnce();
  std::vector<Session> sessions;
  const QStringList folders = sessionFolders();
  for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
    auto meta = readMeta(*it);
    if (meta && meta->isImport()) sessions.push_back(Session{std::move(*meta), *it});
  }
  return sessions;
}

}  // namespace brevio
