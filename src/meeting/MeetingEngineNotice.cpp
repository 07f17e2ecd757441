#include "meeting/MeetingEngineNotice.h"

namespace brevio {

namespace {

QString missingNotice(bool fetching, bool whisperIsStandIn) {
  const QString why = fetching ? QStringLiteral("Parakeet is still downloading") : QStringLiteral("Parakeet isn't installed");
  const QString engine = whisperIsStandIn ? QStringLiteral("the built-in English model") : QStringLiteral("Whisper");
  return why + QStringLiteral(", so this meeting is transcribed with ") + engine + u'.';
}

}  // namespace

QString parakeetMissingNotice(ParakeetModel::State parakeet, bool whisperIsStandIn) {
  const bool fetching = parakeet == ParakeetModel::State::Downloading || parakeet == ParakeetModel::State::Verifying;
  return missingNotice(fetching, whisperIsStandIn);
}

bool isParakeetMissingNotice(const QString& text) {
  for (const bool fetching : {false, true})
    for (const bool standIn : {false, true})
      if (text == missingNotice(fetching, standIn)) return true;
  return false;
}

std::optional<QString> meetingEngineProblemText(bool noteModelSetUp, const std::optional<QString>& engineNotice) {
  if (!noteModelSetUp) return std::nullopt;
  return engineNotice;
}

}  // namespace brevio
