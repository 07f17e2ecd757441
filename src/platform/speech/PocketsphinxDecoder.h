#pragma once

#include "platform/speech/PocketsphinxRecognizer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;
typedef struct cmd_ln_s cmd_ln_t;

// The pieces of the pocketsphinx recognizer its batch and held decodes share.
namespace brevio::pocketsphinx {

constexpr int kSampleRate = 16000;
constexpr double kLongestUtteranceSeconds = 30;

using SampleRange = std::pair<qsizetype, qsizetype>;  // [from, to) in samples

// A dictionary word without its variant number ("read(2)" → "read").
QString baseWord(const char* raw);

std::vector<int16_t> toPcm16(const QVector<float>& samples, qsizetype from, qsizetype to);

// The loudness of each whole 10 ms frame of the samples.
std::vector<float> frameEnergies(const QVector<float>& samples);

// Speech stretches of a recording of `sampleCount` samples, from its frame
// energies: runs of loud frames joined across pauses shorter than half a
// second, widened by a quarter second each side and cut to at most 30 s.
QVector<SampleRange> speechStretches(const std::vector<float>& energies, qsizetype sampleCount);
QVector<SampleRange> speechStretches(const QVector<float>& samples);

// A loaded decoder's resident size: its own acoustic model, dictionary,
// language model and search tree, each about a quarter of it.
inline constexpr long long kDecoderResidentBytes = 100LL * 1000 * 1000;

// How many decoders a final pass over `stretches` stretches runs at once:
// the `asked` workers, or as many as fit the cores that are free, no more
// than the stretches, and no more decoders than a quarter of `memoryRoom`
// holds beside the one a pass always takes. Each worker loads its own.
int finalPassWorkers(std::optional<int> asked, int fittingThreads, qsizetype stretches, long long memoryRoom);

// One pocketsphinx decoder; not thread-safe, used by one caller at a time.
class Decoder {
 public:
  explicit Decoder(const PocketsphinxModel& model);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  bool isValid() const { return m_ps != nullptr; }

  void startUtterance(double offsetSeconds);
  // Ends an open utterance without reading it, so the next caller can start one.
  void close();
  // Feeds samples; returns the segments of utterances that ended in them.
  QVector<RecognizedSegment> feed(const int16_t* pcm, size_t count, double& position);
  // Goes on at `offsetSeconds` without hearing the samples before it: the
  // open utterance ends with the samples it was fed, and what it read in
  // them is returned.
  std::optional<RecognizedSegment> moveTo(double offsetSeconds);
  // The samples this decoder has searched, all utterances together.
  qint64 samplesSearched() const { return m_searched; }
  // Feeds samples to the open utterance, however long it grows.
  void extendUtterance(const int16_t* pcm, size_t count);
  // Decodes one whole utterance at once, which normalises it far better
  // than feeding it piece by piece.
  std::optional<RecognizedSegment> decodeUtterance(const int16_t* pcm, size_t count, double offsetSeconds);
  // The words heard so far in the open utterance.
  std::optional<RecognizedSegment> partial() { return collect(); }

 private:
  std::optional<RecognizedSegment> collect();
  void search(const int16_t* pcm, size_t count, bool wholeUtterance);

  cmd_ln_t* m_config = nullptr;
  ps_decoder_t* m_ps = nullptr;
  double m_uttOffset = 0;
  bool m_inSpeechSeen = false;
  bool m_open = false;
  qint64 m_fedInUtterance = 0;
  qint64 m_searched = 0;
};

// Loaded decoders kept for the next caller. A decoder serves one caller at a
// time, so each worker takes its own; one stays loaded and the others are
// freed, so the extra memory lasts only as long as the work that needed it.
class DecoderPool {
 public:
  explicit DecoderPool(PocketsphinxModel model) : m_model(std::move(model)) {}

  std::unique_ptr<Decoder> take();
  void giveBack(std::unique_ptr<Decoder> decoder);

 private:
  PocketsphinxModel m_model;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Decoder>> m_idle;
};

// A decoder of the pool for as long as the returned pointer lives; it goes
// back with its utterance closed.
std::shared_ptr<Decoder> borrow(const std::shared_ptr<DecoderPool>& pool);

// A stretch's segment found before the pass: the one decoding these samples
// at this place gives, or nothing when it must be decoded.
using KnownStretch = std::function<std::optional<std::optional<RecognizedSegment>>(
    SampleRange range, const std::vector<int16_t>& pcm)>;

// Decodes every speech stretch of the samples; the stretches are independent
// utterances, so they are shared out among several decoders and put back in
// order. Empty when no decoder could load its model.
std::optional<QVector<RecognizedSegment>> decodeAll(DecoderPool& pool, const QVector<float>& samples,
                                                    const DecodingOptions& options, std::atomic<double>& progress,
                                                    const KnownStretch& known = {});

// The transcription of a recording of `sampleCount` samples from its
// decoded stretches, as the recognizer reports it.
TranscriptionResult transcriptionOf(QVector<RecognizedSegment> segments, qsizetype sampleCount,
                                    const DecodingOptions& options, double seconds);

}  // namespace brevio::pocketsphinx
