#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/SpeakerDiarizer.h"
#include "speech/speakers/DiarizedSegmentCleanup.h"
#include "ui/AttributedLine.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QList>
#include <QVector>

#include <functional>
#include <optional>
#include <span>

namespace brevio {

// The diarizer's speaker turns as segments with one speaker each.
QList<DiarizedSegment> segmentsOfTurns(const DiarizationOutcome& outcome);

// The recognizer's words grouped into segments wherever two words lie more
// than 0.15 s apart, each given the diarized speaker it overlaps most (no
// speaker when it overlaps none). A segment without word timings counts as
// one word.
QList<DiarizedSegment> attributeWordsToSpeakers(const QVector<TranscriptionResult>& results,
                                                const DiarizationOutcome& outcome);

using LanguageRecognizer = std::function<std::optional<QString>(const QString&)>;

// Speaker id → dominant language of its text, for speakers with at least 40
// characters of text and a recognised language.
QHash<int, QString> speakerLanguages(const QList<DiarizedSegment>& segments, const LanguageRecognizer& recognize);

// Whether a and b alternate (change hands at least twice) in the id sequence.
bool takeTurns(int a, int b, const QList<int>& ids);

// The speaker who is voiced on the microphone in at least a fifth of its
// half-second blocks (the most so), or none.
std::optional<int> micSpeaker(const QList<DiarizedSegment>& segments, std::span<const float> mic);

// The segments whose span is louder on the microphone than on the system
// audio: the user's, whichever cluster the diarizer put them in.
QSet<QUuid> segmentsLouderOnMic(const QList<DiarizedSegment>& segments, std::span<const float> mic,
                                std::span<const float> system);

// Lines of the segments: "You" for the user (speaker `you`, or a segment in
// `yours`), "Speaker N" for id N − 1, "Speaker ?" without one speaker;
// consecutive segments of one label join.
QList<AttributedLine> micOnlyLines(const QList<DiarizedSegment>& segments, std::optional<int> you,
                                   const QSet<QUuid>& yours = {});

}  // namespace brevio
