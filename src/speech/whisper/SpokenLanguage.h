#pragma once

#include "platform/speech/Recognizer.h"

#include <optional>
#include <utility>

namespace brevio {

// A half-open range of sample indices.
using SampleRange = std::pair<qsizetype, qsizetype>;

// How much of the newest audio the language guess listens to: 30 s.
constexpr qsizetype kLanguageDetectionSamples = 480000;

// The language of the samples when the recognizer is confident (best
// language's probability at least 0.5); under 4 s of audio is not asked, and
// longer audio is cut to its last 30 s. Every failure gives no language.
QCoro::Task<std::optional<QString>> detectSpokenLanguage(QVector<float> samples, PipelineHandle pipeline);

// The 30-s window (10-s steps) with the most signal, or the whole audio when
// shorter; none when even that window is near silence (RMS at most 0.01).
std::optional<SampleRange> loudestWindow(const QVector<float>& samples);

// Consecutive 30-s ranges covering every sample; none under one second.
QVector<SampleRange> seedWindows(qsizetype sampleCount);

}  // namespace brevio
