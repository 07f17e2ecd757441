#include "meeting/RetranscribedNote.h"

#include "meeting/NoteFile.h"
#include "vault/VaultStore.h"

namespace brevio {

namespace {

const QString kFoldEnd = QStringLiteral("</details>");

}  // namespace

bool transcribedOnBuiltInModel(const QString& noteText) {
  return VaultStore::frontmatterValue(QLatin1String(kTranscribedWithKey), noteText) ==
         QLatin1String(kBuiltInModelValue);
}

QString withNewTranscript(const QString& noteText, const NewTranscript& transcript) {
  const QString section = transcriptSection(transcript.lines, transcript.plain);
  QString text;
  if (const std::optional<qsizetype> start = VaultStore::transcriptStart(noteText)) {
    const qsizetype foldEnd = noteText.indexOf(kFoldEnd, *start);
    const QString after = foldEnd < 0 ? QString() : noteText.mid(foldEnd + kFoldEnd.size());
    text = noteText.left(*start) + (*start > 0 ? QStringLiteral("\n") : QString()) + section + after;
  } else {
    text = noteText;
    while (text.endsWith(u'\n')) text.chop(1);
    text += QStringLiteral("\n\n") + section;
  }
  text = VaultStore::settingFrontmatter(QStringLiteral("remote_speakers"), QString::number(transcript.remoteSpeakers), text);
  return VaultStore::settingFrontmatter(QLatin1String(kTranscribedWithKey), VaultStore::quotedValue(transcript.model), text);
}

bool applyNewTranscript(const QString& file, const NewTranscript& transcript) {
  const std::optional<QString> text = VaultStore::readText(file);
  if (!text || !transcribedOnBuiltInModel(*text)) return false;
  return VaultStore::saveNoteText(file, withNewTranscript(*text, transcript),
                                  QStringLiteral("Transcribe meeting again on Whisper"));
}

}  // namespace brevio
