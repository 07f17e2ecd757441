#pragma once

#include "audio/TrackSource.h"
#include "platform/speech/AgreedLanguage.h"
#include "platform/speech/Recognizer.h"

#include <functional>
#include <optional>
#include <utility>

namespace brevio {

// A half-open range of sample indices.
using SampleRange = std::pair<qsizetype, qsizetype>;

// How much of the newest audio the language guess listens to: 30 s.
constexpr qsizetype kLanguageDetectionSamples = 480000;

// The language of the samples by the one rule of agreedLanguage: when they
// hold voice and the recognizer is sure of it; under 4 s of audio is not
// asked, and longer audio is cut to its last 30 s. Every failure gives no
// language.
QCoro::Task<std::optional<QString>> detectSpokenLanguage(QVector<float> samples, PipelineHandle pipeline);

// The 30-s window (10-s steps) with the most signal, or the whole audio when
// shorter; none when even that window is near silence (RMS at most 0.01).
std::optional<SampleRange> loudestWindow(const QVector<float>& samples);

// How many windows the meeting's language is read on.
constexpr int kMeetingLanguageWindows = 5;

// The track's consecutive 30-s windows (the last may be shorter, but not
// under 4 s) with the most signal, up to `count` of them, in time order;
// windows near silence (RMS at most 0.01) are left out.
QVector<SampleRange> loudestWindows(const TrackSource& track, int count);

// The meeting's language, read by `read` on its loudest windows and weighed
// by their voice (a window the voice measure hears 10 s of voice in counts
// fully, as the recognizer's no-speech guess runs high on speech in a
// language it did not expect), so that a noise tail or a silent stretch does
// not decide it; none when no window holds speech or no language is clear.
// Runs on the caller's thread; never throws.
std::optional<QString> meetingLanguage(const TrackSource& track, const DecodingOptions::LanguageReader& read);

// What the final pass's windows start from when its first window cannot
// decide its own language: the meeting's language, read on the first call
// and answered again to the later ones (the pass decodes a long meeting in
// several transcriptions), so that it is read once at most and not at all
// when every first window decides for itself. Safe to call from the
// decoding thread of each transcription in turn.
std::function<std::optional<QString>(const DecodingOptions::LanguageReader&)> meetingLanguageOnce(TrackHandle track);

// Consecutive 30-s ranges covering every sample; none under one second.
QVector<SampleRange> seedWindows(qsizetype sampleCount);

}  // namespace brevio
