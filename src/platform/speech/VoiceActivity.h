#pragma once

#include "platform/speech/SpeechFrames.h"

#include <span>
#include <vector>

namespace brevio {

// Which analysis frames hold voice: loud enough in absolute terms, well above
// the recording's own noise floor, and with a spectrum less flat than noise.
// Short pauses inside speech count as voiced so words stay together.
std::vector<bool> voicedFrames(const SpeechFrames& frames);

struct VoicedSpan {
  double start = 0;  // seconds
  double end = 0;
  bool operator==(const VoicedSpan&) const = default;
};

// The voiced stretches of the frames, at least `minimumLength` seconds long.
std::vector<VoicedSpan> voicedSpans(const SpeechFrames& frames, const std::vector<bool>& voiced,
                                    double minimumLength);

// The parts of the spans whose level rises and falls as syllables do. A fan,
// a hiss or a line's noise passes the level and spectrum tests frame by
// frame, but stays within a few decibels for as long as it lasts, also
// between the drop-outs a starved capture leaves in it: such sound is not
// voice. Each frame is judged by the level round it (three quarters of a
// second either side, within its span), so that a sentence running into
// steady sound, or out of it, keeps its own frames and only the steady ones
// are taken out.
std::vector<VoicedSpan> withoutSteadySound(const SpeechFrames& frames, std::vector<VoicedSpan> spans);

// The spans whose spectrum changes shape as speech does, sound by sound.
// Chords pass every other test (tonal, loud, rising at each one and fading),
// and so does breath close to the microphone; but a held note only fades and
// a breath is noise, so their spectrum keeps its shape.
std::vector<VoicedSpan> withoutHeldSound(const SpeechFrames& frames, std::vector<VoicedSpan> spans);

// The spans in which a voice sounds: some of their frames repeat at a
// voice's pitch, as every vowel does. Breath close to the microphone passes
// every other test (loud, shaped, swelling and fading, its spectrum moving
// as it starts and stops), but it is noise through the throat, and no frame
// of it repeats. `samples` are those `frames` were analysed from.
std::vector<VoicedSpan> withoutBreath(std::span<const float> samples, const SpeechFrames& frames,
                                      std::vector<VoicedSpan> spans);

// The parts of the spans where a voice's pitch moves as it speaks. Music
// passes every other test (loud, tonal, shaped, its notes rising and fading,
// each repeating at its pitch), but an instrument holds each note's pitch
// exactly until the next, while a voice's pitch wanders from one moment to
// the next, also on a held vowel. Each frame is judged by the pitch round it,
// as the steadiness test judges its level, so that speech over music or
// running into it keeps its own frames. `samples` are those `frames` were
// analysed from.
std::vector<VoicedSpan> withoutHeldPitch(std::span<const float> samples, const SpeechFrames& frames,
                                         std::vector<VoicedSpan> spans);

}  // namespace brevio
