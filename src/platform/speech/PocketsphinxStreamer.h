#pragma once

#include "platform/speech/PocketsphinxDecoder.h"

#include <memory>

namespace brevio::pocketsphinx {

// The seconds of the capture before the samples not yet fed that the voice
// measure looks at with them: it judges a sound by how it goes on.
inline constexpr qint64 kLiveVoiceContext = 5 * kSampleRate;
// The second around the edges of a voice the measure does not hear: the
// first soft sounds before it and a word's fading end after it. A step
// asks for voice from a second before its new samples, and a quiet step
// keeps its last second for the next one.
inline constexpr qint64 kLiveLeadIn = kSampleRate;

// What the live decoder does with the samples [consumed, available) a
// capture brought since its last step: it is fed them when the voice
// measure hears voice from a second before them on; otherwise its
// utterance ends where it was, and it goes on from a second before the
// end, those samples unheard.
struct LiveStep {
  bool feed = false;  // feed [consumed, next); otherwise go on from `next` unheard
  qint64 next = 0;    // where the next step starts
};
LiveStep liveStep(qint64 consumed, qint64 available, bool voice);

// Live text on the stand-in recognizer: one decoder of `decoders` follows
// the capture every half second. With `parameters.useVoiceActivityDetection`
// the decoder hears only what the voice measure hears voice in, with a
// second around it, so a meeting's quiet stretches cost the measure alone.
std::unique_ptr<StreamingTranscriber> makeLiveStreamer(std::shared_ptr<DecoderPool> decoders,
                                                       std::shared_ptr<RecognizerAudioSource> source,
                                                       StreamingParameters parameters, StreamingStateCallback onState);

}  // namespace brevio::pocketsphinx
