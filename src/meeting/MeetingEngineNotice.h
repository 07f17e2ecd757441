#pragma once

#include "speech/parakeet/ParakeetModel.h"

#include <QString>

#include <optional>

namespace brevio {

// The panel's line when a meeting that would have run on Parakeet runs on
// Whisper: why Parakeet is not in use, and what really transcribes (the
// built-in English model when Whisper runs on the stand-in).
QString parakeetMissingNotice(ParakeetModel::State parakeet, bool whisperIsStandIn);

// Whether a problem line is one of those engine lines: a line about the
// microphone, which the user can act on, takes its place.
bool isParakeetMissingNotice(const QString& text);

// The engine line only takes the panel's problem line when nothing the user
// can act on is there: a meeting without a note model says so instead.
std::optional<QString> meetingEngineProblemText(bool noteModelSetUp, const std::optional<QString>& engineNotice);

}  // namespace brevio
