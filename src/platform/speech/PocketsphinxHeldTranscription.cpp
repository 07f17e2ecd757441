#include "platform/speech/PocketsphinxHeldTranscription.h"
#include "platform/core/PostedHandover.h"
#include "platform/core/RunAside.h"

#include <QThreadPool>
#include <QElapsedTimer>
#include <QMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>

namespace brevio::pocketsphinx {

namespace {

constexpr qsizetype kFrame = kSampleRate / 100;
// How much new audio is worth another look at the stretches.
constexpr qsizetype kLookEvery = kSampleRate / 10;

// The recording and what its strand decoded of it, shared by the owner and
// the strand's jobs (which may outlive the owner). Jobs run one at a time;
// the members below `live` are theirs alone.
struct Strand {
  std::shared_ptr<DecoderPool> wholeDecoders;
  std::shared_ptr<DecoderPool> liveDecoders;
  mutable std::mutex mutex;
  std::condition_variable settled;  // a decode finished, or the recording was dropped
  std::vector<int16_t> pcm;
  std::vector<float> energies;
  QVector<float> openFrame;  // the samples of the frame not yet whole
  QMap<SampleRange, std::optional<RecognizedSegment>> decoded;
  std::optional<SampleRange> decoding;
  QString liveText;  // what the live utterance heard of the stretch still being spoken
  QString text;
  bool busy = false;       // a job runs or is queued
  bool stopped = false;    // finished or cancelled: no new decode starts
  bool cancelled = false;

  std::unique_ptr<Decoder> whole;
  std::unique_ptr<Decoder> live;
  std::optional<qsizetype> liveFrom;  // where the live utterance starts
  qsizetype liveFed = 0;
  qsizetype lookedAt = 0;  // how much of the recording the last look saw
};

void append(Strand& strand, const QVector<float>& samples) {
  for (const float sample : samples) {
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    strand.pcm.push_back(static_cast<int16_t>(std::lround(clamped * 32767.0f)));
  }
  strand.openFrame += samples;
  qsizetype at = 0;
  for (; at + kFrame <= strand.openFrame.size(); at += kFrame) {
    double sum = 0;
    for (qsizetype i = at; i < at + kFrame; ++i) sum += static_cast<double>(strand.openFrame[i]) * strand.openFrame[i];
    strand.energies.push_back(static_cast<float>(std::sqrt(sum / kFrame)));
  }
  strand.openFrame.remove(0, at);
}

bool holdsSamples(const Strand& strand, SampleRange range, const std::vector<int16_t>& pcm) {
  const auto [from, to] = range;
  if (to > static_cast<qsizetype>(strand.pcm.size()) || static_cast<qsizetype>(pcm.size()) != to - from) return false;
  return std::equal(pcm.begin(), pcm.end(), strand.pcm.begin() + from);
}

// Whether a stretch ends for good: half a second of quiet follows its last
// loud frame, so no later speech joins it, and the quiet has pulled the
// recording's noise floor down to where it stays. Earlier, a decode of it is
// mostly wasted.
bool isWhole(SampleRange range, qsizetype heard) { return range.second + kSampleRate / 4 <= heard; }

// The stretch still being spoken: the last one, unless it is whole.
std::optional<SampleRange> spokenStretch(const QVector<SampleRange>& stretches, qsizetype heard) {
  if (stretches.isEmpty() || isWhole(stretches.back(), heard)) return std::nullopt;
  return stretches.back();
}

// The first whole stretch not decoded yet. Called with the lock held.
std::optional<SampleRange> nextWholeStretch(const Strand& strand, const QVector<SampleRange>& stretches,
                                            qsizetype heard) {
  for (const SampleRange& range : stretches)
    if (isWhole(range, heard) && !strand.decoded.contains(range)) return range;
  return std::nullopt;
}

// The text so far: each stretch by its decode, else by the live utterance
// following it, else by the latest decode from the same start. Called with
// the lock held.
QString textOf(const Strand& strand, const QVector<SampleRange>& stretches) {
  QString text;
  for (const SampleRange& range : stretches) {
    auto found = strand.decoded.upperBound(range);
    const bool decoded = found != strand.decoded.begin() && (--found).key() == range;
    if (!decoded && strand.liveFrom == range.first) {
      text += strand.liveText;
    } else if (found != strand.decoded.end() && found.key().first == range.first && found.value()) {
      text += found.value()->text;
    }
  }
  return text;
}

// Decodes one whole stretch for the final pass. Called with the lock held.
void decodeWhole(Strand& strand, std::unique_lock<std::mutex>& lock, SampleRange range) {
  const std::vector<int16_t> pcm(strand.pcm.begin() + range.first, strand.pcm.begin() + range.second);
  strand.decoding = range;
  lock.unlock();
  std::optional<RecognizedSegment> segment =
      strand.whole->decodeUtterance(pcm.data(), pcm.size(), static_cast<double>(range.first) / kSampleRate);
  lock.lock();
  strand.decoding.reset();
  if (!strand.cancelled) strand.decoded.insert(range, std::move(segment));
  strand.settled.notify_all();
}

// Feeds what is new of the stretch being spoken to the live utterance, which
// starts afresh with each stretch. Called with the lock held; false when
// there was nothing to feed.
bool extendLive(Strand& strand, std::unique_lock<std::mutex>& lock, SampleRange range, qsizetype heard) {
  const bool restart = strand.liveFrom != range.first;
  if (!restart && strand.liveFed >= heard) return false;
  const qsizetype from = restart ? range.first : strand.liveFed;
  const std::vector<int16_t> pcm(strand.pcm.begin() + from, strand.pcm.begin() + heard);
  lock.unlock();
  if (!strand.live) strand.live = strand.liveDecoders->take();
  std::optional<RecognizedSegment> partial;
  if (strand.live->isValid()) {
    if (restart) {
      strand.live->close();
      strand.live->startUtterance(static_cast<double>(range.first) / kSampleRate);
    }
    strand.live->extendUtterance(pcm.data(), pcm.size());
    partial = strand.live->partial();
  }
  lock.lock();
  strand.liveFrom = range.first;
  strand.liveFed = heard;
  strand.liveText = partial ? partial->text : QString();
  return true;
}

// Hands the strand's decoders back, off the owner's thread: closing a live
// utterance runs the decoder's last search over it.
void release(Strand& strand) {
  if (strand.whole && strand.whole->isValid()) strand.wholeDecoders->giveBack(std::move(strand.whole));
  strand.whole.reset();
  if (strand.live && strand.live->isValid()) {
    strand.live->close();
    strand.liveDecoders->giveBack(std::move(strand.live));
  }
  strand.live.reset();
}

// One job of the strand: decodes the whole stretches the final pass will
// want first, then follows the stretch being spoken, until nothing is new.
void runStrand(const std::shared_ptr<Strand>& strand) {
  // Taken first: the first take of a pipeline loads its decoder here, before
  // any stretch is marked as being decoded for the final pass to wait on.
  std::unique_lock lock(strand->mutex);
  if (!strand->stopped && !strand->whole) {
    lock.unlock();
    strand->whole = strand->wholeDecoders->take();
    lock.lock();
    // A model that does not load fails the final pass; trying again on every
    // block of audio would only load it again and again.
    if (!strand->whole->isValid()) strand->stopped = true;
  }
  while (!strand->stopped) {
    const std::vector<float> energies = strand->energies;
    const qsizetype heard = static_cast<qsizetype>(strand->pcm.size());
    strand->lookedAt = heard;
    lock.unlock();
    const QVector<SampleRange> stretches = speechStretches(energies, heard);
    lock.lock();
    if (strand->stopped) break;
    if (const auto range = nextWholeStretch(*strand, stretches, heard)) {
      decodeWhole(*strand, lock, *range);
    } else {
      const auto spoken = spokenStretch(stretches, heard);
      const bool fed = spoken && extendLive(*strand, lock, *spoken, heard);
      // Audio appended while this job looked did not start another: it is
      // looked at now, or the last of a take would wait for audio that
      // never comes.
      if (!fed && static_cast<qsizetype>(strand->pcm.size()) - heard < kLookEvery) break;
    }
    if (!strand->cancelled) strand->text = textOf(*strand, stretches);
  }
  // A finishing recording keeps them until its final pass is done: closing
  // the live utterance would compete with that pass for the processor.
  if (strand->cancelled) {
    lock.unlock();
    release(*strand);
    lock.lock();
  }
  strand->busy = false;
}

// Starts a job unless one runs: to decode, or to let go once cancelled.
// Called with the lock held.
void kick(const std::shared_ptr<Strand>& strand) {
  if (strand->busy) return;
  strand->busy = true;
  QThreadPool::globalInstance()->start(handedOver([strand] { runStrand(strand); }));
}

class HeldDecode final : public HeldTranscription {
 public:
  HeldDecode(std::shared_ptr<DecoderPool> wholeDecoders, std::shared_ptr<DecoderPool> liveDecoders,
             std::shared_ptr<DecoderPool> finalDecoders, std::shared_ptr<std::atomic<double>> progress)
      : m_strand(std::make_shared<Strand>()),
        m_finalDecoders(std::move(finalDecoders)),
        m_progress(std::move(progress)) {
    m_strand->wholeDecoders = std::move(wholeDecoders);
    m_strand->liveDecoders = std::move(liveDecoders);
  }
  ~HeldDecode() override { cancel(); }

  void append(const QVector<float>& samples) override {
    std::lock_guard lock(m_strand->mutex);
    if (m_strand->stopped) return;
    pocketsphinx::append(*m_strand, samples);
    if (static_cast<qsizetype>(m_strand->pcm.size()) - m_strand->lookedAt >= kLookEvery) kick(m_strand);
  }

  QString textSoFar() const override {
    std::lock_guard lock(m_strand->mutex);
    return m_strand->text;
  }

  QCoro::Task<QVector<TranscriptionResult>> finish(QVector<float> samples, DecodingOptions options) override {
    {
      std::lock_guard lock(m_strand->mutex);
      m_strand->stopped = true;
    }
    const std::shared_ptr<Strand> strand = m_strand;
    const std::shared_ptr<DecoderPool> decoders = m_finalDecoders;
    const std::shared_ptr<std::atomic<double>> progress = m_progress;
    auto decode = [strand, decoders, progress, samples, options]() -> std::optional<TranscriptionResult> {
      QElapsedTimer timer;
      timer.start();
      *progress = 0;
      // A stretch the strand is decoding now is waited for: it is further
      // on than a decode started afresh.
      const KnownStretch known = [&strand](SampleRange range, const std::vector<int16_t>& pcm)
          -> std::optional<std::optional<RecognizedSegment>> {
        std::unique_lock lock(strand->mutex);
        if (strand->cancelled || !holdsSamples(*strand, range, pcm)) return std::nullopt;
        strand->settled.wait(lock, [&] { return strand->cancelled || strand->decoding != range; });
        const auto found = strand->decoded.constFind(range);
        if (strand->cancelled || found == strand->decoded.constEnd()) return std::nullopt;
        return found.value();
      };
      auto segments = decodeAll(*decoders, samples, options, *progress, known);
      if (!segments) return std::nullopt;
      return transcriptionOf(std::move(*segments), samples.size(), options,
                             static_cast<double>(timer.elapsed()) / 1000.0);
    };
    QCoro::Task<std::optional<TranscriptionResult>> decoding = runAside(decode);
    std::optional<TranscriptionResult> outcome = co_await decoding;
    cancel();
    if (!outcome) throw RecognizerError("The speech recognizer could not load its model.");
    co_return QVector<TranscriptionResult>{*outcome};
  }

  void cancel() override {
    std::lock_guard lock(m_strand->mutex);
    m_strand->stopped = true;
    m_strand->cancelled = true;
    m_strand->decoded.clear();
    m_strand->text.clear();
    std::vector<int16_t>().swap(m_strand->pcm);
    std::vector<float>().swap(m_strand->energies);
    m_strand->openFrame.clear();
    m_strand->liveText.clear();
    m_strand->settled.notify_all();
    kick(m_strand);
  }

 private:
  std::shared_ptr<Strand> m_strand;
  std::shared_ptr<DecoderPool> m_finalDecoders;
  std::shared_ptr<std::atomic<double>> m_progress;
};

}  // namespace

std::shared_ptr<HeldTranscription> startHeldTranscription(std::shared_ptr<DecoderPool> wholeDecoders,
                                                          std::shared_ptr<DecoderPool> liveDecoders,
                                                          std::shared_ptr<DecoderPool> finalDecoders,
                                                          std::shared_ptr<std::atomic<double>> progress) {
  return std::make_shared<HeldDecode>(std::move(wholeDecoders), std::move(liveDecoders), std::move(finalDecoders),
                                      std::move(progress));
}

}  // namespace brevio::pocketsphinx
