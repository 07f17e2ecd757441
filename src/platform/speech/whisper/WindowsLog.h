#pragma once

#include "platform/core/Log.h"

#include <QString>

namespace brevio::whisper {

// Each window's cut, temperature and verdict, and what the non-speech filter
// drops, at debug level ("in.corvellan.Brevio.WhisperWindows", off by default).
BREVIO_DECLARE_LOG_CATEGORY(lcWhisperWindows)

// Seconds as the window lines give them.
inline QString shownSeconds(double value) { return QString::number(value, 'f', 2); }

}  // namespace brevio::whisper
