#include "platform/speech/PocketsphinxStreamer.h"

#include "platform/core/Clock.h"
#include "platform/core/RunAside.h"
#include "platform/speech/whisper/CaptureVoice.h"

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace brevio::pocketsphinx {

LiveStep liveStep(qint64 consumed, qint64 available, bool voice) {
  if (voice) return {true, available};
  return {false, std::max(consumed, available - kLiveLeadIn)};
}

namespace {

class LiveStreamer final : public StreamingTranscriber {
 public:
  LiveStreamer(std::shared_ptr<DecoderPool> decoders, std::shared_ptr<RecognizerAudioSource> source,
               StreamingParameters parameters, StreamingStateCallback onState)
      : m_decoders(std::move(decoders)),
        m_source(std::move(source)),
        m_parameters(std::move(parameters)),
        m_onState(std::move(onState)) {}

  QCoro::Task<void> startStreamTranscription() override {
    // Loading a decoder reads about a hundred megabytes of model: never on
    // the caller's thread, which is the interface's while a recording
    // starts, and not afresh for every live window either. A meeting's live
    // windows follow one another, and loading and freeing that much each time
    // scattered the heap until the program grew by tens of megabytes a minute.
    const std::shared_ptr<DecoderPool> pool = m_decoders;
    QCoro::Task<std::shared_ptr<Decoder>> loading = runAside([pool] { return borrow(pool); });
    const std::shared_ptr<Decoder> decoder = co_await loading;
    if (!decoder->isValid()) throw RecognizerError("The speech recognizer could not load its model.");
    // Times are the capture's, like every other streamer's: the live
    // speaker labels look the segment up in the capture's channels, and a
    // window that started later than the capture would otherwise point them
    // at audio from its beginning.
    qint64 consumed =
        std::clamp<qint64>(m_parameters.startSample.value_or(m_source->sampleCount()), 0, m_source->sampleCount());
    decoder->startUtterance(double(consumed) / kSampleRate);
    StreamingState state;
    state.isRecording = true;
    emitState(state);
    CancellationToken token = m_stop.token();
    while (!token.isCancelled()) {
      if (!co_await Clock::shared().sleep(Milliseconds(500), token)) break;
      const qint64 available = m_source->sampleCount();
      if (available <= consumed) continue;
      // Judged with the seconds before them: the measure tells a voice from
      // a steady sound by how it goes on.
      const qint64 seen = m_parameters.useVoiceActivityDetection ? std::max<qint64>(0, consumed - kLiveVoiceContext)
                                                                  : consumed;
      QVector<float> samples = m_source->samples(seen, available);
      QCoro::Task<Step> stepping = runAside(
          // Only what it holds a share of: a streamer stopped mid-step may be gone.
          [voice = m_voice, checked = m_parameters.useVoiceActivityDetection, decoder, samples = std::move(samples),
           seen, consumed] { return step(*decoder, *voice, checked, samples, seen, consumed); });
      const Step step = co_await stepping;
      consumed = step.next;
      StreamingState next = state;
      // The second a quiet step keeps is not heard yet: a window that
      // follows this one starts there.
      next.heardUntil = step.next;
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
  struct Step {
    QVector<RecognizedSegment> finished;
    std::optional<RecognizedSegment> partial;
    qint64 next = 0;
  };

  // One step over the samples the capture holds from `seen` on, of which
  // those from `consumed` on are new; on a thread of the pool.
  static Step step(Decoder& decoder, whisper::CaptureVoice& captureVoice, bool voiceChecked,
                   const QVector<float>& samples, qint64 seen, qint64 consumed) {
    const qint64 available = seen + samples.size();
    const double voiceFrom = double(std::max<qint64>(0, consumed - kLiveLeadIn - seen)) / kSampleRate;
    const bool voice =
        !voiceChecked || captureVoice.heardVoiceAfter(
                             std::span<const float>(samples.constData(), std::size_t(samples.size())), seen, voiceFrom);
    const LiveStep live = liveStep(consumed, available, voice);
    Step result;
    result.next = live.next;
    if (!live.feed) {
      if (std::optional<RecognizedSegment> heard = decoder.moveTo(double(live.next) / kSampleRate))
        result.finished.push_back(*heard);
      return result;
    }
    const std::vector<int16_t> pcm = toPcm16(samples, consumed - seen, samples.size());
    double position = double(consumed) / kSampleRate;
    result.finished = decoder.feed(pcm.data(), pcm.size(), position);
    result.partial = decoder.partial();
    return result;
  }

  void emitState(const StreamingState& next) {
    if (m_onState) m_onState(m_last, next);
    m_last = next;
  }

  std::shared_ptr<DecoderPool> m_decoders;
  std::shared_ptr<RecognizerAudioSource> m_source;
  StreamingParameters m_parameters;
  StreamingStateCallback m_onState;
  std::shared_ptr<whisper::CaptureVoice> m_voice = std::make_shared<whisper::CaptureVoice>();  // one step at a time
  CancellationSource m_stop;
  StreamingState m_last;
};

}  // namespace

std::unique_ptr<StreamingTranscriber> makeLiveStreamer(std::shared_ptr<DecoderPool> decoders,
                                                       std::shared_ptr<RecognizerAudioSource> source,
                                                       StreamingParameters parameters, StreamingStateCallback onState) {
  return std::make_unique<LiveStreamer>(std::move(decoders), std::move(source), std::move(parameters),
                                        std::move(onState));
}

}  // namespace brevio::pocketsphinx
