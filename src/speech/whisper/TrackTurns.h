#pragma once

#include "platform/speech/Recognizer.h"

#include <QVector>

#include <optional>

#include <utility>
#include <vector>

namespace brevio {

// Under this level (in a 0.1 s frame or over a segment) a track carries no speech.
inline constexpr float kSilentLevel = 0.003f;

// A stretch of one live segment carried by one track: the microphone (the
// user) or the system audio (the other side). Times are those of the segment.
struct TrackTurn {
  double start = 0;
  double end = 0;
  bool microphone = false;
  double voiced = 0;  // seconds in which this track carried the speech
  bool operator==(const TrackTurn&) const = default;
};

// The turns between the tracks within one segment, from the (microphone,
// system) levels of its consecutive frames starting at `start`, and for each
// frame the track the voice measure hears a voice on alone, if one
// (`heardAlone`, may be shorter or empty). A frame where both tracks are
// under the silence floor belongs to the track whose voice is heard there
// alone, else to none; a track's run shorter than a turn (a cough, a word of
// overlap) joins the turn around it. Fewer than two turns means the segment
// is one speaker's.
QVector<TrackTurn> trackTurns(const std::vector<std::pair<float, float>>& frames, double start, double end,
                              double frameSeconds, const std::vector<std::optional<bool>>& heardAlone = {});

// The segment cut at its turns. Words with times go to the turn holding their
// middle; without word times the text's words are shared out in proportion to
// each turn's voiced time, as speech runs at an even pace. A segment with
// fewer than two turns or words comes back whole.
QVector<RecognizedSegment> splitAtTurns(const RecognizedSegment& segment, const QVector<TrackTurn>& turns);

// Under the silence floor a track still tells whose words the recognizer
// heard when it is clearly the louder one, from the two tracks' levels: a
// quiet microphone beside system audio that carried nothing is the user, not
// whoever spoke before. Neither when both are as quiet.
std::optional<bool> clearlyLouderTrack(float mic, float system);

// A piece of one live segment and the track that carries its words: the
// microphone (true), the system audio (false), or neither, when both stay
// silent under every word of it.
struct TrackPiece {
  RecognizedSegment segment;
  std::optional<bool> microphone;
};

// The segment cut at its turns by the turn each word is spoken in, from the
// words' times against the (microphone, system) levels of the frames under
// them (frames of `frameSeconds` from the segment's start): a word goes to
// the turn with the most voice under it; a word over quiet goes with the word
// before it (the first ones with the first voiced word). Each piece knows its
// track, so a sentence the system audio never carried is one microphone
// piece however far the segment's own times reach into the other side's
// turn, and a turn the recognizer caught only a word of is still a turn.
// A soft voice's frames are its track's where the voice measure hears it
// there alone (`heardAlone`, as for trackTurns), so a soft sentence heard in
// one segment with the loud answer to it keeps its own turn. When no word is
// voiced, the segment is the track clearly louder under its words, if one
// is. Empty when the segment has no word times.
QVector<TrackPiece> piecesByWordTrack(const RecognizedSegment& segment,
                                      const std::vector<std::pair<float, float>>& frames, double frameSeconds,
                                      const std::vector<std::optional<bool>>& heardAlone = {});

}  // namespace brevio
