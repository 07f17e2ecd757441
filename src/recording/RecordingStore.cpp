#include "recording/RecordingStore.h"

#include "recording/PassTracks.h"

#include "recording/MeetingRecovery.h"

#include "platform/core/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/HookWarning.h"
#include "platform/core/Log.h"
#include "platform/core/RunAside.h"
#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <map>
#include <memory>

namespace brevio {

BREVIO_LOG_CATEGORY(lcRecordings, "Recordings")

namespace {

QMutex g_hooksMutex;
std::function<void(const QString&)> g_screenFramesRemover;
RecordingStoreHooks g_hooks;

RecordingStoreHooks currentHooks() {
  QMutexLocker lock(&g_hooksMutex);
  return g_hooks;
}

QString resolvedPath(const QString& path) { return resolvedInside(QDir::rootPath(), path).value_or(path); }

}  // namespace

QString recordingsFolder() {
  static QMutex mutex;
  static QSet<QString> restricted;
  const QString folder = appDataFolder() + QStringLiteral("/recordings");
  makeOwnerOnlyFolder(folder);
  // Once per process (and per data folder, which tests move between cases).
  QMutexLocker lock(&mutex);
  if (!restricted.contains(folder)) {
    restricted.insert(folder);
    restrictToOwner(folder);
  }
  return folder;
}

void setScreenFramesRemover(std::function<void(const QString&)> remover) {
  QMutexLocker lock(&g_hooksMutex);
  g_screenFramesRemover = std::move(remover);
}

void setRecordingStoreHooks(RecordingStoreHooks hooks) {
  QMutexLocker lock(&g_hooksMutex);
  g_hooks = std::move(hooks);
}

void removeRecordingFile(const QString& file, const QString& folder) {
  const auto resolved = resolvedInside(folder, file);
  if (!resolved) return;
  QFile::remove(*resolved);
  const auto recordings = resolvedInside(QDir::rootPath(), recordingsFolder());
  const auto base = resolvedInside(QDir::rootPath(), folder);
  if (!recordings || !base || *recordings != *base) return;
  // The tracks kept for its pass on Whisper go with the recording.
  PassTracks::remove(*resolved);
  std::function<void(const QString&)> remover;
  {
    QMutexLocker lock(&g_hooksMutex);
    remover = g_screenFramesRemover;
  }
  if (remover) remover(*resolved);
  else warnUnsetHook("setScreenFramesRemover");
}

int storedAudioRetentionDays() {
  const qint64 days = UserDefaults::standard().integer(QStringLiteral("audioRetentionDays"));
  return (days == 7 || days == 30 || days == 90) ? int(days) : 0;
}

bool noteIsWritten(const QString& body, const RecordingStoreHooks& hooks) {
  if (!hooks.hasTranscriptLines || !hooks.writtenText) {
    warnUnsetHook("setRecordingStoreHooks (hasTranscriptLines, writtenText)");
    return false;
  }
  if (!hooks.hasTranscriptLines(body)) return false;
  QString written = hooks.writtenText(body);
  // The user's own notes are not a summary: take every copy of the "## Your
  // notes" section out before judging what is left.
  if (hooks.yourNotesSection) {
    if (const auto section = hooks.yourNotesSection(body); section && !section->isEmpty()) written.remove(*section);
  }
  return !written.trimmed().isEmpty();
}

int sweepExpiredRecordings(const std::vector<RetentionNote>& notes, int retentionDays, const QDateTime& now,
                           const QString& folder, const QStringList& keep, const RecordingStoreHooks& hooks) {
  if (retentionDays != 7 && retentionDays != 30 && retentionDays != 90) return 0;
  if (!hooks.frontmatterValue) {
    warnUnsetHook("setRecordingStoreHooks (frontmatterValue)");
    return 0;
  }
  const QString base = resolvedPath(folder);
  QSet<QString> kept;
  for (const QString& path : keep) kept.insert(resolvedPath(path));
  const qint64 maximumAgeSeconds = qint64(retentionDays) * 86'400;

  std::map<QString, bool> decisions;
  for (const RetentionNote& note : notes) {
    const auto audio = hooks.frontmatterValue(QStringLiteral("audio"), note.body);
    if (!audio || audio->isEmpty()) continue;
    const auto path = resolvedInside(base, *audio);
    if (!path || QFileInfo(*path).suffix() != QLatin1String("m4a") || !QFileInfo(*path).isFile()) continue;

    std::optional<QDateTime> when = note.date;
    if (!when) {
      const QDateTime modified = QFileInfo(*path).lastModified();
      if (modified.isValid()) when = modified;
    }
    const bool expired = when && when->msecsTo(now) > maximumAgeSeconds * 1000;
    const bool allow = expired && noteIsWritten(note.body, hooks);
    const auto [it, inserted] = decisions.emplace(*path, allow);
    if (!inserted) it->second = it->second && allow;
  }

  int deleted = 0;
  for (const auto& [path, allow] : decisions) {
    if (!allow || kept.contains(path)) continue;
    removeRecordingFile(path, base);
    if (!QFileInfo::exists(path)) ++deleted;
  }
  return deleted;
}

namespace {

// Everything one retention run needs, read on the calling thread, so the
// coroutine itself keeps only one pointer across its await.
struct RetentionRun {
  int days = 0;
  RecordingStoreHooks hooks;
  QStringList vaults;
  QStringList keep;
  QDateTime now;
  QString folder;

  int sweep() const {
    std::vector<RetentionNote> notes;
    for (const QString& vault : vaults) {
      std::vector<RetentionNote> found = hooks.listNotes(vault);
      notes.insert(notes.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return sweepExpiredRecordings(notes, days, now, folder, keep, hooks);
  }
};

std::shared_ptr<const RetentionRun> prepareRetentionRun(bool busy, const std::optional<QString>& shownRecording) {
  auto run = std::make_shared<RetentionRun>();
  run->days = storedAudioRetentionDays();
  if (run->days == 0 || busy) return nullptr;
  run->hooks = currentHooks();
  if (!run->hooks.listNotes) {
    warnUnsetHook("setRecordingStoreHooks (listNotes)");
    return nullptr;
  }
  QStringList candidates = UserDefaults::standard().stringList(QStringLiteral("knownVaultPaths"));
  if (run->hooks.vaultRoot) candidates.append(QDir::cleanPath(QDir(run->hooks.vaultRoot()).absolutePath()));
  for (const QString& path : candidates) {
    if (!path.isEmpty() && !run->vaults.contains(path)) run->vaults.append(path);
  }
  if (shownRecording) run->keep.append(*shownRecording);
  run->now = Clock::shared().now();
  run->folder = recordingsFolder();
  return run;
}

}  // namespace

QCoro::Task<int> expireRecordings(bool busy, std::optional<QString> shownRecording) {
  const std::shared_ptr<const RetentionRun> run = prepareRetentionRun(busy, shownRecording);
  if (!run) co_return 0;
  // The sweep's future is named before it is awaited: GCC 12 destroys a
  // lambda made inside the awaited expression twice, which here let go of
  // the run while it was still read after the await.
  QCoro::Task<int> sweep = runAside([run] { return run->sweep(); });
  const int deleted = co_await sweep;
  if (deleted > 0) {
    qCInfo(lcRecordings) << "retention removed" << deleted << "recordings";
    if (run->hooks.trackEvent) run->hooks.trackEvent(QStringLiteral("recordings_expired"), QString::number(run->days) + u'd');
  }
  co_return deleted;
}

void sweepUnreferencedFiles(const QString& folder, const QStringList& noteTexts, const QSet<QString>& keepNames,
                            const std::optional<QDateTime>& since) {
  const QDir dir(folder);
  if (!dir.exists()) return;
  const QDateTime now = Clock::shared().now();
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    const QDateTime modified = entry.lastModified();
    if (!modified.isValid() || modified.secsTo(now) <= 86'400) continue;
    // Files from before the known vaults were tracked cannot be judged.
    if (since && modified < *since) continue;
    const QString name = entry.fileName();
    if (keepNames.contains(name)) continue;
    const bool named = std::any_of(noteTexts.begin(), noteTexts.end(),
                                   [&](const QString& text) { return text.contains(name); });
    if (named) continue;
    if (entry.isDir() && !entry.isSymLink())
      QDir(entry.filePath()).removeRecursively();
    else
      QFile::remove(entry.filePath());
  }
}

void sweepAtLaunch(const QStringList& noteTexts, const std::optional<QDateTime>& since) {
  QSet<QString> keepNames;
  for (const QString& path : MeetingRecovery::referencedImagePaths()) keepNames.insert(QFileInfo(path).fileName());
  sweepUnreferencedFiles(recordingsFolder(), noteTexts, keepNames, since);
  const RecordingStoreHooks hooks = currentHooks();
  if (hooks.sweepScreens) hooks.sweepScreens(noteTexts, keepNames, Clock::shared().now());
  else warnUnsetHook("setRecordingStoreHooks (sweepScreens)");
}

}  // namespace brevio
