// Takes the router gives Whisper while Whisper cannot decode them at once:
// kept in "dictation-parked", answered with empty text, and delivered once
// Whisper decoded them within their deadline, or failed with the recording
// kept for a retry.
#include "dictation/DeadlineRace.h"
#include "dictation/DictationLog.h"
#include "dictation/KeptDictationAudio.h"
#include "dictation/engines/DictationRouter.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Analytics.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFileInfo>

namespace brevio {

namespace {

constexpr double kSampleRate = 16000.0;

std::span<const float> span(const QVector<float>& samples) {
  return {samples.constData(), static_cast<std::size_t>(samples.size())};
}

QCoro::Task<void> deliver(std::weak_ptr<DictationRouter> weak, QVector<float> samples, RoutePolicy::Vote vote,
                          std::optional<double> p, std::function<ParkedTake::Outcome()> failure, double held,
                          AsyncGate<ParkedTake::Outcome> gate) {
  co_await yieldOnce();
  const std::shared_ptr<DictationRouter> router = weak.lock();
  if (!router) {
    gate.open(failure());
    co_return;
  }
  QCoro::Task<ParkedTake::Outcome> delivering = router->deliverParked(samples, vote, p, failure, held);
  gate.open(co_await std::move(delivering));
}

QCoro::Task<std::shared_ptr<ParkedTake>> retryParked(std::weak_ptr<DictationRouter> weak, QVector<float> samples,
                                                     RoutePolicy::Vote vote, std::optional<double> p, double held,
                                                     std::optional<QString> keptFile) {
  const std::shared_ptr<DictationRouter> router = weak.lock();
  if (!router) co_return std::shared_ptr<ParkedTake>();
  co_return router->makeParkedTake(samples, vote, p, ParkedTake::Reason::WhisperCold, keptFile, held, std::nullopt);
}

QCoro::Task<WhisperTake> queueParkedTake(QPointer<WhisperDictationEngine> engine, QVector<float> samples,
                                         qint64 generation) {
  if (!engine) co_return WhisperTake{};
  const std::shared_ptr<DecodeGate> gate = engine->takeGate();
  const std::function<QCoro::Task<WhisperTake>()> operation = [engine, samples, generation]() -> QCoro::Task<WhisperTake> {
    if (!engine) co_return WhisperTake{};
    co_return co_await engine->transcribeRoutedTake(samples, true, generation);
  };
  try {
    QCoro::Task<WhisperTake> queued = gate->run<WhisperTake>(operation);
    co_return co_await std::move(queued);
  } catch (...) {
    co_return WhisperTake{};
  }
}

}  // namespace

ParkedTake::Outcome DictationRouter::failedOutcome(const QVector<float>& samples,
                                                   const std::optional<QString>& keptFile,
                                                   const std::optional<QString>& parkedFile) {
  if (keptFile && !keptFile->isEmpty() && !keptFile->contains(u'/') &&
      QFileInfo::exists(QDir(dictationUnrecoveredFolder()).filePath(*keptFile))) {
    return ParkedTake::Failed{keptFile};
  }
  if (parkedFile) {
    if (auto moved = rescueParkedDictationAudio(parkedFile)) return ParkedTake::Failed{moved};
  }
  const auto written = keepDictationAudio(span(samples), Clock::shared().now(), kSampleRate);
  if (!written) return ParkedTake::Failed{std::nullopt};
  return ParkedTake::Failed{QFileInfo(*written).fileName()};
}

std::shared_ptr<ParkedTake> DictationRouter::parkedTake(QVector<float> samples, RoutePolicy::Vote vote,
                                                        std::optional<double> p, ParkedTake::Reason reason,
                                                        std::optional<QString> keptFile, double held,
                                                        std::optional<QString> parkedFile) {
  auto take = std::make_shared<ParkedTake>();
  take->reason = reason;
  take->parkedFile = parkedFile;
  std::function<ParkedTake::Outcome()> failure = [samples, keptFile, parkedFile] {
    return failedOutcome(samples, keptFile, parkedFile);
  };
  const std::weak_ptr<DictationRouter> weak = weak_from_this();
  auto delivering = deliver(weak, samples, vote, p, failure, held, take->delivery);
  Q_UNUSED(delivering);
  take->retry = [weak, samples, vote, p, held](std::optional<QString> kept) {
    return retryParked(weak, samples, vote, p, held, std::move(kept));
  };
  return take;
}

std::shared_ptr<ParkedTake> DictationRouter::makeParkedTake(QVector<float> samples, RoutePolicy::Vote vote,
                                                            std::optional<double> p, ParkedTake::Reason reason,
                                                            std::optional<QString> keptFile, double held,
                                                            std::optional<QString> parkedFile) {
  return parkedTake(std::move(samples), vote, p, reason, std::move(keptFile), held, std::move(parkedFile));
}

void DictationRouter::park(QVector<float> samples, RoutePolicy::Vote vote, std::optional<double> p,
                           ParkedTake::Reason reason, double held) {
  m_lastRoute = DictationRouteSummary{DictationRouteSummary::Route::Parked, HomeEngine::Whisper, p, held, std::nullopt};
  const std::optional<QString> parkedFile = parkDictationAudio(span(samples), Clock::shared().now(), kSampleRate);
  m_pendingParked = parkedTake(samples, vote, p, reason, std::nullopt, held, parkedFile);
  if (reason == ParkedTake::Reason::WhisperMissing) Analytics::trackEngineFallback(QStringLiteral("dictation_parked"));
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: route parked (%1) p=%2 held=%3s")
                                       .arg(parkedReasonName(reason),
                                            p ? QString::asprintf("%.3f", *p) : QStringLiteral("-"),
                                            QString::asprintf("%.1f", held));
}

QCoro::Task<ParkedTake::Outcome> DictationRouter::deliverParked(QVector<float> samples, RoutePolicy::Vote vote,
                                                                std::optional<double> p,
                                                                std::function<ParkedTake::Outcome()> failure,
                                                                double held) {
  QPointer<WhisperDictationEngine> engine = m_whisper;
  if (!engine) co_return failure();
  QString notReady;
  try {
    QCoro::Task<void> ensuring = engine->ensureWhisperForParkedTake();
    co_await std::move(ensuring);
  } catch (const std::exception& error) {
    notReady = QString::fromUtf8(error.what());
  } catch (...) {
    notReady = QStringLiteral("unknown error");
  }
  if (!notReady.isNull()) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: parked take, whisper did not become ready: %1").arg(notReady);
    co_return failure();
  }
  if (!engine) co_return failure();
  const qint64 generation = engine->takeGeneration();
  const SharedTask<WhisperTake> decode = SharedTask<WhisperTake>::start(
      [engine, samples, generation](CancellationToken) { return queueParkedTake(engine, samples, generation); });
  QCoro::Task<std::optional<WhisperTake>> racing = awaitWithDeadline(m_options.parkedDeadline(held), decode.wait());
  const std::optional<WhisperTake> take = co_await std::move(racing);
  if (!take) {
    qCCritical(lcDictation).noquote()
        << "dictation: parked take's decode outlived its deadline — recording kept, decode abandoned";
    decode.cancel();
    if (engine) engine->abandonRoutedDecode(generation);
    co_return failure();
  }
  if (take->text.trimmed().isEmpty()) {
    qCCritical(lcDictation).noquote() << "dictation: parked take decoded to nothing — recording kept";
    co_return failure();
  }
  const auto [home, run] = m_options.store.read();
  const auto [newHome, newRun] = RoutePolicy::nextHome(vote, p, detectedEngine(take->detected), home, run);
  m_options.store.write(newHome, newRun);
  co_return ParkedTake::Delivered{take->text};
}

}  // namespace brevio
