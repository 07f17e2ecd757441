#include "speech/whisper/WhisperLargeDownload.h"

#include "platform/core/AppPaths.h"
#include "platform/core/DownloadNetwork.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "speech/whisper/WhisperErrors.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QStorageInfo>

namespace brevio {

BREVIO_LOG_CATEGORY(lcLargeDownload, "WhisperEngine")

namespace {

constexpr qint64 kRequiredBytes = 1600000000;
const QString kFetchDayKey = QStringLiteral("whisperLargeFetchDay");
const QString kFetchCountKey = QStringLiteral("whisperLargeFetchCount");

QString deferredText(WhisperLargeDownload::Kind kind) {
  switch (kind) {
    case WhisperLargeDownload::Kind::waitingForWiFi: return QStringLiteral("Whisper downloads on Wi-Fi");
    case WhisperLargeDownload::Kind::waitingForCall: return QStringLiteral("Whisper downloads after your call");
    case WhisperLargeDownload::Kind::notEnoughSpace: return QStringLiteral("Not enough space for Whisper (needs 1.6 GB)");
    default: return QStringLiteral("Whisper didn't download. Retry in Settings");
  }
}

// The checkpoint's own repository publishes its tokenizer beside the
// weights, and the model download brings it: the tokenizer fetch after it
// has nothing left to do unless a shipped tokenizer stands in.
QCoro::Task<void> fetchLargeModel(std::function<void(double)> progress) {
  co_await WhisperModelFiles::fetchModel(QString::fromLatin1(kWhisperLarge), std::move(progress), 300);
  co_await WhisperModelFiles::fetchTokenizer(QString::fromLatin1(kWhisperLarge));
}

}  // namespace

QString WhisperLargeDownload::Status::text() const {
  switch (kind) {
    case Kind::idle: return QStringLiteral("idle");
    case Kind::downloading: return QStringLiteral("downloading");
    case Kind::ready: return QStringLiteral("ready");
    case Kind::waitingForWiFi: return QStringLiteral("waitingForWiFi");
    case Kind::waitingForCall: return QStringLiteral("waitingForCall");
    case Kind::notEnoughSpace: return QStringLiteral("notEnoughSpace");
    case Kind::failed: return QStringLiteral("failed");
  }
  return {};
}

WhisperLargeDownload::Deferred::Deferred(Status deferredStatus)
    : std::runtime_error(deferredText(deferredStatus.kind).toStdString()), status(deferredStatus) {}

WhisperLargeDownload::Environment WhisperLargeDownload::Environment::standard() {
  Environment env;
  env.isCached = [] { return whisperModelIsComplete(QString::fromLatin1(kWhisperLarge)); };
  env.busy = [] { return false; };
  env.metered = [] { return false; };
  env.freeBytes = []() -> std::optional<qint64> {
    const QStorageInfo storage(appDataFolder());
    if (!storage.isValid() || !storage.isReady()) return std::nullopt;
    return storage.bytesAvailable();
  };
  env.fetch = fetchLargeModel;
  env.now = [] { return Clock::shared().now(); };
  env.retryDelay = [](qint64 attempts) { return Milliseconds(attempts * 120000); };
  env.nextDayDelay = [](const QDateTime& date) {
    const QDateTime local = date.toLocalTime();
    QDateTime nextDay(local.date().addDays(1), QTime(0, 0), local.timeSpec());
    if (!nextDay.isValid()) nextDay = local.addSecs(86400);
    const qint64 ms = local.msecsTo(nextDay) + 60000;
    return Milliseconds(std::max<qint64>(ms, 60000));
  };
  return env;
}

WhisperLargeDownload& WhisperLargeDownload::shared() {
  static WhisperLargeDownload* instance = new WhisperLargeDownload(Environment::standard());
  return *instance;
}

WhisperLargeDownload::WhisperLargeDownload(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {}

WhisperLargeDownload::~WhisperLargeDownload() = default;

UserDefaults& WhisperLargeDownload::defaults() const {
  return m_env.defaults ? *m_env.defaults : UserDefaults::standard();
}

QString WhisperLargeDownload::dayKey(const QDate& day) {
  return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
}

qint64 WhisperLargeDownload::attemptsToday() const {
  const QString today = dayKey(m_env.now().toLocalTime().date());
  if (defaults().string(kFetchDayKey).value_or(QString()) != today) return 0;
  return defaults().integer(kFetchCountKey);
}

void WhisperLargeDownload::recordAttempt() {
  const qint64 attempts = attemptsToday() + 1;
  defaults().set(kFetchDayKey, dayKey(m_env.now().toLocalTime().date()));
  defaults().set(kFetchCountKey, attempts);
}

void WhisperLargeDownload::setStatus(Status status) {
  if (m_status == status && m_status.kind == status.kind) return;
  m_status = status;
  Q_EMIT statusChanged();
}

WhisperLargeDownload::Status WhisperLargeDownload::startFetch(bool manual) {
  if (m_env.isCached()) {
    markReady();
    return m_status;
  }
  if (isFetchRunning()) return m_status;
  m_recheck.reset();
  if (m_env.busy && m_env.busy()) return enterWaiting(Kind::waitingForCall);
  if (m_env.metered && m_env.metered()) return enterWaiting(Kind::waitingForWiFi);
  const std::optional<qint64> free = m_env.freeBytes ? m_env.freeBytes() : std::nullopt;
  if (free && *free < kRequiredBytes) return enterWaiting(Kind::notEnoughSpace);
  if (!manual && attemptsToday() >= 3) {
    qCInfo(lcLargeDownload).noquote() << "whisper large: automatic attempts used up for today";
    // The last failure's reason still holds: it is why the attempts ran out.
    setStatus(Status::failedBecause(m_status.kind == Kind::failed ? m_status.reason : QString()));
    scheduleRecheck(m_env.nextDayDelay(m_env.now()));
    return m_status;
  }
  // Only an attempt that fails is counted (in finishFetch): a quit or a
  // resume in the middle of a download is no failed attempt.
  setStatus(Status::of(Kind::downloading, 0));
  qCInfo(lcLargeDownload).noquote() << QStringLiteral("whisper large: fetch starts (%1, attempt %2 today)")
                                           .arg(manual ? QStringLiteral("manual") : QStringLiteral("automatic"))
                                           .arg(attemptsToday() + 1);
  QPointer<WhisperLargeDownload> self(this);
  m_task = SharedTask<Unit>::start([self](CancellationToken) { return runFetch(self); });
  return m_status;
}

QCoro::Task<Unit> WhisperLargeDownload::runFetch(QPointer<WhisperLargeDownload> self) {
  // Let startFetch store the task before anything can finish it.
  co_await yieldOnce();
  if (!self) co_return Unit{};
  std::optional<QString> error;
  try {
    auto fetch = self->m_env.fetch;
    const std::function<void(double)> onProgress = [self](double fraction) {
      postTo(QCoreApplication::instance(), [self, fraction] {
        if (self) self->progressChanged(fraction);
      });
    };
    co_await fetch(onProgress);
  } catch (const std::exception& failure) {
    error = describe(failure);
  }
  if (self) self->finishFetch(error);
  co_return Unit{};
}

void WhisperLargeDownload::progressChanged(double fraction) {
  if (m_status.kind != Kind::downloading) return;
  setStatus(Status::of(Kind::downloading, fraction));
  const auto listeners = m_listeners;
  for (const auto& listener : listeners) listener(fraction);
}

void WhisperLargeDownload::finishFetch(std::optional<QString> error) {
  m_task = {};
  if (!error && m_env.isCached()) {
    qCInfo(lcLargeDownload).noquote() << "whisper large: on disk";
    markReady();
    return;
  }
  const QString reason = error.value_or(QStringLiteral("weights incomplete"));
  if (DownloadNetwork::isQuitting()) {
    // The quit aborted the transfer: nothing failed, and nothing is retried.
    qCInfo(lcLargeDownload).noquote() << "whisper large: fetch ends with the application";
    setStatus(Status::of(Kind::idle));
    return;
  }
  qCWarning(lcLargeDownload).noquote() << QStringLiteral("whisper large: fetch failed: %1").arg(reason);
  recordAttempt();
  setStatus(Status::failedBecause(
      error ? *error : QStringLiteral("The download ended without the whole model. Try again later.")));
  const qint64 attempts = attemptsToday();
  scheduleRecheck(attempts > 2 ? m_env.nextDayDelay(m_env.now()) : m_env.retryDelay(attempts));
}

void WhisperLargeDownload::forgetStatusForTesting() {
  m_recheck.reset();
  setStatus(Status{});
}

void WhisperLargeDownload::markReady() {
  const bool wasReady = m_status.kind == Kind::ready;
  setStatus(Status::of(Kind::ready));
  m_recheck.reset();
  if (wasReady) return;
  const auto handlers = m_readyHandlers;
  for (const auto& handler : handlers) handler();
}

WhisperLargeDownload::Status WhisperLargeDownload::enterWaiting(Kind kind) {
  if (m_status.kind != kind) {
    qCInfo(lcLargeDownload).noquote() << QStringLiteral("whisper large: waiting (%1)").arg(Status::of(kind).text());
    setStatus(Status::of(kind));
  }
  scheduleRecheck(m_env.recheckInterval);
  return m_status;
}

void WhisperLargeDownload::scheduleRecheck(Milliseconds delay) {
  QPointer<WhisperLargeDownload> self(this);
  m_recheck = Clock::shared().schedule(delay, [self] {
    if (!self) return;
    // The timer is being fired; let it finish before dropping its handle.
    postTo(self.data(), [self] {
      if (!self) return;
      self->m_recheck.reset();
      self->startFetch(false);
    });
  });
}

QCoro::Task<void> WhisperLargeDownload::fetch(bool manual, std::function<void(double)> onProgress) {
  const QUuid id = QUuid::createUuid();
  if (onProgress) m_listeners.insert(id, onProgress);
  QPointer<WhisperLargeDownload> self(this);
  Status status = startFetch(manual);
  if (status.kind == Kind::downloading) {
    if (onProgress) onProgress(status.fraction);
    if (m_task.isValid()) {
      const SharedTask<Unit> task = m_task;
      co_await task.settle();
    }
    if (!self) throw Deferred(Status::of(Kind::failed));
    status = m_status;
  }
  m_listeners.remove(id);
  if (status.kind != Kind::ready) throw Deferred(status);
}

void WhisperLargeDownload::startPathWatch() {
  if (m_pathWatchStarted) return;
  m_pathWatchStarted = true;
  QPointer<WhisperLargeDownload> self(this);
  m_env.metered = [self] { return !self || !self->m_pathKnown || self->m_meteredPath; };
  const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered);
  QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
  if (!info) {
    // Without a backend the network's kind is never reported; treat it as
    // unmetered, or the download would wait for ever.
    postTo(this, [self] {
      if (self) self->pathChanged(false);
    });
    return;
  }
  connect(info, &QNetworkInformation::isMeteredChanged, this, [this](bool metered) { pathChanged(metered); });
  const bool metered = info->isMetered();
  postTo(this, [self, metered] {
    if (self) self->pathChanged(metered);
  });
}

void WhisperLargeDownload::pathChanged(bool metered) {
  const bool act = !metered && (metered != m_meteredPath || !m_pathKnown);
  m_meteredPath = metered;
  m_pathKnown = true;
  if (act && m_status.kind == Kind::waitingForWiFi) startFetch(false);
}

}  // namespace brevio
