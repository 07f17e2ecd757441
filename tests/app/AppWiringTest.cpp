#include "app/AppWiring.h"
#include "recording/RecordingStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

QByteArray noteText(const char* audio, const char* sections) {
  return QByteArray("---\ntitle: Weekly\ndate: 2026-10-01T09:00:00Z\naudio: ") + audio +
         "\ntags: [meeting]\n---\n# Weekly\n\n" + sections + "\n## Transcript\n\n[0:01] You: Good morning.\n";
}

// The recordings store judges notes written in the vault's own format: a
// summary lets the audio go, the user's own notes alone do not.
TEST(AppWiring, RetentionReadsNotesThroughTheVault) {
  const RecordingStoreHooks hooks = recordingStoreHooksOverVault();
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  writeText(vault + QStringLiteral("/meetings/2026/10/summary.md"),
            noteText("summary.m4a", "## Summary\nWe agreed on the plan.\n\n## Your notes\nBring coffee.\n"));
  writeText(vault + QStringLiteral("/meetings/2026/10/mine.md"), noteText("mine.m4a", "## Your notes\nBring coffee.\n"));

  const std::vector<RetentionNote> notes = hooks.listNotes(vault);
  ASSERT_EQ(notes.size(), 2u);
  for (const RetentionNote& note : notes) {
    ASSERT_TRUE(note.date);
    EXPECT_EQ(note.date->toUTC(), QDateTime(QDate(2026, 10, 1), QTime(9, 0), Qt::UTC));
  }

  const QString recordings = test::makeTempFolder(QStringLiteral("recordings"));
  for (const char* name : {"summary.m4a", "mine.m4a"}) writeText(recordings + u'/' + QLatin1String(name), "aac");
  const QDateTime now(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
  EXPECT_EQ(sweepExpiredRecordings(notes, 30, now, recordings, {}, hooks), 1);
  EXPECT_FALSE(QFileInfo::exists(recordings + QStringLiteral("/summary.m4a")));
  EXPECT_TRUE(QFileInfo::exists(recordings + QStringLiteral("/mine.m4a")));
}

}  // namespace
}  // namespace brevio
