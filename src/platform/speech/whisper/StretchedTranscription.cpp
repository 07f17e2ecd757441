#include "platform/speech/whisper/StretchedTranscription.h"

#include "platform/speech/ShiftedSegments.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/whisper/BatchedDecoder.h"
#include "platform/speech/whisper/DecodeGathering.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/SqueezedQuiet.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace brevio::whisper {

namespace {

TranscriptionResult joined(std::vector<TranscriptionResult>& parts, const std::vector<SampleSpan>& spans,
                           size_t sampleCount) {
  TranscriptionResult result;
  result.timings.inputAudioSeconds = static_cast<double>(sampleCount) / kSampleRate;
  QHash<QString, double> spoken;
  QStringList texts;
  for (size_t i = 0; i < parts.size(); ++i) {
    TranscriptionResult& part = parts[i];
    shiftSegments(part.segments, static_cast<double>(spans[i].from) / kSampleRate);
    if (!part.language.isEmpty()) spoken[part.language] += static_cast<double>(spans[i].to - spans[i].from);
    for (RecognizedSegment& segment : part.segments) {
      segment.id = static_cast<int>(result.segments.size());
      texts << segment.text;
      result.segments.push_back(std::move(segment));
    }
  }
  double longest = -1;
  for (auto it = spoken.cbegin(); it != spoken.cend(); ++it) {
    if (it.value() > longest) {
      longest = it.value();
      result.language = it.key();
    }
  }
  result.text = texts.join(QString()).trimmed();
  return result;
}

// Consecutive spans joined while the joined one's audio, up to where it
// stops hearing, is no longer than `longest` samples.
std::vector<SampleSpan> mergedWithin(const std::vector<SampleSpan>& spans, size_t longest) {
  std::vector<SampleSpan> merged;
  for (const SampleSpan& span : spans) {
    if (!merged.empty() && span.heardToSample - merged.back().from <= longest) {
      merged.back().to = span.to;
      merged.back().heardToSample = span.heardToSample;
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

// The shortened quiets (seconds into the samples) that the span's walk
// hears, in seconds into the span.
std::vector<double> shortenedWithin(const std::vector<double>& shortened, const SampleSpan& span) {
  const double from = static_cast<double>(span.from) / kSampleRate;
  const double to = static_cast<double>(span.heardToSample) / kSampleRate;
  std::vector<double> within;
  for (double at : shortened)
    if (at >= from && at <= to) within.push_back(at - from);
  return within;
}

}  // namespace

std::vector<SampleSpan> stretchesBetweenPauses(const std::vector<float>& samples, const StretchCut& cut) {
  return stretchesBetweenPauses(samples, cut, voicedStretches(samples, 0, static_cast<double>(samples.size()) / kSampleRate));
}

std::vector<SampleSpan> stretchesBetweenPauses(const std::vector<float>& samples, const StretchCut& cut,
                                               const std::vector<VoicedSpan>& voiced) {
  struct Pause {
    double middle;
    double length;
    double voice;    // where the voice after it starts
    double opening;  // where the stretch after it starts
  };
  std::vector<Pause> pauses;
  for (size_t i = 1; i < voiced.size(); ++i) {
    const double length = voiced[i].start - voiced[i - 1].end;
    if (length < cut.pause) continue;
    const double middle = (voiced[i - 1].end + voiced[i].start) / 2;
    // After a long quiet the stretch opens as the one walk's window after
    // it opens: a closing read from just before it comes out as a guess.
    const double opening = length >= kLongQuiet ? voiced[i].start - kQuietLeadIn : middle;
    pauses.push_back({middle, length, voiced[i].start, opening});
  }
  const auto sampleAt = [&](double seconds) {
    return std::min(samples.size(), static_cast<size_t>(std::max(0.0, seconds) * kSampleRate));
  };
  // How far past the voice after a pause the stretch before it hears.
  const auto pastVoiceAfter = [&cut](const Pause& after) {
    return after.length >= kLongQuiet ? cut.pastVoiceAfterLongQuiet.value_or(*cut.pastNextVoice) : *cut.pastNextVoice;
  };
  std::vector<SampleSpan> spans;
  size_t from = 0;
  auto pause = pauses.begin();
  while (true) {
    const double start = static_cast<double>(from) / kSampleRate;
    while (pause != pauses.end() && pause->middle < start + std::max(cut.shortest, 0.1)) ++pause;
    if (pause == pauses.end()) break;
    auto chosen = pause;
    if (cut.longest > 0)
      for (auto later = pause; later != pauses.end() && later->middle <= start + cut.longest; ++later)
        if (later->length > chosen->length || chosen->middle > start + cut.longest) chosen = later;
    const size_t opening = sampleAt(chosen->opening);
    double heard = chosen->opening + cut.heardSeconds;
    if (cut.pastNextVoice) heard = std::min(heard, chosen->voice + pastVoiceAfter(*chosen));
    spans.push_back({from, opening, std::max(opening, sampleAt(heard))});
    from = opening;
    pause = chosen + 1;
  }
  if (from < samples.size() || spans.empty()) spans.push_back({from, samples.size(), samples.size()});
  return mergedWithin(spans, static_cast<size_t>(cut.mergedWithin * kSampleRate));
}

int stretchesAtOnce(const WhisperModel& model, std::size_t memoryBytes, int threads) {
  const WhisperDimensions& dims = model.dimensions();
  // A walker's encoder holds about ten activations of the model's width and
  // one of its feed-forward width over the window's positions at its peak.
  const std::size_t encoding =
      static_cast<std::size_t>(dims.audioPositions) * (10 * dims.modelWidth + dims.encoderFfn) * sizeof(float);
  const std::size_t budget = memoryBytes / 4;
  const int encoders = static_cast<int>(budget / std::max<std::size_t>(1, encoding));
  return std::max(1, std::min({windowBatchSize(model, budget), encoders, 3 * std::max(1, threads)}));
}

TranscriptionResult transcribeStretchesTogether(const WhisperBundle& bundle, const std::vector<float>& recording,
                                                const DecodingOptions& options, int together, const StretchCut& cut,
                                                std::atomic<double>* progress) {
  // The voice is measured once, over the recording: its quiets are squeezed
  // and it is cut at its pauses by the same stretches. Read in place unless
  // its quiets are squeezed: a copy of an hour's meeting costs a quarter of a
  // gigabyte.
  const std::vector<VoicedSpan> voiced =
      voicedStretches(recording, 0, static_cast<double>(recording.size()) / kSampleRate);
  const SqueezedQuiet squeezed =
      cut.squeezedQuiet > 0 ? squeezeQuiet(recording, cut.squeezedQuiet, voiced) : SqueezedQuiet{};
  const std::vector<float>& samples = squeezed.pieces.empty() ? recording : squeezed.samples;
  // From one stretch to the next, whichever walker reads it.
  const engine::ScratchPool::Keeping keptScratch = bundle.model.keepScratch();
  const std::vector<SampleSpan> spans = stretchesBetweenPauses(samples, cut, squeezed.squeezedStretches(voiced));
  const std::vector<double> shortened = squeezed.shortenedQuiets();
  const int walkers = std::clamp(together, 1, static_cast<int>(spans.size()));
  std::vector<TranscriptionResult> parts(spans.size());
  std::vector<std::exception_ptr> errors(spans.size());
  DecodeGathering gathering(bundle, walkers);
  // Each stretch's log-mel is scaled as the whole recording's.
  const float loudest = logMelSpectrogram(recording, bundle.model.dimensions().melBins, kWindowSamples).loudest;
  std::mutex taking;
  size_t next = 0;
  size_t readSamples = 0;
  // Each walker's thread works on its own products beside the pool's. With
  // fewer engine threads than the process has processors (asked for, or
  // left by the machine's other work when the pass starts), the walkers take
  // turns at what they compute themselves, the encoder above all, each turn
  // with the engine's whole pool, and a walker gives its turn up while its
  // window is decoded with the others': stretches encoded side by side would
  // take every processor the engine was not given. With every processor the
  // engine's, they overlap: one walker's encoder fills the cores another
  // leaves idle between its products.
  const bool takeTurns = engine::passThreads() < engine::inferenceThreadCount(0);
  std::mutex turn;
  const auto walk = [&] {
    std::unique_lock myTurn(turn, std::defer_lock);
    if (takeTurns) myTurn.lock();
    const WindowDecode decode = [&](const std::shared_ptr<const CrossKeyValues>& audio,
                                    const WindowOptions& windowOptions) {
      if (takeTurns) myTurn.unlock();
      const auto takeTurnAgain = qScopeGuard([&] {
        if (takeTurns) myTurn.lock();
      });
      return gathering.decode(audio, windowOptions);
    };
    while (true) {
      size_t index = 0;
      {
        const std::lock_guard lock(taking);
        if (next == spans.size() || options.cancelled.isCancelled()) break;
        index = next++;
      }
      const SampleSpan& span = spans[index];
      DecodingOptions own = options;
      if (index > 0) own.chooseLanguage = {};
      // What the stretch's windows read after its end is the next stretch's.
      const size_t heard = span.heardToSample;
      const double until = static_cast<double>(span.to - span.from) / kSampleRate;
      const std::vector<float> stretch(samples.begin() + static_cast<long>(span.from),
                                       samples.begin() + static_cast<long>(heard));
      try {
        const WalkShare share{walkers > 1 ? decode : WindowDecode{}, until, loudest,
                              shortenedWithin(shortened, span)};
        TranscriptionResult part = transcribeSamples(bundle, stretch, own, nullptr, nullptr, share);
        part.segments.removeIf(
            [&](const RecognizedSegment& segment) { return (segment.start + segment.end) / 2 >= until; });
        parts[index] = std::move(part);
      } catch (...) {
        errors[index] = std::current_exception();
      }
      const std::lock_guard lock(taking);
      readSamples += span.to - span.from;
      const double total = static_cast<double>(std::max<size_t>(1, samples.size()));
      if (progress) progress->store(static_cast<double>(readSamples) / total);
    }
  };
  std::vector<std::thread> threads;
  for (int w = 1; w < walkers; ++w) threads.emplace_back(walk);
  walk();
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
  TranscriptionResult result = joined(parts, spans, recording.size());
  squeezed.restoreTimeline(result.segments);
  return result;
}

}  // namespace brevio::whisper
