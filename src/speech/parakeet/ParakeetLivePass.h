#pragma once

#include "platform/core/AsyncStream.h"
#include "speech/parakeet/ParakeetMeeting.h"
#include "speech/whisper/TranscriptUpdate.h"

#include <memory>

namespace brevio {

class WhisperEngine;
class CaptureProcessor;

// A meeting on Parakeet, transcribed live: the engine keeps its capture,
// update stream and speaker memory; the sliding-window recognizer consumes
// the meeting's audio and its confirmed and volatile text become updates.
namespace ParakeetLivePass {

inline constexpr qsizetype kSeedMinimumSamples = 16000;
inline constexpr int kAudioPollMs = 100;

ParakeetStreamConfig streamConfig();

// Attaches to the engine's capture and starts the live task; throws
// "Transcription engine not loaded." without Parakeet models.
AsyncStream<TranscriptUpdate> start(WhisperEngine& engine);

// The pre-roll as seed text (empty when under a second or on failure); the
// pre-roll is taken out of the processor, so it is used once.
QCoro::Task<QString> preRollSeed(std::shared_ptr<CaptureProcessor> processor,
                                 std::shared_ptr<ParakeetModelSet> models);

}  // namespace ParakeetLivePass

}  // namespace brevio
