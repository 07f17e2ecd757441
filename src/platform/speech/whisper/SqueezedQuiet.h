#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/VoiceActivity.h"

#include <cstddef>
#include <vector>

namespace brevio::whisper {

// A recording with its long quiets shortened, and the way back onto the
// recording's own timeline. Every window the encoder reads costs the same
// whatever it holds, so a meeting read with its quiets at full length pays
// for many windows of silence.
struct SqueezedQuiet {
  // A run of samples copied whole: [originalFrom, originalFrom + length) of
  // the recording lies at squeezedFrom in `samples`; the voice measure heard
  // voice in it from voiceFrom to voiceTo (samples into the piece).
  struct Piece {
    std::size_t squeezedFrom = 0;
    std::size_t originalFrom = 0;
    std::size_t length = 0;
    std::size_t voiceFrom = 0;
    std::size_t voiceTo = 0;
  };
  std::vector<float> samples;
  std::vector<Piece> pieces;  // in order, one after another in `samples`

  // Where a moment of `samples` (seconds) lies in the recording. The moment
  // a piece starts at is that piece's, or, where something ends there
  // (`endOfSomething`), the end of the piece before it.
  double originalSeconds(double squeezedSeconds, bool endOfSomething = false) const;
  // Moves the segments and their words read from `samples` onto the
  // recording's timeline. A word read across the joint of two pieces is the
  // one of them whose voice its end reaches; a segment spans no quiet taken
  // out that holds none of its words.
  void restoreTimeline(QVector<RecognizedSegment>& segments) const;
  // Where in `samples` (seconds, in order) each quiet that was shortened
  // lies: the joint of the pieces on either side of it.
  std::vector<double> shortenedQuiets() const;
  // The recording's voiced stretches (seconds into the recording, each
  // within one piece, as every piece keeps its voice whole) moved into
  // `samples`: the squeezed recording's stretches without measuring it again.
  std::vector<VoicedSpan> squeezedStretches(const std::vector<VoicedSpan>& recordingStretches) const;

 private:
  std::size_t pieceAt(double squeezedSeconds, bool endOfSomething = false) const;
  void keepInOnePiece(RecognizedWord& word) const;
};

// `samples` (16 kHz mono) with every quiet between the voice measure's
// stretches (`voiced`: voicedStretches over the whole recording) that lasts twice
// `kept` seconds or more shortened to `kept`: its first and last halves of
// that stay, so each sentence keeps the quiet the model hears close round
// it. A shorter quiet saves no window and stays whole, and so do the quiet
// before the first voice, the one after the last, and the one before a
// short reply (less than a second of voice before the next long quiet): a
// window the model reads there hears what it would in the recording. A
// recording in which the measure hears no voice stays whole: nothing tells
// where the model might still hear speech.
SqueezedQuiet squeezeQuiet(const std::vector<float>& samples, double kept, const std::vector<VoicedSpan>& voiced);
// As above, measuring the recording's voice itself.
SqueezedQuiet squeezeQuiet(const std::vector<float>& samples, double kept);

}  // namespace brevio::whisper
