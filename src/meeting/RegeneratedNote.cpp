#include "meeting/RegeneratedNote.h"

#include "meeting/TextRules.h"
#include "vault/VaultStore.h"

#include <QRegularExpression>

namespace brevio {
namespace {

const QString kTimeStamp = QStringLiteral("\\[\\d{1,3}:\\d{2}(:\\d{2})?\\]\\s*");

// "[1:02] Speaker 1:" anywhere: a title pasted from the transcript.
bool holdsTranscriptLine(const QString& title) {
  static const QRegularExpression line = text::pattern(kTimeStamp + QStringLiteral("[^\\[\\]:]{1,24}:"));
  return line.match(title).hasMatch();
}

}  // namespace

QString chooseRegeneratedTitle(const std::optional<QString>& current, const QString& reply, const QString& generated,
                               const QStringList& automatic) {
  if (current) {
    const QString title = text::trimWhite(*current);
    if (!title.isEmpty() && title != generated && !automatic.contains(title) && !holdsTranscriptLine(title))
      return title;
  }
  return reply.isEmpty() ? generated : reply;
}

QString titleFromTranscriptStart(const QString& transcript) {
  static const QRegularExpression leadingStamp = text::pattern(QStringLiteral("^") + kTimeStamp);
  QString start = text::trimWhite(transcript);
  start.remove(leadingStamp);
  const qsizetype colon = start.indexOf(QLatin1Char(':'));
  if (colon >= 0 && text::characterCount(start.left(colon)) <= 23) start = start.mid(colon + 1);
  const QString title = text::splitWords(start).mid(0, 7).join(QLatin1Char(' '));
  return title.isEmpty() ? QStringLiteral("Meeting") : title;
}

QString chooseSummary(const QString& fresh, const std::optional<QString>& previous,
                      const std::optional<QString>& current) {
  const QString before = text::trimSpacesAndTabs(previous.value_or(QString()));
  const QString now = text::trimSpacesAndTabs(current.value_or(QString()));
  return before != now ? now : fresh;
}

RegeneratedNoteResult applyRegeneratedNote(const QString& file, const RegeneratedNoteInput& input) {
  // The user's own notes are read before the body they live in is replaced.
  const auto before = VaultStore::readText(file);
  const QString yourNotes = before ? VaultStore::yourNotes(*before).value_or(QString()) : QString();

  QStringList body;
  if (!input.notes.isEmpty()) body << input.notes;
  if (!yourNotes.isEmpty()) body << yourNotes;
  if (!VaultStore::saveNotesBody(file, body.join(QStringLiteral("\n\n"))))
    return {false, input.title, input.summary, false};

  // A title or summary saved while the model was writing is the user's and wins.
  const auto titleNow = VaultStore::readText(file);
  const auto fileTitle = titleNow ? VaultStore::frontmatterValue(QStringLiteral("title"), *titleNow) : std::nullopt;
  const bool retitled = fileTitle && !text::trimSpacesAndTabs(*fileTitle).isEmpty() &&
                        (!input.previousTitle || *fileTitle != *input.previousTitle);
  const QString title = retitled ? *fileTitle : input.title;

  const auto summaryNow = VaultStore::readText(file);
  const auto fileSummary =
      summaryNow ? VaultStore::frontmatterValue(QStringLiteral("summary"), *summaryNow) : std::nullopt;
  const QString summary = chooseSummary(input.summary, input.previousSummary, fileSummary);

  if (!VaultStore::editNote(file, title, summary)) return {false, title, summary, false};
  const bool styleSaved = !input.styleSwitch || VaultStore::setNoteStyle(input.style, file);
  return {true, title, summary, styleSaved};
}

}  // namespace brevio
