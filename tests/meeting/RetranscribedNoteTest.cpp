#include "meeting/RetranscribedNote.h"

#include "meeting/NoteFile.h"
#include "vault/VaultStore.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

NoteFileContent builtInNote() {
  NoteFileContent content;
  content.title = QStringLiteral("Supplier call");
  content.date = QDateTime(QDate(2026, 12, 28), QTime(10, 0), Qt::UTC);
  content.summary = QStringLiteral("The boxes ship.");
  content.remoteSpeakers = 1;
  content.builtInModel = true;
  content.sections = QStringLiteral("## Summary\nThe boxes ship.");
  content.liveNotes = {LiveNote{QUuid::createUuid(), 3.0, QStringLiteral("ask about the price"), std::nullopt}};
  content.lines = {{QStringLiteral("Speaker 1"), QStringLiteral("good morning the box is"), 0.5, 2.0}};
  return content;
}

const NewTranscript kWhisperTranscript{
    {{QStringLiteral("Speaker 1"), QStringLiteral("Good morning."), 0.5, 1.2},
     {QStringLiteral("Speaker 2"), QStringLiteral("The supplier ships the boxes on Friday."), 1.5, 4.0}},
    QString(),
    2,
    QStringLiteral("openai_whisper-base")};

// Who said what, as a note's transcript keeps it (its times to the second).
QStringList spoken(const QList<AttributedLine>& lines) {
  QStringList said;
  for (const AttributedLine& line : lines) said << line.speaker + QStringLiteral(": ") + line.text;
  return said;
}

TEST(RetranscribedNote, OnlyANoteMarkedAsTheBuiltInModelsOwesAPass) {
  const QString marked = composeNoteText(builtInNote());
  NoteFileContent plain = builtInNote();
  plain.builtInModel = false;
  EXPECT_TRUE(transcribedOnBuiltInModel(marked));
  EXPECT_FALSE(transcribedOnBuiltInModel(composeNoteText(plain)));
  EXPECT_FALSE(transcribedOnBuiltInModel(withNewTranscript(marked, kWhisperTranscript)));
  // The mark is read from the front matter only, not from a line of the body.
  EXPECT_FALSE(transcribedOnBuiltInModel(composeNoteText(plain) + QStringLiteral("\ntranscribed_with: built-in\n")));
}

TEST(RetranscribedNote, TheTranscriptIsReplacedAndEverythingBeforeItStays) {
  const QString before = composeNoteText(builtInNote());
  const QString after = withNewTranscript(before, kWhisperTranscript);

  EXPECT_EQ(spoken(VaultStore::transcriptLines(after)), spoken(kWhisperTranscript.lines));
  EXPECT_EQ(VaultStore::notesBody(after), VaultStore::notesBody(before));
  EXPECT_EQ(VaultStore::yourNotes(after), VaultStore::yourNotes(before));
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("title"), after), QStringLiteral("Supplier call"));
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("summary"), after), QStringLiteral("The boxes ship."));
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("remote_speakers"), after), QStringLiteral("2"));
  EXPECT_EQ(VaultStore::frontmatterValue(QLatin1String(kTranscribedWithKey), after), QStringLiteral("openai_whisper-base"));
  EXPECT_FALSE(after.contains(QStringLiteral("the box is")));
  // Composed anew, the note would read the same.
  NoteFileContent fresh = builtInNote();
  fresh.builtInModel = false;
  fresh.remoteSpeakers = 2;
  fresh.lines = kWhisperTranscript.lines;
  EXPECT_EQ(VaultStore::bodyAfterFrontmatter(after), VaultStore::bodyAfterFrontmatter(composeNoteText(fresh)));
}

TEST(RetranscribedNote, WhatTheUserWroteAfterTheTranscriptStaysAndANoteWithoutOneGetsIt) {
  const QString tail = QStringLiteral("\n\nA line the user added at the very end.");
  const QString after = withNewTranscript(composeNoteText(builtInNote()) + tail, kWhisperTranscript);
  EXPECT_TRUE(after.endsWith(QStringLiteral("</details>") + tail)) << after.toStdString();
  EXPECT_EQ(spoken(VaultStore::transcriptLines(after)), spoken(kWhisperTranscript.lines));

  const QString bare = QStringLiteral("---\ntitle: \"Bare\"\ntranscribed_with: built-in\n---\n# Bare\n\nSome notes.\n");
  const QString filled = withNewTranscript(bare, kWhisperTranscript);
  EXPECT_TRUE(filled.contains(QStringLiteral("# Bare\n\nSome notes.\n\n## Transcript"))) << filled.toStdString();
  EXPECT_EQ(spoken(VaultStore::transcriptLines(filled)), spoken(kWhisperTranscript.lines));

  NewTranscript withoutLines = kWhisperTranscript;
  withoutLines.lines.clear();
  withoutLines.plain = QStringLiteral("Good morning. The supplier ships the boxes on Friday.");
  EXPECT_TRUE(withNewTranscript(bare, withoutLines).contains(withoutLines.plain));
}

}  // namespace
}  // namespace brevio
