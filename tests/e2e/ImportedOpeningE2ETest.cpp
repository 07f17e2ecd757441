// A recording dropped on the library whose window base reads from its third
// sentence, 5.7 s in: the note holds the two sentences before it too.

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/RealSpeech.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");

// The app's own recording of a meeting's 10.3 s in espeak-ng's voice: the
// end of "[The kitchen on the third] floor gets a new coffee machine.", then
// "We should answer the partners before the end of the week." and "The
// parking garage closes early during the holidays.".
const QString kRecording = QStringLiteral(BREVIO_SOURCE_DIR "/tests/platform/whisper/opening-read-past.flac");

TEST(E2EImportedOpening, ARecordingWhoseWindowTheModelReadsFromItsThirdSentenceKeepsAllThree) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(installRealWhisperBase(world));
  const QString path = world.home() + QStringLiteral("/Facilities sync.flac");
  ASSERT_TRUE(QFile::copy(kRecording, path));
  world.modelServer().setReply(QStringLiteral("# Facilities sync\n\n## Summary\n\nThe garage closes early.\n"));

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const auto source = dropFileOnLibrary(world, path, *window, [] {});
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->output().contains("dropped 1")) << source->output().toStdString();
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << world.desktop().readText(*window).toStdString() << world.appLog().toStdString();
  waitUntilStill(world, QStringLiteral("the library after the import"), *window);
  world.screenshot(QStringLiteral("import-of-a-window-read-from-its-third-sentence"), *window);
  // Opened, the note's transcript shows the first of those sentences.
  ASSERT_TRUE(clickText(world, QStringLiteral("Facilities sync"), *window)) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), *window)) << world.desktop().readText(*window).toStdString();
  EXPECT_TRUE(waitUntil([&] { return world.desktop().findText(QStringLiteral("coffee machine"), *window).has_value(); }, 20000))
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("import-of-a-window-read-from-its-third-sentence-opened"), *window);

  QString heard;
  for (const TranscriptLine& line : transcriptLines(*note)) heard += u' ' + line.words.toLower();
  for (const char* said : {"coffee machine", "answer the partners", "parking garage closes early"})
    EXPECT_TRUE(heard.contains(QLatin1String(said))) << said << " is not in the note's transcript:" << heard.toStdString();
}

}  // namespace
}  // namespace brevio::e2e
