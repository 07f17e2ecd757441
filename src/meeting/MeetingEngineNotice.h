#pragma once

#include "speech/parakeet/ParakeetModel.h"

#include <QString>

#include <optional>

namespace brevio {

// The panel's line when a meeting that would have run on Parakeet runs on
// Whisper: why Parakeet is not in use, and what really transcribes (the
// built-in English model when Whisper runs on the stand-in).
QString parakeetMissingNotice(ParakeetModel::State parakeet, bool whisperIsStandIn);

// The panel's line when the Whisper model does not load and the built-in
// English model transcribes instead: the first sentence of why
// (`loadFailure`), and where the model is fetched again.
QString whisperStandInNotice(const QString& loadFailure);

// The panel's line when no model can transcribe a meeting: the first
// sentence of why (`loadFailure`), that the recording is kept, and where the
// model is fetched again.
QString transcriptionStartFailedNotice(const QString& loadFailure);

// Whether a problem line is one of those engine lines: a line about the
// microphone, which the user can act on, takes its place.
bool isParakeetMissingNotice(const QString& text);

// The engine line only takes the panel's problem line when nothing the user
// can act on is there: a meeting without a note model says so instead.
std::optional<QString> meetingEngineProblemText(bool noteModelSetUp, const std::optional<QString>& engineNotice);

}  // namespace brevio
