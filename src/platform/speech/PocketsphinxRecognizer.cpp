#include "platform/speech/PocketsphinxRecognizer.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <pocketsphinx.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace brevio {

BREVIO_LOG_CATEGORY(lcPocketsphinx, "Recognizer")

namespace {

constexpr int kSampleRate = 16000;
constexpr int kFramesPerSecond = 100;
constexpr qsizetype kBlock = 1600;  // 0.1 s: how often the voice detector is asked
constexpr double kLongestUtteranceSeconds = 30;

bool isFiller(const QString& word) {
  return word.isEmpty() || word.startsWith(u'<') || word.startsWith(u'[') || word.startsWith(u'+');
}

QString baseWord(const char* raw) {
  QString word = QString::fromUtf8(raw);
  const qsizetype variant = word.indexOf(u'(');
  if (variant > 0) word.truncate(variant);
  return word;
}

std::vector<int16_t> toPcm16(const QVector<float>& samples, qsizetype from, qsizetype to) {
  std::vector<int16_t> pcm;
  pcm.reserve(static_cast<size_t>(std::max<qsizetype>(0, to - from)));
  for (qsizetype i = from; i < to; ++i) {
    const float clamped = std::clamp(samples[i], -1.0f, 1.0f);
    pcm.push_back(static_cast<int16_t>(std::lround(clamped * 32767.0f)));
  }
  return pcm;
}

// pocketsphinx keeps its log file in process-wide state: every decoder set up
// with "-logfn" closes the log file the previous one opened. Decoders set up
// or torn down on several threads at once would close one file twice and
// corrupt the heap, so those steps take turns; decoding itself runs in parallel.
std::mutex& decoderLifetimeMutex() {
  static std::mutex mutex;
  return mutex;
}

// One pocketsphinx decoder; not thread-safe, used by one caller at a time.
class Decoder {
 public:
  explicit Decoder(const PocketsphinxModel& model) {
    std::lock_guard lock(decoderLifetimeMutex());
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.toUtf8().constData(), "-lm",
                           model.languageModel.toUtf8().constData(), "-dict",
                           model.dictionary.toUtf8().constData(), "-logfn", "/dev/null",
                           // Keep every frame so word times line up with the samples.
                           "-remove_silence", "no", nullptr);
    if (m_config) m_ps = ps_init(m_config);
  }
  ~Decoder() {
    std::lock_guard lock(decoderLifetimeMutex());
    if (m_ps) ps_free(m_ps);
    if (m_config) cmd_ln_free_r(m_config);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  bool isValid() const { return m_ps != nullptr; }

  void startUtterance(double offsetSeconds) {
    ps_start_utt(m_ps);
    m_open = true;
    m_uttOffset = offsetSeconds;
    m_inSpeechSeen = false;
  }

  // Ends an open utterance without reading it, so the next caller can start one.
  void close() {
    if (m_open) ps_end_utt(m_ps);
    m_open = false;
  }

  // Feeds samples; returns the segments of utterances that ended in them.
  QVector<RecognizedSegment> feed(const int16_t* pcm, size_t count, double& position) {
    QVector<RecognizedSegment> finished;
    size_t done = 0;
    while (done < count) {
      const size_t n = std::min<size_t>(kBlock, count - done);
      ps_process_raw(m_ps, pcm + done, n, FALSE, FALSE);
      done += n;
      position += static_cast<double>(n) / kSampleRate;
      const bool inSpeech = ps_get_in_speech(m_ps) != 0;
      if (inSpeech) m_inSpeechSeen = true;
      // The decoder keeps every hypothesis of an open utterance, so speech
      // with no pause would grow it for the whole meeting: a long one is
      // closed where it stands, as the final pass cuts its stretches.
      const bool tooLong = position - m_uttOffset >= kLongestUtteranceSeconds;
      if ((!inSpeech && m_inSpeechSeen) || tooLong) {
        ps_end_utt(m_ps);
        m_open = false;
        if (auto segment = collect(false)) finished.push_back(*segment);
        startUtterance(position);
      }
    }
    return finished;
  }

  std::optional<RecognizedSegment> finish() {
    ps_end_utt(m_ps);
    m_open = false;
    return collect(false);
  }

  // Decodes one whole utterance at once, which normalises it far better
  // than feeding it piece by piece.
  std::optional<RecognizedSegment> decodeUtterance(const int16_t* pcm, size_t count, double offsetSeconds) {
    startUtterance(offsetSeconds);
    ps_process_raw(m_ps, pcm, count, FALSE, TRUE);
    ps_end_utt(m_ps);
    m_open = false;
    return collect(false);
  }

  // The words heard so far in the open utterance.
  std::optional<RecognizedSegment> partial() { return collect(true); }

 private:
  std::optional<RecognizedSegment> collect(bool partial) {
    RecognizedSegment segment;
    logmath_t* lmath = ps_get_logmath(m_ps);
    double logSum = 0;
    for (ps_seg_t* seg = ps_seg_iter(m_ps); seg; seg = ps_seg_next(seg)) {
      const QString word = baseWord(ps_seg_word(seg));
      if (isFiller(word)) continue;
      int sf = 0;
      int ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      int32 ascr = 0;
      int32 lscr = 0;
      int32 lback = 0;
      const int32 logProb = ps_seg_prob(seg, &ascr, &lscr, &lback);
      const double probability = std::clamp(logmath_exp(lmath, logProb), 1e-6, 1.0);
      logSum += std::log(probability);
      segment.words.push_back({word, m_uttOffset + static_cast<double>(sf) / kFramesPerSecond,
                               m_uttOffset + static_cast<double>(ef + 1) / kFramesPerSecond,
                               static_cast<float>(probability)});
    }
    if (segment.words.isEmpty()) return std::nullopt;
    QStringList words;
    for (const RecognizedWord& w : segment.words) words << w.word;
    segment.text = u' ' + words.join(u' ');
    segment.start = segment.words.first().start;
    segment.end = segment.words.last().end;
    segment.avgLogprob = static_cast<float>(logSum / segment.words.size());
    segment.noSpeechProb = 0;
    segment.compressionRatio = 1;
    Q_UNUSED(partial);
    return segment;
  }

  cmd_ln_t* m_config = nullptr;
  ps_decoder_t* m_ps = nullptr;
  double m_uttOffset = 0;
  bool m_inSpeechSeen = false;
  bool m_open = false;
};

// Speech stretches of the samples found by frame energy: runs of loud 10 ms
// frames joined across pauses shorter than half a second, widened by a
// quarter second each side and cut to at most 30 s.
QVector<std::pair<qsizetype, qsizetype>> speechStretches(const QVector<float>& samples) {
  constexpr qsizetype kFrame = kSampleRate / 100;
  constexpr qsizetype kJoinGap = kSampleRate / 2;
  constexpr qsizetype kMargin = kSampleRate / 4;
  constexpr qsizetype kLongest = static_cast<qsizetype>(kSampleRate * kLongestUtteranceSeconds);
  const qsizetype frames = samples.size() / kFrame;
  std::vector<float> energy(static_cast<size_t>(frames));
  for (qsizetype f = 0; f < frames; ++f) {
    double sum = 0;
    for (qsizetype i = f * kFrame; i < (f + 1) * kFrame; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    energy[static_cast<size_t>(f)] = static_cast<float>(std::sqrt(sum / kFrame));
  }
  std::vector<float> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  const float floor = sorted.empty() ? 0.0f : sorted[sorted.size() / 10];
  const float threshold = std::max(0.004f, floor * 3.0f);
  QVector<std::pair<qsizetype, qsizetype>> stretches;
  for (qsizetype f = 0; f < frames; ++f) {
    if (energy[static_cast<size_t>(f)] <= threshold) continue;
    const qsizetype start = f * kFrame;
    const qsizetype end = (f + 1) * kFrame;
    if (!stretches.isEmpty() && start - stretches.back().second < kJoinGap) {
      stretches.back().second = end;
    } else {
      stretches.push_back({start, end});
    }
  }
  QVector<std::pair<qsizetype, qsizetype>> widened;
  for (auto [start, end] : stretches) {
    start = std::max<qsizetype>(0, start - kMargin);
    end = std::min(samples.size(), end + kMargin);
    if (!widened.isEmpty() && start < widened.back().second) start = widened.back().second;
    for (qsizetype from = start; from < end; from += kLongest) widened.push_back({from, std::min(end, from + kLongest)});
  }
  return widened;
}

// Decoders for whole recordings. A decoder serves one caller at a time, so
// each worker of a pass takes its own; one stays loaded for the next pass and
// the others are freed, so the extra memory lasts only as long as the pass.
class DecoderPool {
 public:
  explicit DecoderPool(PocketsphinxModel model) : m_model(std::move(model)) {}

  std::unique_ptr<Decoder> take() {
    {
      std::lock_guard lock(m_mutex);
      if (!m_idle.empty()) {
        std::unique_ptr<Decoder> decoder = std::move(m_idle.back());
        m_idle.pop_back();
        return decoder;
      }
    }
    return std::make_unique<Decoder>(m_model);
  }

  void giveBack(std::unique_ptr<Decoder> decoder) {
    std::lock_guard lock(m_mutex);
    if (m_idle.empty()) m_idle.push_back(std::move(decoder));
  }

 private:
  PocketsphinxModel m_model;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Decoder>> m_idle;
};

// A decoder of the pool for as long as the returned pointer lives; it goes
// back with its utterance closed.
std::shared_ptr<Decoder> borrow(const std::shared_ptr<DecoderPool>& pool) {
  return std::shared_ptr<Decoder>(pool->take().release(), [pool](Decoder* decoder) {
    std::unique_ptr<Decoder> owned(decoder);
    if (!owned->isValid()) return;
    owned->close();
    pool->giveBack(std::move(owned));
  });
}

// How many decoders a pass over these stretches runs at once.
int finalPassWorkers(const DecodingOptions& options, qsizetype stretches) {
  const int wanted = options.concurrentWorkerCount.value_or(QThread::idealThreadCount());
  return static_cast<int>(std::clamp<qsizetype>(stretches, 1, std::max(1, wanted)));
}

// Decodes every speech stretch of the samples; the stretches are independent
// utterances, so they are shared out among several decoders and put back in
// order. Empty when no decoder could load its model.
std::optional<QVector<RecognizedSegment>> decodeAll(DecoderPool& pool, const QVector<float>& samples,
                                                    const DecodingOptions& options, std::atomic<double>& progress) {
  const auto stretches = speechStretches(samples);
  const int workers = finalPassWorkers(options, stretches.size());
  qsizetype speech = 0;
  for (const auto& [from, to] : stretches) speech += to - from;
  std::vector<std::optional<RecognizedSegment>> found(static_cast<size_t>(stretches.size()));
  std::atomic<qsizetype> next{0};
  std::atomic<qsizetype> decoded{0};
  std::atomic<bool> unloadable{false};
  auto work = [&] {
    std::unique_ptr<Decoder> decoder = pool.take();
    if (!decoder->isValid()) {
      unloadable = true;
      return;
    }
    for (qsizetype i = next++; i < stretches.size() && !unloadable; i = next++) {
      const auto [from, to] = stretches[i];
      const std::vector<int16_t> pcm = toPcm16(samples, from, to);
      found[static_cast<size_t>(i)] =
          decoder->decodeUtterance(pcm.data(), pcm.size(), static_cast<double>(from) / kSampleRate);
      progress = static_cast<double>(decoded += to - from) / static_cast<double>(speech);
    }
    pool.giveBack(std::move(decoder));
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < workers; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  if (unloadable) return std::nullopt;
  QVector<RecognizedSegment> segments;
  for (std::optional<RecognizedSegment>& segment : found)
    if (segment) segments.push_back(std::move(*segment));
  progress = 1.0;
  for (int i = 0; i < segments.size(); ++i) segments[i].id = i;
  return segments;
}

class VocabularyTokenizer final : public RecognizerTokenizer {
 public:
  explicit VocabularyTokenizer(QHash<QString, int> vocabulary, int longest)
      : m_vocabulary(std::move(vocabulary)), m_longest(longest) {}

  QVector<int> encode(const QString& text) const override {
    QVector<int> ids;
    qsizetype at = 0;
    while (at < text.size()) {
      bool matched = false;
      for (qsizetype length = std::min<qsizetype>(m_longest, text.size() - at); length > 0; --length) {
        // Word-piece vocabularies spell a leading blank as "Ġ".
        QString piece = text.mid(at, length);
        piece.replace(u' ', QChar(0x0120));
        const auto found = m_vocabulary.constFind(piece);
        if (found != m_vocabulary.constEnd()) {
          ids.push_back(found.value());
          at += length;
          matched = true;
          break;
        }
      }
      if (!matched) ++at;
    }
    return ids;
  }

 private:
  QHash<QString, int> m_vocabulary;
  int m_longest;
};

class PocketsphinxStreamer final : public StreamingTranscriber {
 public:
  PocketsphinxStreamer(std::shared_ptr<DecoderPool> decoders, std::shared_ptr<RecognizerAudioSource> source,
                       StreamingStateCallback onState)
      : m_decoders(std::move(decoders)), m_source(std::move(source)), m_onState(std::move(onState)) {}

  QCoro::Task<void> startStreamTranscription() override {
    // Loading a decoder reads about a hundred megabytes of model: never on
    // the caller's thread, which is the interface's while a recording
    // starts, and not afresh for every live window either. A meeting's live
    // windows follow one another, and loading and freeing that much each time
    // scattered the heap until the program grew by tens of megabytes a minute.
    const std::shared_ptr<DecoderPool> pool = m_decoders;
    QFuture<std::shared_ptr<Decoder>> loading = QtConcurrent::run([pool] { return borrow(pool); });
    const std::shared_ptr<Decoder> decoder = co_await loading;
    if (!decoder->isValid()) throw RecognizerError("The speech recognizer could not load its model.");
    // Times are the capture's, like every other streamer's: the live
    // speaker labels look the segment up in the capture's channels, and a
    // window that started later than the capture would otherwise point them
    // at audio from its beginning.
    qint64 consumed = m_source->sampleCount();
    double position = double(consumed) / kSampleRate;
    decoder->startUtterance(position);
    StreamingState state;
    state.isRecording = true;
    emitState(state);
    CancellationToken token = m_stop.token();
    while (!token.isCancelled()) {
      if (!co_await Clock::shared().sleep(Milliseconds(500), token)) break;
      const qint64 available = m_source->sampleCount();
      if (available <= consumed) continue;
      const QVector<float> chunk = m_source->samples(consumed, available);
      consumed = available;
      struct Step {
        QVector<RecognizedSegment> finished;
        std::optional<RecognizedSegment> partial;
        double position;
      };
      auto decodeChunk = [decoder, chunk, position]() mutable {
        const std::vector<int16_t> pcm = toPcm16(chunk, 0, chunk.size());
        Step result;
        result.finished = decoder->feed(pcm.data(), pcm.size(), position);
        result.partial = decoder->partial();
        result.position = position;
        return result;
      };
      QFuture<Step> decoding = QtConcurrent::run(decodeChunk);
      Step step = co_await decoding;
      position = step.position;
      StreamingState next = state;
      next.confirmedSegments += step.finished;
      next.unconfirmedSegments.clear();
      if (step.partial) next.unconfirmedSegments.push_back(*step.partial);
      emitState(next);
      state = next;
    }
    StreamingState stopped = state;
    stopped.isRecording = false;
    emitState(stopped);
  }

  void stop() override { m_stop.cancel(); }

 private:
  void emitState(const StreamingState& next) {
    if (m_onState) m_onState(m_last, next);
    m_last = next;
  }

  std::shared_ptr<DecoderPool> m_decoders;
  std::shared_ptr<RecognizerAudioSource> m_source;
  StreamingStateCallback m_onState;
  CancellationSource m_stop;
  StreamingState m_last;
};

class PocketsphinxPipeline final : public RecognizerPipeline {
 public:
  PocketsphinxPipeline(QString variant, PocketsphinxModel model, std::unique_ptr<RecognizerTokenizer> tokenizer)
      : m_variant(std::move(variant)),
        m_model(std::move(model)),
        m_tokenizer(std::move(tokenizer)),
        m_shared(std::make_shared<Shared>(m_model)) {}

  QString variant() const override { return m_variant; }
  const RecognizerTokenizer* tokenizer() const override { return m_tokenizer.get(); }

  QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, DecodingOptions options) override {
    auto shared = m_shared;
    shared->progress = 0;
    auto decode = [shared, samples, options]() -> std::optional<TranscriptionResult> {
          QElapsedTimer timer;
          timer.start();
          auto segments = decodeAll(shared->decoders, samples, options, shared->progress);
          if (!segments) return std::nullopt;
          TranscriptionResult result;
          result.segments = std::move(*segments);
          if (!options.wordTimestamps)
            for (RecognizedSegment& segment : result.segments) segment.words.clear();
          for (const RecognizedSegment& segment : result.segments) result.text += segment.text;
          result.language = QStringLiteral("en");
          result.timings.inputAudioSeconds = static_cast<double>(samples.size()) / kSampleRate;
          result.timings.fullPipelineSeconds = static_cast<double>(timer.elapsed()) / 1000.0;
          return result;
        };
    QFuture<std::optional<TranscriptionResult>> decoding = QtConcurrent::run(decode);
    std::optional<TranscriptionResult> outcome = co_await decoding;
    if (!outcome) throw RecognizerError("The speech recognizer could not load its model.");
    co_return QVector<TranscriptionResult>{*outcome};
  }

  QCoro::Task<LanguageDetection> detectLanguage(QVector<float> samples) override {
    Q_UNUSED(samples);
    LanguageDetection detection;
    detection.language = QStringLiteral("en");
    detection.logProbabilities = {{QStringLiteral("en"), 0.0f}};
    co_return detection;
  }

  double progressFraction() const override { return m_shared->progress.load(); }

  std::unique_ptr<StreamingTranscriber> makeStreamingTranscriber(std::shared_ptr<RecognizerAudioSource> source,
                                                                 DecodingOptions options, StreamingParameters parameters,
                                                                 StreamingStateCallback onState) override {
    Q_UNUSED(options);
    Q_UNUSED(parameters);
    return std::make_unique<PocketsphinxStreamer>(std::shared_ptr<DecoderPool>(m_shared, &m_shared->liveDecoders),
                                                  std::move(source), std::move(onState));
  }

 private:
  struct Shared {
    explicit Shared(const PocketsphinxModel& model) : decoders(model), liveDecoders(model) {}
    DecoderPool decoders;
    // Live windows keep their own: a decoder that has followed live audio
    // has adapted to it, and the final pass hears worse through it.
    DecoderPool liveDecoders;
    std::atomic<double> progress{0};
  };
  QString m_variant;
  PocketsphinxModel m_model;
  std::unique_ptr<RecognizerTokenizer> m_tokenizer;
  std::shared_ptr<Shared> m_shared;
};

class DictionaryTokenizer final : public RecognizerTokenizer {
 public:
  explicit DictionaryTokenizer(QHash<QString, int> words) : m_words(std::move(words)) {}

  QVector<int> encode(const QString& text) const override {
    QVector<int> ids;
    static const QRegularExpression kBreaks(QStringLiteral("[^\\w']+"));
    for (const QString& word : text.toLower().split(kBreaks, Qt::SkipEmptyParts)) {
      const auto found = m_words.constFind(word);
      if (found != m_words.constEnd()) ids.push_back(found.value());
    }
    return ids;
  }

 private:
  QHash<QString, int> m_words;
};

}  // namespace

bool PocketsphinxModel::isPresent() const {
  return QFileInfo(acousticModel).isDir() && QFileInfo::exists(languageModel) && QFileInfo::exists(dictionary);
}

PocketsphinxModel PocketsphinxModel::inFolder(const QString& folder) {
  const QDir root(folder);
  return {root.filePath(QStringLiteral("en-us")), root.filePath(QStringLiteral("en-us.lm.bin")),
          root.filePath(QStringLiteral("cmudict-en-us.dict"))};
}

bool holdsPocketsphinxModel(const QString& folder) {
  return !folder.isEmpty() && PocketsphinxModel::inFolder(folder).isPresent();
}

std::unique_ptr<RecognizerTokenizer> loadDictionaryTokenizer(const QString& dictionaryPath) {
  QFile file(dictionaryPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return nullptr;
  QHash<QString, int> words;
  int line = 0;
  while (!file.atEnd()) {
    const QByteArray entry = file.readLine();
    const qsizetype end = entry.indexOf(' ');
    if (end > 0) {
      const QString word = baseWord(entry.left(end).constData()).toLower();
      if (!words.contains(word)) words.insert(word, line);
    }
    ++line;
  }
  if (words.isEmpty()) return nullptr;
  return std::make_unique<DictionaryTokenizer>(std::move(words));
}

std::unique_ptr<RecognizerTokenizer> loadVocabularyTokenizer(const QString& tokenizerJsonPath) {
  QFile file(tokenizerJsonPath);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  constexpr qint64 kLargestTokenizer = 64 * 1024 * 1024;
  if (file.size() > kLargestTokenizer) return nullptr;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isObject()) return nullptr;
  const QJsonObject vocab = document.object().value(u"model").toObject().value(u"vocab").toObject();
  if (vocab.isEmpty()) return nullptr;
  QHash<QString, int> vocabulary;
  int longest = 1;
  for (auto it = vocab.constBegin(); it != vocab.constEnd(); ++it) {
    if (!it.value().isDouble() || it.key().isEmpty()) continue;
    vocabulary.insert(it.key(), it.value().toInt());
    longest = std::max(longest, static_cast<int>(std::min<qsizetype>(it.key().size(), 64)));
  }
  if (vocabulary.isEmpty()) return nullptr;
  return std::make_unique<VocabularyTokenizer>(std::move(vocabulary), longest);
}

PocketsphinxRecognizer::PocketsphinxRecognizer(PocketsphinxModel model) : m_model(std::move(model)) {}

QCoro::Task<PipelineHandle> PocketsphinxRecognizer::buildPipeline(PipelineConfig config) {
  if (holdsPocketsphinxModel(config.modelFolder)) {
    const PocketsphinxModel own = PocketsphinxModel::inFolder(config.modelFolder);
    auto tokenizer = loadVocabularyTokenizer(QDir(config.tokenizerFolder).filePath(QStringLiteral("tokenizer.json")));
    if (!tokenizer) tokenizer = loadDictionaryTokenizer(own.dictionary);
    co_return co_await readyPipeline(config.variant, own, std::move(tokenizer));
  }
  if (!m_model.isPresent())
    throw RecognizerError(
        "The speech recognizer's English model is missing. Install the pocketsphinx-en-us package, then try again.");
  throw RecognizerError(QStringLiteral("The speech model %1 is missing or damaged. It will be downloaded again.")
                            .arg(config.variant)
                            .toStdString());
}

QCoro::Task<PipelineHandle> PocketsphinxRecognizer::readyPipeline(QString variant, PocketsphinxModel model,
                                                                  std::unique_ptr<RecognizerTokenizer> tokenizer) {
  auto pipeline = std::make_shared<PocketsphinxPipeline>(variant, std::move(model), std::move(tokenizer));
  // Loading the decoder once here surfaces a broken model at build time.
  std::vector<float> silence(kSampleRate / 10, 0.0f);
  co_await pipeline->transcribe(QVector<float>(silence.begin(), silence.end()), DecodingOptions{});
  qCInfo(lcPocketsphinx).noquote() << QStringLiteral("pocketsphinx pipeline ready for %1").arg(variant);
  co_return pipeline;
}

}  // namespace brevio
