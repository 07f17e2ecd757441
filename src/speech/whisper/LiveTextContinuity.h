#pragma once

#include "platform/speech/Recognizer.h"
#include "speech/whisper/TranscriptUpdate.h"

namespace brevio {

// Drops from the start of `newText` the words that `previous` already ends
// with (at least two words, or the whole new text when it is one word).
QString trimOverlap(const QString& newText, const QString& previous);

// Cuts as many characters from the front of `lines` as trimOverlap cut from
// `untrimmed` to give `trimmed`, so text and lines stay in step.
QVector<LiveSpeakerLine> trimLeadingCharacters(const QVector<LiveSpeakerLine>& lines, const QString& trimmed,
                                               const QString& untrimmed);

// The two texts with a blank line between them; an empty side is left out.
QString joinParagraphs(const QString& first, const QString& second);

QString segmentsText(const QVector<RecognizedSegment>& segments);
QString linesText(const QVector<LiveSpeakerLine>& lines);

}  // namespace brevio
