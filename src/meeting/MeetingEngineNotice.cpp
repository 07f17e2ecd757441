#include "meeting/MeetingEngineNotice.h"

namespace brevio {

namespace {

QString missingNotice(bool fetching, bool whisperIsStandIn) {
  const QString why = fetching ? QStringLiteral("Parakeet is still downloading") : QStringLiteral("Parakeet isn't installed");
  const QString engine = whisperIsStandIn ? QStringLiteral("the built-in English model") : QStringLiteral("Whisper");
  return why + QStringLiteral(", so this meeting is transcribed with ") + engine + u'.';
}

// "<what>: <the first sentence of why, lower-cased>", or <what> alone.
QString becauseOf(const QString& what, const QString& failure) {
  QString why = failure.trimmed();
  if (const qsizetype end = why.indexOf(QStringLiteral(". ")); end >= 0) why.truncate(end);
  while (why.endsWith(u'.')) why.chop(1);
  if (why.isEmpty()) return what;
  why[0] = why[0].toLower();
  return what + QStringLiteral(": ") + why;
}

const QString kDownloadAgain =
    QStringLiteral("To fetch Whisper again, choose Download again in Settings › General › Speech recognition.");

}  // namespace

QString parakeetMissingNotice(ParakeetModel::State parakeet, bool whisperIsStandIn) {
  const bool fetching = parakeet == ParakeetModel::State::Downloading || parakeet == ParakeetModel::State::Verifying;
  return missingNotice(fetching, whisperIsStandIn);
}

QString whisperStandInNotice(const QString& loadFailure) {
  return becauseOf(QStringLiteral("Whisper couldn't load"), loadFailure) +
         QStringLiteral(". This meeting is transcribed with the built-in English model meanwhile. ") + kDownloadAgain;
}

QString transcriptionStartFailedNotice(const QString& loadFailure) {
  return becauseOf(QStringLiteral("Transcription couldn't start"), loadFailure) +
         QStringLiteral(". What was recorded is kept and offered for recovery. ") + kDownloadAgain;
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
