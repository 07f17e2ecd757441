#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevio::whisper {

// A part with less voice than this is read as any language.
constexpr double kPartVoice = 1.0;

// Where the parts of a window end that its language may change between:
// at its pauses of 0.5 s or more (at most seven, the longest), each part
// reaching up to 1 s into the pause after it; a part with less than 1 s of
// voice joins the next (the last, the one before it). The last part ends at
// `windowEnd`.
std::vector<double> partEnds(const std::vector<VoicedSpan>& stretches, double windowEnd);

// A quiet this long between voiced stretches ends a speaker's turn: the
// recording's long quiets are shortened to less before it is read (the final
// pass's squeezeQuiet keeps one second of each of two or more).
inline constexpr double kTurnQuiet = 2.0;

// For each part ending at `ends` (partEnds of `stretches`), whether it opens
// a turn: it is the first, or the quiet before its voice lasts kTurnQuiet or
// more or holds one of `shortenedQuiets` (seconds, where a longer quiet was
// shortened). A part's language may be read with the parts of its turn
// before it, never across a turn's end.
std::vector<bool> partsOpeningTurns(const std::vector<VoicedSpan>& stretches, const std::vector<double>& ends,
                                    const std::vector<double>& shortenedQuiets);

// Whether the model's encoding of a window blends each part of it into the
// speech around it, so that a part's stretch of the window's encoder output
// reads as the window does whatever language the part is in: an encoder
// deeper than base's six layers (large-v3-turbo's 32 blend; base's keep a
// sentence of another language apart; the sizes between are taken to blend).
bool encodingBlendsParts(const WhisperDimensions& dimensions);

// The language reading of an encoded window: per-language log-probabilities,
// the likeliest, and the no-speech probability.
LanguageDetection languageReading(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio);

// The reading's three likeliest languages and its no-speech probability,
// for the debug lines.
QString likeliestLanguages(const LanguageDetection& reading);

// The frames [from, to) of the log-mel encoded alone, as a window of their
// own; none when cancelled.
std::shared_ptr<const CrossKeyValues> encodedPart(const WhisperBundle& bundle, const LogMel& mel, int from, int to,
                                                  const CancellationToken& cancelled);

// What a window decodes: from its start, so many frames of the log-mel,
// encoded, in one language.
struct WindowAudio {
  int frames = 0;
  std::shared_ptr<const CrossKeyValues> audio;
  std::vector<VoicedSpan> stretches;
  QString language;
  QString languageAfter;  // of a part cut at a change of language: the one the speech after the cut reads as
};

// A window with voice may change language inside it: English then German,
// one German sentence inside English, an English closing before more
// German. Its parts between pauses are read alone, in order, each in its
// own language (languageOfPart); at the first part read otherwise than the
// opening, the window is cut, and the opening decoded alone in its language;
// the next window starts at the change and is read afresh. A window whose
// parts all read as one language other than the window's is decoded whole
// in theirs; a window of one part, in the one its own reading is sure of. A
// window that reads as its own language throughout stays whole. A long
// quiet inside the window, or one shortened before the pass
// (`shortenedQuiets`), ends a speaker's turn: the part after it may be in a
// language its own reading hears though the window's does not, and a part's
// turn is read together only up to it. Each part is first read over its
// stretch of the window's own encoding; only a part that shows a sign of
// another language (doubtsPartLanguage) is encoded alone, and a part
// takes only a language someone in the recording speaks (someoneSpeaks; the
// recording's readings heard `recordingHeard`). A window of one part is read
// by the window's own reading.
//
// A part the window's encoding doubts is encoded alone only where the text
// the window decoded over it shows another language (`textShowsAnotherLanguage`,
// asked of the part's frames [from, to) and only of doubted parts, so that
// the window is decoded before its parts only where one is doubted): base's
// readings of a part's stretch are unsure of short English replies as of
// German sentences, while its decode in English turns only the German into
// unsure fragments. Where the window's decode ends before the part's voice
// (an English goodbye after a long quiet), its text says nothing of the
// part, which the next window reads afresh: on base the part is then encoded
// alone only where its stretch of the window reads another language likelier
// than the window's; where the encoding blends parts, the missing text is the
// sign, as before.
enum class PartText {
  InTheWindowsLanguage,
  AnotherLanguage,
  Unread,  // the decode ended before the part's voice
};
using PartTextCheck = std::function<PartText(int from, int to)>;
std::optional<WindowAudio> partBeforeLanguageChange(const WhisperBundle& bundle, const LogMel& mel, int seek,
                                                    int contentFrames, const LanguageDetection& reading,
                                                    const WindowAudio& window, const std::vector<double>& shortenedQuiets,
                                                    const QStringList& recordingHeard,
                                                    const PartTextCheck& textShowsAnotherLanguage,
                                                    const CancellationToken& cancelled);

}  // namespace brevio::whisper
