// The route of one take: the language reads of its windows, the policy's
// decision, and the engine that decodes it.
#include "dictation/engines/DictationRouter.h"

#include "dictation/DictationLog.h"
#include "dictation/engines/DecodeInputLimiter.h"
#include "dictation/engines/DictationTakeChecks.h"
#include "dictation/engines/VoicePauses.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Log.h"
#include "speech/parakeet/EngineLanguageCheck.h"
#include "speech/whisper/WhisperErrors.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QSet>

namespace brevio {

namespace {

constexpr double kSampleRate = 16000.0;

QString probabilityText(std::optional<double> p) {
  return p ? QString::asprintf("%.3f", *p) : QStringLiteral("-");
}

// Seconds of the longest stretch of continuous voice: frames of 50 ms every 25 ms.
double speechRun(const QVector<float>& samples) {
  const long run = measureTake(samples).longestVoicedRun;
  return run > 0 ? double(run - 1) * 0.025 + 0.05 : 0.0;
}

QCoro::Task<void> warmWhisper(QPointer<WhisperDictationEngine> engine, bool announce) {
  co_await yieldOnce();
  if (!engine || (engine->pipe() && engine->isPrimed())) co_return;
  if (announce) dictationLog(QStringLiteral("long hold, loading Whisper in the background"));
  try {
    QCoro::Task<PipelineHandle> loading = engine->loadModel();
    PipelineHandle pipe = co_await std::move(loading);
    if (engine) {
      QCoro::Task<void> priming = engine->primeFirstInference(pipe);
      co_await std::move(priming);
    }
  } catch (...) {
  }
}

QCoro::Task<WhisperTake> noTake() { co_return WhisperTake{}; }

QCoro::Task<void> openWhenSettled(SharedTask<QString> task, AsyncGate<bool> gate) {
  QCoro::Task<void> settling = task.settle();
  co_await std::move(settling);
  gate.open(true);
}

// The task's text, or TaskCancelled once `stop` fires first; the task runs on.
QCoro::Task<QString> waitUnlessStopped(SharedTask<QString> task, CancellationToken stop) {
  AsyncGate<bool> ended;
  const quint64 onStop = stop.onCancel([ended]() mutable { ended.open(false); });
  auto forwarding = openWhenSettled(task, ended);
  Q_UNUSED(forwarding);
  QCoro::Task<bool> waitingForEnd = ended.wait();
  const bool settled = co_await std::move(waitingForEnd);
  stop.removeCallback(onStop);
  if (!settled) throw TaskCancelled();
  QCoro::Task<QString> waiting = task.wait();
  co_return co_await std::move(waiting);
}

// Two decodes' texts, the earlier first, as one.
QString joinedText(const QString& before, const QString& after) {
  if (before.isEmpty()) return after;
  if (after.isEmpty()) return before;
  return before + u' ' + after;
}

// The samples' text on Parakeet: with settled words, those and a decode of
// what follows their seam; when they are not there (stopped, failed), a
// decode of the whole.
QCoro::Task<QString> decodeAfterSettled(std::shared_ptr<DictationRecognizer> parakeet, QVector<float> samples,
                                        qsizetype seam, SharedTask<QString> settled, CancellationToken stop) {
  if (settled.isValid() && seam > 0 && seam < samples.size()) {
    std::optional<QString> before;
    try {
      QCoro::Task<QString> waiting = waitUnlessStopped(settled, stop);
      before = co_await std::move(waiting);
    } catch (...) {
      if (stop.isCancelled()) throw;
    }
    if (before) {
      QCoro::Task<QString> decoding = parakeet->transcribePreview(samples.mid(seam), std::move(stop));
      const QString after = co_await std::move(decoding);
      co_return joinedText(*before, after);
    }
  }
  QCoro::Task<QString> decoding = parakeet->transcribePreview(std::move(samples), std::move(stop));
  co_return co_await std::move(decoding);
}

// The read of the samples' window; a failed read still tells its voice.
SharedTask<RoutePolicy::WindowRead> startWindowRead(LanguageReading* reader, QVector<float> slice, bool norwegian) {
  return SharedTask<RoutePolicy::WindowRead>::start(
      [reader, slice, norwegian](CancellationToken) -> QCoro::Task<RoutePolicy::WindowRead> {
        QCoro::Task<std::optional<RoutePolicy::WindowRead>> reading =
            DictationRouter::readWindow(*reader, slice, norwegian);
        const std::optional<RoutePolicy::WindowRead> read = co_await std::move(reading);
        co_return read.value_or(RoutePolicy::WindowRead{std::nullopt, speechRun(slice)});
      });
}

// Queues the take on the engine's gate; a decode that fails gives the empty take.
QCoro::Task<WhisperTake> queueRoutedTake(QPointer<WhisperDictationEngine> engine, std::shared_ptr<DecodeGate> gate,
                                         QVector<float> samples, qint64 generation) {
  const std::function<QCoro::Task<WhisperTake>()> operation = [engine, samples, generation]() {
    return engine ? engine->transcribeRoutedTake(samples, true, generation) : noTake();
  };
  try {
    QCoro::Task<WhisperTake> queued = gate->run<WhisperTake>(operation);
    co_return co_await std::move(queued);
  } catch (...) {
    co_return WhisperTake{};
  }
}

}  // namespace

bool prefersNorwegian(const QStringList& preferredLanguages) {
  static const QSet<QString> norwegian{QStringLiteral("nb"), QStringLiteral("nn"), QStringLiteral("no")};
  for (const QString& identifier : preferredLanguages) {
    if (norwegian.contains(identifier.section(u'-', 0, 0).section(u'_', 0, 0).toLower())) return true;
  }
  return false;
}

std::optional<HomeEngine> detectedEngine(const QVector<DetectedLanguage>& detected) {
  if (detected.isEmpty()) return std::nullopt;
  const QStringList& parakeet = EngineLanguageCheck::parakeetLanguages();
  for (const DetectedLanguage& read : detected) {
    if (!parakeet.contains(read.language)) return HomeEngine::Whisper;
  }
  return HomeEngine::Parakeet;
}

DictationRouter::DictationRouter(Options options) : m_options(std::move(options)) {}

QString DictationRouter::name() {
  return QStringLiteral("routed (parakeet tdt-0.6b-v3 / whisper large-v3-turbo, base language read per take)");
}

LanguageReading& DictationRouter::reader() const {
  return m_options.reader ? *m_options.reader : BaseLanguageReader::shared();
}

bool DictationRouter::whisperComplete() const {
  return m_options.whisperComplete ? m_options.whisperComplete()
                                   : whisperModelIsComplete(QString::fromLatin1(kWhisperLarge));
}

bool DictationRouter::isInstalled() {
  // Without a Parakeet runtime every take goes to Whisper, which parks the
  // takes it cannot decode yet: nothing is missing for a take to start.
  if (!m_options.parakeetRuns || !m_options.parakeet) return true;
  return m_options.parakeet->isInstalled();
}

void DictationRouter::requestInstall() {
  if (m_options.parakeetRuns && m_options.parakeet) m_options.parakeet->requestInstall();
}

QCoro::Task<void> DictationRouter::prepare() {
  const auto [home, run] = m_options.store.read();
  Q_UNUSED(run);
  if ((home == HomeEngine::Whisper || !m_options.parakeetRuns) && m_whisper) {
    auto warming = warmWhisper(m_whisper, false);
    Q_UNUSED(warming);
  }
  if (m_options.parakeetRuns && m_options.parakeet) {
    const auto parakeet = m_options.parakeet;
    QCoro::Task<void> preparing = parakeet->prepare();
    co_await std::move(preparing);
  } else {
    dictationLog(QStringLiteral("Parakeet has no speech runtime on this system — routed takes go to Whisper"));
  }
  try {
    QCoro::Task<void> loading = reader().load();
    co_await std::move(loading);
  } catch (const std::exception& error) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: language reader did not load, takes go home: %1").arg(QString::fromUtf8(error.what()));
  }
}

QCoro::Task<void> DictationRouter::beginTake() {
  m_take += 1;
  m_warmedThisTake = false;
  m_windowReads.clear();
  if (SharedTask<Unit> reads = std::exchange(m_holdReads, {}); reads.isValid()) reads.cancel();
  dropPauseDecode();
  dropSettled();
  m_liveTrusted = true;
  co_return;
}

void DictationRouter::dropSettled() {
  if (const Settled dropped = std::exchange(m_settled, {}); dropped.text.isValid()) dropped.text.cancel();
}

void DictationRouter::voiceResumed(const VoiceQuiet& quiet) {
  AtPause made = std::exchange(m_atPause, {});
  if (made.tail.isValid()) made.tail.cancel();
  if (!made.decode.isValid()) return;
  if (made.take == m_take && quiet.length() >= kSettlingQuiet && made.samples <= quiet.to) {
    // The decode of the words before the quiet goes on; it builds on the
    // settled words before it, which it holds, so those are let go.
    m_settled = Settled{m_take, made.samples, quiet.from + quiet.length() / 2, made.decode};
    return;
  }
  made.decode.cancel();
}

DictationRouter::Settled DictationRouter::settledFor(const QVector<float>& samples) const {
  const Settled& settled = m_settled;
  if (!settled.text.isValid() || settled.take != m_take || settled.seam >= samples.size()) return {};
  // Voice the watch missed before the seam would be lost between the two decodes.
  if (voiceEnd(samples.first(settled.seam)) > settled.samples) return {};
  return settled;
}

void DictationRouter::dropPauseDecode() {
  const AtPause dropped = std::exchange(m_atPause, {});
  if (dropped.decode.isValid()) dropped.decode.cancel();
  if (dropped.tail.isValid()) dropped.tail.cancel();
}

QCoro::Task<QString> DictationRouter::transcribeAtPause(QVector<float> samples, CancellationToken stop) {
  // Voice came since the pause before: what was made then serves no key-up.
  dropPauseDecode();
  const QVector<float> limited = limitDecodeInput(samples).samples;
  AtPause next;
  next.take = m_take;
  next.samples = limited.size();
  if (reader().isLoaded()) {
    next.tail = startWindowRead(&reader(), limited.size() <= kWindowSamples ? limited : limited.last(kWindowSamples),
                                m_options.norwegianUser);
  }
  const auto [home, run] = m_options.store.read();
  Q_UNUSED(run);
  const bool parakeetDecodes = home == HomeEngine::Parakeet && m_options.parakeetRuns && m_options.parakeet;
  if (parakeetDecodes) {
    const auto parakeet = m_options.parakeet;
    const Settled settled = settledFor(limited);
    next.decode = SharedTask<QString>::start([parakeet, limited, settled](CancellationToken token) {
      return decodeAfterSettled(parakeet, limited, settled.seam, settled.text, std::move(token));
    });
  }
  m_atPause = next;
  if (!parakeetDecodes) co_return QString();
  QCoro::Task<QString> waiting = waitUnlessStopped(next.decode, std::move(stop));
  co_return co_await std::move(waiting);
}

QCoro::Task<QString> DictationRouter::transcribePreview(QVector<float> samples, CancellationToken stop) {
  const auto [home, run] = m_options.store.read();
  Q_UNUSED(run);
  if (home == HomeEngine::Whisper || !m_options.parakeetRuns || !m_options.parakeet) co_return QString();
  // Called for voice that came after the last pause.
  dropPauseDecode();
  const auto parakeet = m_options.parakeet;
  QCoro::Task<QString> decoding = parakeet->transcribePreview(limitDecodeInput(samples).samples, std::move(stop));
  co_return co_await std::move(decoding);
}

QCoro::Task<void> DictationRouter::noteHold(QVector<float> samples) {
  if (!m_warmedThisTake && double(samples.size()) / kSampleRate >= kLongHoldSeconds && m_whisper) {
    m_warmedThisTake = true;
    if (whisperComplete()) {
      auto warming = warmWhisper(m_whisper, true);
      Q_UNUSED(warming);
    }
  }
  if (!m_holdReads.isValid()) startHoldReads(samples);
  co_return;
}

QVector<qsizetype> DictationRouter::windowPlan(qsizetype sampleCount) {
  QVector<qsizetype> starts;
  for (qsizetype start = 0; start + kWindowSamples <= sampleCount; start += kWindowStride) starts << start;
  return starts;
}

QCoro::Task<std::optional<RoutePolicy::WindowRead>> DictationRouter::readWindow(LanguageReading& reader,
                                                                                QVector<float> samples,
                                                                                bool norwegianUser) {
  QVector<SpokenLanguageOdds> readings;
  try {
    QCoro::Task<void> loading = reader.load();
    co_await std::move(loading);
    QCoro::Task<QVector<SpokenLanguageOdds>> reading = reader.readLanguage(samples);
    readings = co_await std::move(reading);
  } catch (...) {
    co_return std::nullopt;
  }
  const TopLanguage top = topLanguage(readings);
  double p = top.parakeetShare;
  // Whisper's base model hears Norwegian as Swedish or Danish.
  if (norwegianUser && (top.language == u"sv" || top.language == u"da")) p = 0;
  co_return RoutePolicy::WindowRead{p, speechRun(samples)};
}

void DictationRouter::startHoldReads(const QVector<float>& samples) {
  QVector<std::pair<qsizetype, QVector<float>>> windows;
  for (const qsizetype start : windowPlan(samples.size())) {
    if (!m_windowReads.contains(start)) windows.push_back({start, {}});
  }
  if (windows.isEmpty() || !reader().isLoaded()) return;
  for (auto& [start, window] : windows) {
    window = samples.size() == kWindowSamples ? samples : samples.mid(start, kWindowSamples);
    window = limitDecodeInput(window).samples;
  }
  std::weak_ptr<DictationRouter> weak = weak_from_this();
  LanguageReading* languageReader = &reader();
  const bool norwegian = m_options.norwegianUser;
  const qint64 take = m_take;
  m_holdReads = SharedTask<Unit>::start(
      [weak, languageReader, windows, norwegian, take](CancellationToken token) -> QCoro::Task<Unit> {
        for (const auto& [start, window] : windows) {
          if (token.isCancelled()) co_return Unit{};
          const std::optional<RoutePolicy::WindowRead> read = co_await readWindow(*languageReader, window, norwegian);
          const auto router = weak.lock();
          if (!router) co_return Unit{};
          if (read && router->m_take == take) router->m_windowReads.insert(start, *read);
        }
        if (const auto router = weak.lock(); router && router->m_take == take) router->m_holdReads = {};
        co_return Unit{};
      });
}

QCoro::Task<QVector<RoutePolicy::WindowRead>> DictationRouter::readTakeWindows(QVector<float> samples,
                                                                               SharedTask<RoutePolicy::WindowRead> tail) {
  if (const SharedTask<Unit> reads = m_holdReads; reads.isValid()) co_await reads.settle();
  const qsizetype n = samples.size();
  QVector<std::pair<qsizetype, qsizetype>> ranges;
  for (const qsizetype start : windowPlan(n)) {
    if (!m_windowReads.contains(start)) ranges.push_back({start, start + kWindowSamples});
  }
  if (!tail.isValid()) ranges.push_back({std::max<qsizetype>(0, n - kWindowSamples), n});
  QVector<RoutePolicy::WindowRead> reads = m_windowReads.values();
  // Read at once; the reader takes them one at a time.
  QVector<SharedTask<RoutePolicy::WindowRead>> children;
  for (const auto& [from, to] : ranges) {
    children << startWindowRead(&reader(), (from == 0 && to == n) ? samples : samples.mid(from, to - from),
                                m_options.norwegianUser);
  }
  if (tail.isValid()) children << tail;
  for (const SharedTask<RoutePolicy::WindowRead>& child : children) reads << co_await child.wait();
  co_return reads;
}

QCoro::Task<QString> DictationRouter::transcribe(QVector<float> input, std::optional<double> seconds) {
  const LimitedDecodeInput limited = limitDecodeInput(input);
  if (limited.peak > 1.0f) {
    dictationLog(QStringLiteral("limited the take before routing — peak %1, %2 sample(s) outside ±1.0")
                     .arg(QString::asprintf("%.4f", double(limited.peak)))
                     .arg(limited.overRange));
  }
  const QVector<float> samples = limited.samples;
  m_pendingParked = nullptr;
  m_lastLanguage.reset();
  m_lastTakeProfile.reset();
  m_liveTrusted = false;
  const double held = seconds.value_or(double(samples.size()) / kSampleRate);
  const auto [home, run] = m_options.store.read();
  const bool loaded = reader().isLoaded();

  // What was made at the take's last pause serves the key-up when no voice
  // came after it: the take's words are all in what it decoded and read.
  const AtPause atPause = std::exchange(m_atPause, {});
  const bool pauseCovers = atPause.take == m_take && atPause.samples <= samples.size() &&
                           (atPause.decode.isValid() || atPause.tail.isValid()) && voiceEnd(samples) <= atPause.samples;
  if (!pauseCovers) {
    if (atPause.decode.isValid()) atPause.decode.cancel();
    if (atPause.tail.isValid()) atPause.tail.cancel();
  } else {
    dictationLog(QStringLiteral("the take was decoded at its last pause, %1s before the key came up")
                     .arg(QString::asprintf("%.2f", double(samples.size() - atPause.samples) / kSampleRate)));
  }

  // Voice after the last pause: the words settled before an earlier quiet
  // are kept, and only what follows it is decoded.
  const Settled settled = pauseCovers ? Settled() : settledFor(samples);
  if (settled.text.isValid()) {
    dictationLog(QStringLiteral("the take's words before %1s were decoded while the key was held")
                     .arg(QString::asprintf("%.2f", double(settled.seam) / kSampleRate)));
  }
  const SharedTask<QString> settledDecode = std::exchange(m_settled, {}).text;

  // Parakeet decodes while the windows are read, so its route costs no extra time.
  const bool parakeetRuns = m_options.parakeetRuns && m_options.parakeet;
  SharedTask<QString> speculative;
  if (parakeetRuns) {
    const auto parakeet = m_options.parakeet;
    const SharedTask<QString> madeAtPause = pauseCovers ? atPause.decode : SharedTask<QString>();
    speculative = SharedTask<QString>::start(
        [parakeet, samples, madeAtPause, settled](CancellationToken token) -> QCoro::Task<QString> {
          if (madeAtPause.isValid()) {
            try {
              QCoro::Task<QString> made = madeAtPause.wait();
              co_return co_await std::move(made);
            } catch (...) {
              // Stopped or failed: the take is decoded now.
            }
          }
          QCoro::Task<QString> decoding =
              decodeAfterSettled(parakeet, samples, settled.seam, settled.text, std::move(token));
          co_return co_await std::move(decoding);
        });
  }
  QVector<RoutePolicy::WindowRead> reads;
  if (loaded && held >= 1.0) {
    // Named: a temporary in a co_await expression is destroyed twice by GCC 12.
    const SharedTask<RoutePolicy::WindowRead> tailRead = pauseCovers ? atPause.tail : SharedTask<RoutePolicy::WindowRead>();
    QCoro::Task<QVector<RoutePolicy::WindowRead>> reading = readTakeWindows(samples, tailRead);
    reads = co_await std::move(reading);
  }
  const RoutePolicy::Decision decision =
      RoutePolicy::decide(reads, samples.size(), held, loaded, limited.peak, home);
  m_liveTrusted = decision.liveTrusted;
  const QVector<RoutePolicy::WindowRead> usable =
      RoutePolicy::usableReads(reads, samples.size() > RoutePolicy::kLongTakeSamples);
  qsizetype withP = 0;
  for (const RoutePolicy::WindowRead& read : usable) withP += read.p.has_value() ? 1 : 0;
  const qsizetype failed = usable.size() - withP;

  if (decision.engine == HomeEngine::Parakeet && parakeetRuns) {
    QCoro::Task<QString> decoding = speculative.wait();
    const QString text = co_await std::move(decoding);
    m_lastTakeProfile = DictationTakeProfile{false, QStringLiteral("ane")};
    const auto [newHome, newRun] = RoutePolicy::nextHome(decision.vote, decision.p, std::nullopt, home, run);
    m_options.store.write(newHome, newRun);
    m_lastRoute = DictationRouteSummary{decision.route, HomeEngine::Parakeet, decision.p, held,
                                        newHome != home ? std::optional<HomeEngine>(newHome) : std::nullopt};
    logRoute(decision, withP, reads.size(), failed, held, home, newHome, newRun);
    co_return text;
  }
  if (speculative.isValid()) speculative.cancel();
  if (pauseCovers && atPause.decode.isValid()) atPause.decode.cancel();
  if (settledDecode.isValid()) settledDecode.cancel();
  if (decision.engine == HomeEngine::Parakeet) {
    m_liveTrusted = false;
    dictationLog(QStringLiteral("Parakeet has no speech runtime on this system — the take goes to Whisper"));
  }
  co_return co_await routeToWhisper(samples, decision, held, home, run, reads.size(), withP, failed);
}

QCoro::Task<QString> DictationRouter::routeToWhisper(QVector<float> samples, const RoutePolicy::Decision& decision,
                                                     double held, HomeEngine home, qint64 run, qsizetype readCount,
                                                     qsizetype usableCount, qsizetype failedCount) {
  const RoutePolicy::Decision chosen = decision;
  QPointer<WhisperDictationEngine> engine = m_whisper;
  if (!engine || !engine->pipe() || !engine->isPrimed()) {
    engine = m_whisper;
    const ParkedTake::Reason reason = engine && whisperComplete() ? ParkedTake::Reason::WhisperCold
                                                                  : ParkedTake::Reason::WhisperMissing;
    park(samples, chosen.vote, chosen.p, reason, held);
    co_return QString();
  }
  if (held > kLongestInlineWhisperSeconds) {
    park(samples, chosen.vote, chosen.p, ParkedTake::Reason::WhisperLong, held);
    co_return QString();
  }
  QCoro::Task<WhisperTake> queued = queueRoutedTake(engine, engine->takeGate(), samples, engine->takeGeneration());
  const WhisperTake take = co_await std::move(queued);
  m_lastLanguage = take.language;
  m_lastTakeProfile = take.profile;
  const auto [newHome, newRun] = RoutePolicy::nextHome(chosen.vote, chosen.p, detectedEngine(take.detected), home, run);
  m_options.store.write(newHome, newRun);
  m_lastRoute = DictationRouteSummary{chosen.route, HomeEngine::Whisper, chosen.p, held,
                                      newHome != home ? std::optional<HomeEngine>(newHome) : std::nullopt};
  logRoute(chosen, usableCount, readCount, failedCount, held, home, newHome, newRun);
  co_return take.text;
}

void DictationRouter::logRoute(const RoutePolicy::Decision& decision, qsizetype usable, qsizetype all,
                               qsizetype failed, double held, HomeEngine before, HomeEngine after, qint64 run) const {
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: route %1 p=%2 windows=%3/%4 failed=%5 held=%6s home %7→%8 run=%9")
             .arg(routeName(decision.route), probabilityText(decision.p))
             .arg(usable)
             .arg(all)
             .arg(failed)
             .arg(QString::asprintf("%.1f", held), engineName(before), engineName(after))
             .arg(run);
}

}  // namespace brevio
