#pragma once

#include "platform/speech/Recognizer.h"
#include "ui/AttributedLine.h"

#include <QList>
#include <QMap>
#include <QVector>

#include <span>
#include <vector>

namespace brevio {

// A long recording is told apart in windows of about ten minutes, each read
// from where the tracks are kept and attributed on its own; the remote
// voices of the windows are then matched by their sound, so that one person
// keeps one number over the whole meeting.
constexpr qsizetype kAttributionWindowSamples = 10 * 60 * 16000;

// One window's turns, on the window's own timeline, and the voice of each
// remote speaker it names.
struct WindowAttribution {
  double offset = 0;  // seconds from the start of the recording
  QList<AttributedLine> lines;
  QMap<QString, std::vector<float>> voices;
};

// The segments that start in [from, to) seconds, moved onto that window's
// timeline.
QVector<TranscriptionResult> resultsWithin(const QVector<TranscriptionResult>& results, double from, double to);

// Whether a line's speaker is one the attribution numbered ("Speaker 2").
bool isNumberedSpeaker(const QString& speaker);

// The voice of each numbered speaker over its lines in the window's samples
// (seconds on the window's timeline); empty for a speaker whose lines hold
// too little voice.
QMap<QString, std::vector<float>> voicesOfSpeakers(std::span<const float> samples, const QList<AttributedLine>& lines);

// Every window's lines on the recording's timeline, in order, with the
// numbered speakers renumbered across windows: voices closer than
// `threshold` are one person, numbered by first appearance. A numbered
// speaker without a voice keeps a number of its own.
QList<AttributedLine> joinWindows(const QList<WindowAttribution>& windows, float threshold);

}  // namespace brevio
