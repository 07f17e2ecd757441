#include "speech/speakers/DiarizationEngine.h"

#include <QSet>

#include "platform/core/AppPaths.h"
#include "platform/core/CoReturnCopy.h"
#include "platform/core/FailureText.h"
#include "platform/core/Log.h"
#include "platform/speech/DominantLanguage.h"
#include "platform/speech/VoiceEmbedding.h"
#include "speech/speakers/WindowedAttribution.h"
#include "speech/whisper/FinalPassWindows.h"
#include "speech/whisper/SegmentFilter.h"
#include "platform/core/RunAside.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <limits>

#include <qcoro/qcorofuture.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcDiarization, "Diarization")

namespace {

constexpr int kRate = 16000;
constexpr double kVoicedShare = 0.1;
constexpr double kVoicedCap = 10.0;
// Voiced seconds on the system track that show someone else was there.
constexpr double kRemoteHeardSeconds = 1.0;
constexpr float kMergeDistance = 0.6f;
// Voices of two windows closer than this are one person.
constexpr float kSameVoiceAcrossWindows = 0.5f;

std::span<const float> view(const QVector<float>& samples) {
  return {samples.constData(), static_cast<std::size_t>(samples.size())};
}

DiarizationRequest diarizationRequest() {
  DiarizationRequest request;
  request.minActiveOffset = 0.5f;
  request.exclusiveSpeakers = true;
  return request;
}

// Merges b into a: b becomes a, the ids above b move down by one.
void mergeSpeakers(QList<DiarizedSegment>& segments, int a, int b) {
  for (DiarizedSegment& segment : segments) {
    int* id = std::get_if<int>(&segment.speaker);
    if (!id) continue;
    if (*id == b)
      *id = a;
    else if (*id > b)
      --*id;
  }
}

std::optional<float> centroidDistance(const DiarizationOutcome& outcome, int a, int b) {
  if (a >= int(outcome.centroids.size()) || b >= int(outcome.centroids.size())) return std::nullopt;
  const auto& x = outcome.centroids[std::size_t(a)];
  const auto& y = outcome.centroids[std::size_t(b)];
  if (x.empty() || y.empty() || x.size() != y.size()) return std::nullopt;
  return cosineDistance(x, y);
}

// The samples [from, to) of each track, read on a pool thread.
struct WindowSamples {
  QVector<float> mix;
  QVector<float> mic;
  std::optional<QVector<float>> system;
};

QCoro::Task<WindowSamples> readWindowAside(TrackHandle mix, TrackHandle mic, std::optional<TrackHandle> system,
                                           qint64 from, qint64 to) {
  QCoro::Task<WindowSamples> reading = runAside([mix, mic, system, from, to] {
    WindowSamples window{mix->read(from, to), mic->read(from, to), std::nullopt};
    if (system) window.system = (*system)->read(from, to);
    return window;
  });
  co_return co_await reading;
}

}  // namespace

int remoteSpeakersListed(const QList<AttributedLine>& lines) {
  const QString you = QStringLiteral("You");
  const QString unknown = QStringLiteral("Speaker ?");
  QSet<QString> remote;
  bool unknownListed = false;
  for (const AttributedLine& line : lines) {
    if (line.speaker == you) continue;
    if (line.speaker == unknown)
      unknownListed = true;
    else
      remote.insert(line.speaker);
  }
  return remote.isEmpty() && unknownListed ? 1 : int(remote.size());
}

DiarizationEngine::DiarizationEngine(QObject* parent) : DiarizationEngine(&makeLocalDiarizer, parent) {}

DiarizationEngine::DiarizationEngine(EngineFactory factory, QObject* parent)
    : QObject(parent),
      m_factory(std::move(factory)),
      m_recognizeLanguage(&dominantLanguage),
      m_worker(std::make_unique<SerialExecutor>(QStringLiteral("in.corvellan.Brevio.diarization"))) {}

DiarizationEngine::~DiarizationEngine() = default;

QString DiarizationEngine::speakerCacheFolder() { return appDataPath(QStringLiteral("speaker")) + QLatin1Char('/'); }

SpeakerEngineConfig DiarizationEngine::engineConfig() {
  SpeakerEngineConfig config;
  config.downloadBase = speakerCacheFolder();
  config.repository = QStringLiteral("brevio/speaker-diarization");
  config.revision = QStringLiteral("main");
  config.segmenterWorkers = 4;
  config.download = true;
  config.verbose = true;
  return config;
}

QCoro::Task<std::shared_ptr<SpeakerDiarizer>> DiarizationEngine::makeLocalDiarizer(SpeakerEngineConfig) {
  // Our diarizer needs no model files, so there is nothing to fetch.
  co_return std::make_shared<LocalSpeakerDiarizer>();
}

QCoro::Task<std::shared_ptr<SpeakerDiarizer>> DiarizationEngine::loadModel() {
  if (m_speaker) co_return copyOf(m_speaker);
  if (m_loadTask.isValid()) {
    const auto running = m_loadTask;
    co_return co_await running.wait();
  }
  QPointer<DiarizationEngine> self(this);
  const EngineFactory factory = m_factory;
  const auto task = SharedTask<std::shared_ptr<SpeakerDiarizer>>::start(
      [factory](CancellationToken) { return fetchSpeakerEngine(factory); });
  m_loadTask = task;
  std::exception_ptr failure;
  std::shared_ptr<SpeakerDiarizer> engine;
  try {
    engine = co_await task.wait();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && self->m_loadTask == task) {
    self->m_loadTask = {};
    if (engine) self->m_speaker = engine;
  }
  if (failure) std::rethrow_exception(failure);
  co_return engine;
}

QCoro::Task<std::shared_ptr<SpeakerDiarizer>> DiarizationEngine::fetchSpeakerEngine(EngineFactory factory) {
  co_await yieldOnce();
  const SpeakerEngineConfig config = engineConfig();
  try {
    co_return co_await factory(config);
  } catch (...) {
    qCCritical(lcDiarization).noquote() << "Speaker model failed to load:" << failureText(std::current_exception())
                                        << "— retrying once before touching the cache";
  }
  try {
    co_return co_await factory(config);
  } catch (...) {
    qCCritical(lcDiarization).noquote() << "Speaker model failed to load again:"
                                        << failureText(std::current_exception())
                                        << "— deleting the cache and re-fetching once";
  }
  QDir(speakerCacheFolder()).removeRecursively();
  co_return co_await factory(config);
}

QCoro::Task<DiarizationOutcome> DiarizationEngine::diarize(std::shared_ptr<SpeakerDiarizer> engine,
                                                           QVector<float> samples) {
  const auto work = [engine, samples] { return engine->diarize(view(samples), diarizationRequest()); };
  co_return co_await m_worker->run(work);
}

QCoro::Task<SpeakerAttribution> DiarizationEngine::attributeTracks(QVector<TranscriptionResult> results, TrackHandle mix,
                                                                   TrackHandle mic, std::optional<TrackHandle> system,
                                                                   bool imported) {
  QPointer<DiarizationEngine> self(this);
  // Named, not temporaries: GCC 12 destroys temporaries converted inside a
  // co_await expression twice.
  QCoro::Task<QVector<SampleRange>> planning = planWindowsAside(mix, kAttributionWindowSamples);
  const QVector<SampleRange> ranges = co_await std::move(planning);
  if (!self) co_return SpeakerAttribution{};
  if (ranges.size() <= 1) {
    // Each track whole, at its own length: a track out of step is told.
    QCoro::Task<WindowSamples> reading =
        readWindowAside(mix, mic, system, 0, std::numeric_limits<qint64>::max());
    WindowSamples whole = co_await std::move(reading);
    if (!self) co_return SpeakerAttribution{};
    QCoro::Task<SpeakerAttribution> attributing = attribute(std::move(results), std::move(whole.mix),
                                                            std::move(whole.mic), std::move(whole.system), imported);
    co_return co_await std::move(attributing);
  }
  QList<WindowAttribution> windows;
  for (qsizetype i = 0; i < ranges.size(); ++i) {
    const auto [first, end] = ranges[i];
    QCoro::Task<WindowSamples> reading = readWindowAside(mix, mic, system, first, end);
    const WindowSamples window = co_await std::move(reading);
    if (!self) co_return SpeakerAttribution{};
    const double from = double(first) / kRate;
    const double to = i + 1 == ranges.size() ? std::numeric_limits<double>::infinity() : double(end) / kRate;
    QCoro::Task<SpeakerAttribution> attributing =
        attribute(resultsWithin(results, from, to), window.mix, window.mic, window.system, imported);
    SpeakerAttribution part = co_await std::move(attributing);
    if (!self) co_return SpeakerAttribution{};
    // The others are heard on the system side when there is one, else in the mix.
    const QVector<float>& others = window.system ? *window.system : window.mix;
    windows.push_back({from, part.lines, voicesOfSpeakers(view(others), part.lines)});
  }
  SpeakerAttribution joined;
  joined.lines = joinWindows(windows, kSameVoiceAcrossWindows);
  joined.remoteSpeakers = remoteSpeakersListed(joined.lines);
  co_return joined;
}

QCoro::Task<SpeakerAttribution> DiarizationEngine::attribute(QVector<TranscriptionResult> results, QVector<float> mix,
                                                             QVector<float> mic, std::optional<QVector<float>> system,
                                                             bool imported) {
  if (mix.size() < kRate) co_return SpeakerAttribution{};
  if (!mic.isEmpty() && mic.size() != mix.size())
    qCCritical(lcDiarization) << "Track lockstep broken: mix" << mix.size() << "vs mic" << mic.size() << "samples";
  if (system && system->size() != mix.size())
    qCCritical(lcDiarization) << "Track lockstep broken: mix" << mix.size() << "vs system" << system->size()
                              << "samples";
  QPointer<DiarizationEngine> self(this);
  const std::shared_ptr<SpeakerDiarizer> engine = co_await loadModel();
  if (!self) co_return SpeakerAttribution{};
  const QVector<float> track = system ? *system : residualTrack(view(mix), view(mic));
  const double threshold = std::min(double(mix.size()) / kRate * kVoicedShare, kVoicedCap);
  if (voicedSeconds(view(track), kRate) < threshold)
    co_return co_await attributeMicOnly(std::move(results), std::move(mix), std::move(mic), engine, imported,
                                        std::move(system));

  const DiarizationOutcome outcome = co_await diarize(engine, track);
  if (!self) co_return SpeakerAttribution{};
  const QList<DiarizedSegment> raw = segmentsOfTurns(outcome);
  const QList<DiarizedSegment> cleaned = cleanDiarizedSegments(raw);
  const bool anySingle = std::any_of(cleaned.begin(), cleaned.end(), [](const DiarizedSegment& s) {
    return std::holds_alternative<int>(s.speaker);
  });
  if (!anySingle) {
    qCInfo(lcDiarization) << "System track voiced but carries no speech — mic-only fallback";
    co_return co_await attributeMicOnly(std::move(results), std::move(mix), std::move(mic), engine, imported,
                                        std::move(system));
  }
  qCInfo(lcDiarization).noquote() << QStringLiteral(
                                         "Diarized %1 remote speaker(s); %2 raw segment(s) cleaned to %3; "
                                         "channel-first attribution")
                                         .arg(outcome.speakerCount)
                                         .arg(raw.size())
                                         .arg(cleaned.size());
  const QList<AttributedWord> words = transcriptWords(results);
  SpeakerAttribution attribution;
  attribution.lines = channelFirstLines(words, cleaned, view(mic), view(track), kRate);
  attribution.remoteSpeakers = remoteSpeakersListed(attribution.lines);
  co_return attribution;
}

QCoro::Task<SpeakerAttribution> DiarizationEngine::attributeMicOnly(QVector<TranscriptionResult> results,
                                                                    QVector<float> mix, QVector<float> mic,
                                                                    std::shared_ptr<SpeakerDiarizer> engine,
                                                                    bool imported,
                                                                    std::optional<QVector<float>> system) {
  QPointer<DiarizationEngine> self(this);
  const DiarizationOutcome outcome = co_await diarize(engine, mix);
  if (!self) co_return SpeakerAttribution{};
  const QVector<TranscriptionResult> speech = dropNonSpeechSegments(results, QStringLiteral("mic-only transcript"));
  QList<DiarizedSegment> segments = attributeWordsToSpeakers(speech, outcome);
  std::stable_sort(segments.begin(), segments.end(),
                   [](const DiarizedSegment& a, const DiarizedSegment& b) { return a.startTime < b.startTime; });
  int speakers = outcome.speakerCount;
  const QHash<int, QString> languages = speakerLanguages(segments, m_recognizeLanguage);
  QList<int> ids;
  for (const DiarizedSegment& segment : segments)
    if (const int* id = std::get_if<int>(&segment.speaker)) ids.append(*id);

  std::optional<std::pair<int, int>> merge;
  float closest = kMergeDistance;
  for (int a = 0; speakers >= 2 && a < speakers; ++a) {
    for (int b = a + 1; b < speakers; ++b) {
      if (languages.isEmpty() || !languages.contains(a) || !languages.contains(b) || languages[a] == languages[b])
        continue;
      const auto distance = centroidDistance(outcome, a, b);
      if (!distance || !(*distance < closest) || takeTurns(a, b, ids)) continue;
      closest = *distance;
      merge = std::make_pair(a, b);
    }
  }
  if (merge) {
    mergeSpeakers(segments, merge->first, merge->second);
    --speakers;
  }
  // Remote speech on the system track tells the user apart segment by
  // segment; without it (a meeting in one room) only a lone voice is theirs.
  const bool remoteHeard = !imported && system && voicedSeconds(view(*system), kRate) >= kRemoteHeardSeconds;
  const QSet<QUuid> yours = remoteHeard ? segmentsLouderOnMic(segments, view(mic), view(*system)) : QSet<QUuid>();
  const std::optional<int> you =
      !imported && !remoteHeard && speakers <= 1 ? micSpeaker(segments, view(mic)) : std::nullopt;
  qCInfo(lcDiarization).noquote() << QStringLiteral("Diarized %1 speakers from %2 clusters (mic-only path)")
                                         .arg(speakers)
                                         .arg(outcome.speakerCount);
  SpeakerAttribution attribution;
  attribution.lines = micOnlyLines(segments, you, yours);
  attribution.remoteSpeakers = remoteSpeakersListed(attribution.lines);
  co_return attribution;
}

}  // namespace brevio
