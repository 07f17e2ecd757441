#pragma once

#include "platform/speech/NormalizedWords.h"
#include "platform/speech/Recognizer.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace brevio {

// Special tokens ("<|en|>", "<|0.00|>") become a blank, runs of white space
// one blank, a blank after a hyphen inside a word goes (`closeHyphenGaps`),
// and the ends are trimmed.
QString stripSpecialTokens(const QString& text);

// "non- Friday" becomes "non-Friday": a recognizer that heard a pause after
// the hyphen writes a blank there. A hyphen left hanging before "and", "or",
// "to" and the like ("pre- and post-war", "Kinder- und Jugendbuch") keeps
// its blank, and a dash standing between blanks is no hyphen.
QString closeHyphenGaps(const QString& text);

// Why a decoded text is a loop of punctuation or of very few characters, or
// nothing when it reads like text.
std::optional<QString> degenerateTextReason(const QString& text);

// Removes segments that hold no speech: text over audio the recognizer's
// voice measure heard no voice in; where it heard none or measures none,
// those of a window the model took for silence and read as a guess
// (no-speech above 0.6, log-probability at most -1) and stock phrases
// invented over noise in a window whose speech it doubted (no-speech above
// 0.3); what a window every temperature failed on left where the model
// doubted its speech and either the voice measure heard no voice or the
// text loops; annotations ("[MUSIC]", "(applause)"), music symbols,
// repetition loops (within a segment, or across a doubted window's segments)
// and degenerate text. Results keep their order and count; a result that
// lost a segment is rebuilt from the kept ones. With a source label, one
// line per call reports what was dropped, each drop by its time and rule.
QVector<TranscriptionResult> dropNonSpeechSegments(const QVector<TranscriptionResult>& results,
                                                   const std::optional<QString>& source);
QVector<RecognizedSegment> dropNonSpeechSegments(const QVector<RecognizedSegment>& segments,
                                                 const std::optional<QString>& source);

// The segments' text of every result, joined by spaces, without special tokens.
QString spokenText(const QVector<TranscriptionResult>& results);

bool isNonSpeechAnnotation(const QString& cleanedText);
bool isRepetitionLoop(const QString& text, int minWords);

// Whether recognized text may be trusted to pin the spoken language: at
// least five words and none of the phrases the models invent over silence.
bool looksLikeRealSpeech(const QString& text);

}  // namespace brevio
