#pragma once

#include "platform/speech/ParakeetBackend.h"

#include <QString>
#include <QVector>

#include <optional>

namespace brevio::parakeet {

// A take decoded once as it was held, and again, longer, with only its tail
// decoded anew: the earlier decode's words are kept up to a word the tail's
// decode heard too, where both have heard enough around it to agree, and
// the tail's words follow from there. A whole decode hears every word with
// all the audio around it; words kept from the earlier decode had at least
// kSettledRightContext of audio after them, and those taken from the tail at
// least kTailLeftContext before them, and the two agree at the word they
// meet on, or the tail's words are not used.

// A decode of a take's first `seconds`; its tokens timed in the take.
struct SettledDecode {
  QVector<ParakeetTokenTiming> tokens;
  double seconds = 0;
};

// The audio a kept word had after it in the earlier decode.
inline constexpr double kSettledRightContext = 0.6;
// The audio the tail's decode hears before the word it meets the earlier
// decode's on, at least, and where it begins before the latest such word.
inline constexpr double kTailLeftContext = 0.6;
inline constexpr double kTailLeadIn = 1.2;
// How far apart the two decodes may place the start of the word they meet
// on: a decode that begins elsewhere times the same word up to a few of the
// encoder's frames apart, more so near its own beginning.
inline constexpr double kMeetingTolerance = 0.32;
// Less than this cut from the front of the take is not worth the risk.
inline constexpr double kLeastTailSaving = 0.5;

// The take's 16 kHz sample the tail's decode begins at: kTailLeadIn before
// the latest word of `settled` (after its first) that had its right context,
// on the encoder's 80 ms frames so that the frames both decodes hear line up;
// none when that would cut less than kLeastTailSaving, or no word qualifies.
std::optional<qsizetype> tailDecodeStart(const SettledDecode& settled);

// The take's tokens: those of `settled` before the latest word the tail's
// decode (`tail`, timed in the take, begun at `tailStart`) agrees on, spelled
// with the same pieces and starting within kMeetingTolerance, then the
// tail's from that word on; none where no word of the overlap agrees.
std::optional<QVector<ParakeetTokenTiming>> joinedAtAgreement(const SettledDecode& settled,
                                                              const QVector<ParakeetTokenTiming>& tail,
                                                              double tailStart);

// The tokens moved `seconds` later.
QVector<ParakeetTokenTiming> shiftedBy(QVector<ParakeetTokenTiming> tokens, double seconds);

// The text the tokens' shares spell, trimmed: a whole decode's own text.
QString textOfTimings(const QVector<ParakeetTokenTiming>& tokens);

}  // namespace brevio::parakeet
