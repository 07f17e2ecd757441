#pragma once

#include "platform/core/AsyncStream.h"
#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/Recognizer.h"

#include <functional>
#include <memory>

namespace brevio {

// The Parakeet side of meeting transcription: the live pass streams the
// meeting audio through the sliding-window manager and keeps the confirmed
// and still-changing text with the tokens behind it; the batch pass decodes
// a whole buffer. Both end in the same results as the Whisper passes, so
// what follows does not care which engine ran.
namespace ParakeetMeeting {

inline constexpr qsizetype kMinimumBatchSamples = 4800;
inline constexpr double kSegmentGap = 0.8;
inline constexpr double kSegmentSpan = 30.0;

struct Piece {
  QVector<ParakeetTokenTiming> tokens;
  bool operator==(const Piece&) const = default;
};

struct LiveState {
  QString confirmed;
  QString volatileText;
  QVector<Piece> confirmedPieces;
  QVector<Piece> volatilePieces;
  bool operator==(const LiveState&) const = default;
};

// Throws when the streaming manager cannot load the models or start.
QCoro::Task<LiveState> live(std::shared_ptr<ParakeetModelSet> models, AsyncStream<QVector<float>> audio,
                            ParakeetStreamConfig config, std::function<void(const LiveState&)> onUpdate);
// Empty for buffers under 0.3 s; throws the decoder's failures.
QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, std::shared_ptr<ParakeetModelSet> models);

QVector<TranscriptionResult> results(const ParakeetResult& result);
QVector<ParakeetWord> words(const QVector<ParakeetTokenTiming>& tokens);
QVector<RecognizedSegment> segments(const QVector<ParakeetWord>& words, double offset);
void apply(const ParakeetStreamUpdate& update, const QString& confirmed, const QString& volatileText,
           LiveState& state);

}  // namespace ParakeetMeeting

}  // namespace brevio
