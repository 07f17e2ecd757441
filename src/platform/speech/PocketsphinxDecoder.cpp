#include "platform/speech/PocketsphinxDecoder.h"

#include "platform/speech/engine/FreeCores.h"
#include "platform/speech/engine/MemoryRoom.h"

#include <pocketsphinx.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace brevio::pocketsphinx {

namespace {

constexpr int kFramesPerSecond = 100;
constexpr qsizetype kFrame = kSampleRate / kFramesPerSecond;
constexpr qsizetype kBlock = 1600;  // 0.1 s: how often the voice detector is asked

bool isFiller(const QString& word) {
  return word.isEmpty() || word.startsWith(u'<') || word.startsWith(u'[') || word.startsWith(u'+');
}

// pocketsphinx keeps its log file in process-wide state: every decoder set up
// with "-logfn" closes the log file the previous one opened. Decoders set up
// or torn down on several threads at once would close one file twice and
// corrupt the heap, so those steps take turns; decoding itself runs in parallel.
std::mutex& decoderLifetimeMutex() {
  static std::mutex mutex;
  return mutex;
}

// The decoders a pass over `stretches` stretches may run at once on this
// machine now.
int finalPassWorkersNow(const DecodingOptions& options, qsizetype stretches) {
  const engine::MachineLoad load = engine::machineLoadNow();
  const long long room =
      engine::memoryRoom(engine::readMemory()).value_or(std::numeric_limits<long long>::max());
  return finalPassWorkers(options.concurrentWorkerCount, engine::threadsThatFit(load.cores, load), stretches, room);
}

}  // namespace

int finalPassWorkers(std::optional<int> asked, int fittingThreads, qsizetype stretches, long long memoryRoom) {
  const long long extraDecoders = std::max(0LL, memoryRoom / 4 / kDecoderResidentBytes);
  const long long wanted = std::min<long long>({asked.value_or(fittingThreads), stretches, 1 + extraDecoders});
  return static_cast<int>(std::max(1LL, wanted));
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

std::vector<float> frameEnergies(const QVector<float>& samples) {
  const qsizetype frames = samples.size() / kFrame;
  std::vector<float> energy(static_cast<size_t>(frames));
  for (qsizetype f = 0; f < frames; ++f) {
    double sum = 0;
    for (qsizetype i = f * kFrame; i < (f + 1) * kFrame; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    energy[static_cast<size_t>(f)] = static_cast<float>(std::sqrt(sum / kFrame));
  }
  return energy;
}

QVector<SampleRange> speechStretches(const std::vector<float>& energy, qsizetype sampleCount) {
  constexpr qsizetype kJoinGap = kSampleRate / 2;
  constexpr qsizetype kMargin = kSampleRate / 4;
  constexpr qsizetype kLongest = static_cast<qsizetype>(kSampleRate * kLongestUtteranceSeconds);
  std::vector<float> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  const float floor = sorted.empty() ? 0.0f : sorted[sorted.size() / 10];
  const float threshold = std::max(0.004f, floor * 3.0f);
  QVector<SampleRange> stretches;
  for (size_t f = 0; f < energy.size(); ++f) {
    if (energy[f] <= threshold) continue;
    const qsizetype start = static_cast<qsizetype>(f) * kFrame;
    const qsizetype end = start + kFrame;
    if (!stretches.isEmpty() && start - stretches.back().second < kJoinGap) {
      stretches.back().second = end;
    } else {
      stretches.push_back({start, end});
    }
  }
  QVector<SampleRange> widened;
  for (auto [start, end] : stretches) {
    start = std::max<qsizetype>(0, start - kMargin);
    end = std::min(sampleCount, end + kMargin);
    if (!widened.isEmpty() && start < widened.back().second) start = widened.back().second;
    for (qsizetype from = start; from < end; from += kLongest) widened.push_back({from, std::min(end, from + kLongest)});
  }
  return widened;
}

QVector<SampleRange> speechStretches(const QVector<float>& samples) {
  return speechStretches(frameEnergies(samples), samples.size());
}

Decoder::Decoder(const PocketsphinxModel& model) {
  std::lock_guard lock(decoderLifetimeMutex());
  m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.toUtf8().constData(), "-lm",
                         model.languageModel.toUtf8().constData(), "-dict", model.dictionary.toUtf8().constData(),
                         "-logfn", "/dev/null",
                         // Keep every frame so word times line up with the samples.
                         "-remove_silence", "no", nullptr);
  if (m_config) m_ps = ps_init(m_config);
}

Decoder::~Decoder() {
  std::lock_guard lock(decoderLifetimeMutex());
  if (m_ps) ps_free(m_ps);
  if (m_config) cmd_ln_free_r(m_config);
}

void Decoder::startUtterance(double offsetSeconds) {
  ps_start_utt(m_ps);
  m_open = true;
  m_uttOffset = offsetSeconds;
  m_inSpeechSeen = false;
  m_fedInUtterance = 0;
}

void Decoder::search(const int16_t* pcm, size_t count, bool wholeUtterance) {
  ps_process_raw(m_ps, pcm, count, FALSE, wholeUtterance ? TRUE : FALSE);
  m_fedInUtterance += static_cast<qint64>(count);
  m_searched += static_cast<qint64>(count);
}

std::optional<RecognizedSegment> Decoder::moveTo(double offsetSeconds) {
  std::optional<RecognizedSegment> heard;
  if (m_open && m_fedInUtterance > 0) {
    ps_end_utt(m_ps);
    m_open = false;
    heard = collect();
  }
  if (m_open) {
    m_uttOffset = offsetSeconds;
  } else {
    startUtterance(offsetSeconds);
  }
  return heard;
}

void Decoder::close() {
  if (m_open) ps_end_utt(m_ps);
  m_open = false;
}

QVector<RecognizedSegment> Decoder::feed(const int16_t* pcm, size_t count, double& position) {
  QVector<RecognizedSegment> finished;
  size_t done = 0;
  while (done < count) {
    const size_t n = std::min<size_t>(kBlock, count - done);
    search(pcm + done, n, false);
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
      if (auto segment = collect()) finished.push_back(*segment);
      startUtterance(position);
    }
  }
  return finished;
}

void Decoder::extendUtterance(const int16_t* pcm, size_t count) { search(pcm, count, false); }

std::optional<RecognizedSegment> Decoder::decodeUtterance(const int16_t* pcm, size_t count, double offsetSeconds) {
  startUtterance(offsetSeconds);
  search(pcm, count, true);
  ps_end_utt(m_ps);
  m_open = false;
  return collect();
}

std::optional<RecognizedSegment> Decoder::collect() {
  RecognizedSegment segment;
  logmath_t* lmath = ps_get_logmath(m_ps);
  double logSum = 0;
  // A reused decoder numbers its frames on from the utterances before, so a
  // word's frame counts from the utterance's first segment (its start
  // marker), which begins at the utterance's first frame.
  std::optional<int> firstFrame;
  for (ps_seg_t* seg = ps_seg_iter(m_ps); seg; seg = ps_seg_next(seg)) {
    int sf = 0;
    int ef = 0;
    ps_seg_frames(seg, &sf, &ef);
    if (!firstFrame) firstFrame = sf;
    sf -= *firstFrame;
    ef -= *firstFrame;
    const QString word = baseWord(ps_seg_word(seg));
    if (isFiller(word)) continue;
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
  return segment;
}

std::unique_ptr<Decoder> DecoderPool::take() {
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

void DecoderPool::giveBack(std::unique_ptr<Decoder> decoder) {
  std::lock_guard lock(m_mutex);
  if (m_idle.empty()) m_idle.push_back(std::move(decoder));
}

std::shared_ptr<Decoder> borrow(const std::shared_ptr<DecoderPool>& pool) {
  return std::shared_ptr<Decoder>(pool->take().release(), [pool](Decoder* decoder) {
    std::unique_ptr<Decoder> owned(decoder);
    if (!owned->isValid()) return;
    owned->close();
    pool->giveBack(std::move(owned));
  });
}

std::optional<QVector<RecognizedSegment>> decodeAll(DecoderPool& pool, const QVector<float>& samples,
                                                    const DecodingOptions& options, std::atomic<double>& progress,
                                                    const KnownStretch& known) {
  const auto stretches = speechStretches(samples);
  qsizetype speech = 0;
  for (const auto& [from, to] : stretches) speech += to - from;
  std::vector<std::optional<RecognizedSegment>> found(static_cast<size_t>(stretches.size()));
  // The stretches decoded before the pass need no decoder.
  std::vector<qsizetype> pending;
  std::atomic<qsizetype> decoded{0};
  for (qsizetype i = 0; i < stretches.size(); ++i) {
    const auto [from, to] = stretches[i];
    if (known) {
      if (auto segment = known(stretches[i], toPcm16(samples, from, to))) {
        found[static_cast<size_t>(i)] = std::move(*segment);
        decoded += to - from;
        continue;
      }
    }
    pending.push_back(i);
  }
  const int workers = finalPassWorkersNow(options, static_cast<qsizetype>(pending.size()));
  std::atomic<size_t> next{0};
  std::atomic<bool> unloadable{false};
  auto work = [&] {
    // With no stretch at all the pass still takes a decoder: building the
    // pipeline relies on that to find a broken model.
    if (pending.empty() && !stretches.isEmpty()) return;
    std::unique_ptr<Decoder> decoder = pool.take();
    if (!decoder->isValid()) {
      unloadable = true;
      return;
    }
    for (size_t at = next++; at < pending.size() && !unloadable; at = next++) {
      const qsizetype i = pending[at];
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

TranscriptionResult transcriptionOf(QVector<RecognizedSegment> segments, qsizetype sampleCount,
                                    const DecodingOptions& options, double seconds) {
  TranscriptionResult result;
  result.segments = std::move(segments);
  if (!options.wordTimestamps)
    for (RecognizedSegment& segment : result.segments) segment.words.clear();
  for (const RecognizedSegment& segment : result.segments) result.text += segment.text;
  result.language = QStringLiteral("en");
  result.timings.inputAudioSeconds = static_cast<double>(sampleCount) / kSampleRate;
  result.timings.fullPipelineSeconds = seconds;
  return result;
}

}  // namespace brevio::pocketsphinx
