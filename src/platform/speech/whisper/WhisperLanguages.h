#pragma once

#include <QString>
#include <QStringList>

namespace brevio {

// The language codes the published Whisper checkpoints know, in their
// tokenizer's order: mostly ISO 639-1, with the three-letter haw and yue and
// Whisper's own jw (Javanese) and no (Norwegian) among them.
const QStringList& whisperLanguageCodes();
bool isWhisperLanguage(const QString& code);

}  // namespace brevio
