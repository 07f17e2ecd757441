#include "speech/parakeet/ParakeetModelDownload.h"

#include "platform/core/Clock.h"
#include "platform/core/DownloadNetwork.h"
#include "platform/core/Log.h"
#include "platform/speech/Recognizer.h"
#include "speech/whisper/ModelDownloader.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <algorithm>

namespace brevio {

BREVIO_LOG_CATEGORY(lcParakeetDownload, "Dictation")

namespace ParakeetModelDownload {

namespace {
constexpr qint64 kWebPageRoom = 1024 * 1024;
}  // namespace

QUrl fileURL(const QString& relativePath) {
  return QUrl(modelHubBaseURL() + u'/' + QString::fromLatin1(ParakeetModelStore::kRepository) +
              QStringLiteral("/resolve/") + ParakeetModelStore::pinnedRevision() + u'/' +
              relativePath);
}


QCoro::Task<void> download(QString folder, ParakeetModelStore::PinTable table, bool force,
                           std::function<void(double)> progress, CancellationToken token) {
  const QString staging = folder + QStringLiteral(".download");
  if (force) {
    QDir(folder).removeRecursively();
    QDir(staging).removeRecursively();
  }
  if (table.isEmpty())
    throw RecognizerError(
        "The list of Parakeet model files could not be read, so nothing was downloaded. See the log for the pins "
        "file's fault.");
  QStringList files = table.keys();
  std::sort(files.begin(), files.end());
  qint64 total = 0;
  for (const auto& pin : table) total += pin.size;

  // A stalled transfer is cancelled; a token from the caller cancels too.
  CancellationSource stall;
  const quint64 forward = token.onCancel([stall]() mutable { stall.cancel(); });
  Milliseconds lastBytes = Clock::shared().monotonic();
  const auto watchdog = Clock::shared().schedule(
      Milliseconds(1000),
      [&lastBytes, stall]() mutable {
        if (Clock::shared().monotonic() - lastBytes >= Milliseconds(kStallSeconds * 1000)) stall.cancel();
      },
      Milliseconds(1000));

  DownloadNetwork network;
  qint64 done = 0;
  try {
    for (const QString& file : files) {
      const qint64 size = table.value(file).size;
      const QString target = QDir(staging).filePath(file);
      if (!(QFileInfo(target).isFile() && QFileInfo(target).size() == size)) {
        lastBytes = Clock::shared().monotonic();
        const QUrl url = fileURL(file);
        if (!modelHubAllows(url)) throw RecognizerError(kHubNeedsHttps);
        const std::function<void(qint64, qint64)> onBytes = [&, done](qint64 received, qint64) {
          lastBytes = Clock::shared().monotonic();
          if (progress && total > 0) progress(std::min(0.999, double(done + received) / double(total)));
        };
        // Room past the pinned size, so a login page is told apart from an oversized file.
        const qint64 cap = std::max<qint64>(size, kWebPageRoom);
        // The pin names the version, so a broken transfer resumes from its
        // part; the whole is checked against the pins below.
        QCoro::Task<HubFileVersion> transfer = ModelDownloader::downloadFile(
            network, url, target + QStringLiteral(".part"), target, cap, onBytes, stall.token(),
            ListedVersion{size, table.value(file).digest}, ModelDownloader::WholeCheck::byCaller);
        co_await std::move(transfer);
        if (QFileInfo(target).size() != size) {
          QFile::remove(target);
          throw RecognizerError(
              "The Parakeet model download sent a file of the wrong size. Check the model hub setting, then try again.");
        }
      }
      done += size;
      if (progress && total > 0) progress(std::min(0.999, double(done) / double(total)));
    }
    ParakeetModelStore::verify(staging, table);
  } catch (...) {
    token.removeCallback(forward);
    // A stalled or damaged download starts over; a broken transfer resumes.
    if (stall.isCancelled()) QDir(staging).removeRecursively();
    try {
      throw;
    } catch (const ParakeetUnavailable&) {
      QDir(staging).removeRecursively();
      throw;
    } catch (const RecognizerError&) {
      // The watchdog, not the user, ended it: the transfer stopped.
      if (stall.isCancelled() && !token.isCancelled()) throw RecognizerError(kModelDownloadStopped);
      throw;
    }
  }
  token.removeCallback(forward);
  QDir(folder).removeRecursively();
  QDir().mkpath(QFileInfo(folder).absolutePath());
  if (!QDir().rename(staging, folder))
    throw RecognizerError("Couldn't install the Parakeet model. Check the free space, then try again.");
  if (progress) progress(1.0);
  qCInfo(lcParakeetDownload).noquote() << QStringLiteral("dictation: parakeet model fetched, %1 files").arg(files.size());
}

}  // namespace ParakeetModelDownload

}  // namespace brevio
