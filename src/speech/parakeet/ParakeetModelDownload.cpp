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

QString stagingOf(const QString& folder) { return folder + QStringLiteral(".download"); }

QString repositoryAtRevision() {
  return QStringLiteral("%1 at revision %2")
      .arg(QString::fromLatin1(ParakeetModelStore::kRepository), ParakeetModelStore::pinnedRevision());
}

QStringList sortedFiles(const ParakeetModelStore::PinTable& table) {
  QStringList files = table.keys();
  std::sort(files.begin(), files.end());
  return files;
}

QString listedDigest(const ListedVersion& listed, ParakeetModelStore::Digest::Kind kind) {
  return listed.digest.kind == kind ? listed.digest.hex : QString();
}

}  // namespace

QString neitherLayoutText(const QVector<ParakeetModelStore::PinTable>& layouts) {
  QStringList asked;
  for (const ParakeetModelStore::PinTable& table : layouts) {
    const QStringList files = sortedFiles(table);
    asked << (files.size() == 1 ? files.front()
                                : QStringLiteral("%1 and %2").arg(files.mid(0, files.size() - 1).join(QStringLiteral(", ")),
                                                                  files.back()));
  }
  const QString lacks = asked.size() == 1 ? QStringLiteral("does not hold ") + asked.front()
                                          : QStringLiteral("holds neither ") + asked.join(QStringLiteral(" nor "));
  return QStringLiteral("The model hub at %1 does not have Parakeet: %2 %3.")
      .arg(modelHubName(), repositoryAtRevision(), lacks);
}

ParakeetModelStore::PinTable layoutFromListing(const QHash<QString, ListedVersion>& listing,
                                               const QVector<ParakeetModelStore::PinTable>& layouts) {
  for (const ParakeetModelStore::PinTable& table : layouts) {
    const QStringList files = sortedFiles(table);
    if (table.isEmpty() || !std::all_of(files.begin(), files.end(), [&](const QString& file) { return listing.contains(file); }))
      continue;
    for (const QString& file : files) {
      const ParakeetModelStore::Pin& pin = table.value(file);
      const ListedVersion& listed = listing.value(file);
      const QString digest = listedDigest(listed, pin.digest.kind);
      if (listed.size != pin.size || (!digest.isEmpty() && digest != pin.digest.hex))
        throw ParakeetNotOffered(
            QStringLiteral("The model hub at %1 publishes another %2 than the one this app accepts for Parakeet (%3), "
                           "so it was not downloaded.")
                .arg(modelHubName(), file, repositoryAtRevision()));
    }
    return table;
  }
  throw ParakeetNotOffered(neitherLayoutText(layouts));
}

QUrl fileURL(const QString& relativePath) {
  return QUrl(modelHubBaseURL() + u'/' + QString::fromLatin1(ParakeetModelStore::kRepository) +
              QStringLiteral("/resolve/") + ParakeetModelStore::pinnedRevision() + u'/' +
              relativePath);
}


QCoro::Task<void> download(QString folder, ParakeetModelStore::PinTable table, bool force,
                           std::function<void(double)> progress, CancellationToken token) {
  const QString staging = stagingOf(folder);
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
              "The Parakeet model download sent a file of the wrong size. Try again later.");
        }
      }
      done += size;
      if (progress && total > 0) progress(std::min(0.999, double(done) / double(total)));
    }
    QCoro::Task<void> verifying = ParakeetModelStore::verifyAside(staging, table);
    co_await std::move(verifying);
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

QCoro::Task<void> downloadPublished(QString folder, bool force, std::function<void(double)> progress,
                                    CancellationToken token) {
  const QVector<ParakeetModelStore::PinTable> layouts = ParakeetModelStore::layouts();
  // Without pins there is nothing to ask the hub for: download() says why.
  if (std::all_of(layouts.begin(), layouts.end(), [](const auto& table) { return table.isEmpty(); })) {
    QCoro::Task<void> refusing = download(folder, {}, force, progress, token);
    co_await std::move(refusing);
    co_return;
  }
  std::optional<QHash<QString, ListedVersion>> listing;
  {
    DownloadNetwork network;
    QCoro::Task<std::optional<QHash<QString, ListedVersion>>> asking = listedFiles(
        network, QString::fromLatin1(ParakeetModelStore::kRepository), ParakeetModelStore::pinnedRevision(), token);
    listing = co_await std::move(asking);
  }
  if (listing) {
    const ParakeetModelStore::PinTable table = layoutFromListing(*listing, layouts);
    try {
      QCoro::Task<void> fetching = download(folder, table, force, progress, token);
      co_await std::move(fetching);
    } catch (const HubStatusError& refused) {
      if (refused.status() != 404 && refused.status() != 403) throw;
      // Listed but not given out: the hub lacks it, whatever its listing says.
      throw ParakeetNotOffered(QStringLiteral("The model hub at %1 lists Parakeet's files (%2) but does not send them "
                                              "(HTTP %3).")
                                   .arg(modelHubName(), repositoryAtRevision())
                                   .arg(refused.status()));
    }
    co_return;
  }
  // Without a listing the files' own answers tell: a layout whose file the
  // hub does not have gives way to the next.
  for (const ParakeetModelStore::PinTable& table : layouts) {
    bool missing = false;
    try {
      QCoro::Task<void> fetching = download(folder, table, force, progress, token);
      co_await std::move(fetching);
      co_return;
    } catch (const HubStatusError& refused) {
      if (refused.status() != 404 && refused.status() != 403) throw;
      missing = true;
    }
    if (missing) QDir(stagingOf(folder)).removeRecursively();
  }
  throw ParakeetNotOffered(neitherLayoutText(layouts));
}

}  // namespace ParakeetModelDownload

}  // namespace brevio
