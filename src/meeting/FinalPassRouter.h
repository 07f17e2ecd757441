#pragma once

#include "audio/TrackSource.h"
#include "recording/MeetingEngine.h"
#include "recording/RecoveryMeta.h"

#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <optional>

namespace brevio {

class LanguageReading;

// The evidence a meeting's final pass is chosen on: the spoken language of
// 30 s windows spread over the recording. English favours Parakeet; enough
// of any other language, also one Parakeet knows, calls for Whisper.
namespace FinalPassRouter {

struct WindowRead {
  double seconds = 0;  // how much of the recording the read stands for
  QString language;
  double p = 0;
  bool operator==(const WindowRead&) const = default;
};

struct StoredChoice {
  MeetingEngine engine = MeetingEngine::whisper;
  QString reason;
  bool operator==(const StoredChoice&) const = default;
};

inline constexpr qsizetype kWindowSamples = 480'000;  // 30 s
inline constexpr qsizetype kMostWindows = 120;

// The language of each spoken window, at most 120 evenly spaced; none for a
// recording under 30 s or when the reader cannot load.
QCoro::Task<QVector<WindowRead>> readWindows(TrackHandle samples, LanguageReading& reader);
// Whether Whisper is needed; none when no window was read with p ≥ 0.6.
std::optional<bool> decide(const QVector<WindowRead>& reads);
// The share of 0.1 s frames whose level passes the energy threshold 0.02.
double speechShare(const QVector<float>& samples);
// A Parakeet meeting's final pass by the language of its windows: Whisper
// when enough of another language is heard, else Parakeet; the
// reason names why ("whisper_non_english", "parakeet_english", or
// "parakeet_no_read" when no window could be judged).
struct LanguageChoice {
  MeetingEngine engine = MeetingEngine::parakeet;
  QString reason;
};
QCoro::Task<LanguageChoice> chooseByLanguage(TrackHandle samples, LanguageReading& reader);
// The same for a clip under one window that is mostly speech, read once as
// a whole; none when it is not such a clip or cannot be read with p ≥ 0.6.
QCoro::Task<std::optional<LanguageChoice>> chooseShortClipByLanguage(TrackHandle samples, LanguageReading& reader);

// The choice a resumed meeting recorded before it was interrupted.
std::optional<StoredChoice> persistedChoice(const RecoveryMeta& meta);

}  // namespace FinalPassRouter

}  // namespace brevio
