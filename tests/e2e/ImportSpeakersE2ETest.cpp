// An imported recording of three people (a British woman and a US man, both
// synthetic and close in pitch, and a woman's recorded telephone prompts as a
// telephone line carries them, in turns of varied length) becomes a note that
// names three speakers.

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/RealSpeech.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "speech/speakers/VoiceMixes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");

QString readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int remoteSpeakersField(const QString& note) {
  static const QRegularExpression field(QStringLiteral(R"(^remote_speakers: (\d+)$)"),
                                        QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = field.match(note);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST(E2EImportSpeakers, ARecordingOfThreeVoicesNamesThreeSpeakers) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(installRealWhisperBase(world));
  const auto& mixes = test::heldOutMixes();
  const auto mix = std::find_if(mixes.begin(), mixes.end(), [](const test::VoiceMix& m) {
    return QLatin1String(m.what) == QLatin1String("a low British woman, the recorded woman on a telephone line, a high US man");
  });
  ASSERT_NE(mix, mixes.end());
  ASSERT_EQ(mix->speakers(), 3);
  const std::optional<test::MixRecording> recording = test::recordMix(*mix);
  ASSERT_TRUE(recording) << "install espeak-ng, ffmpeg, asterisk-core-sounds-en-g722 and asterisk-core-sounds-en";
  const QString path = world.home() + QStringLiteral("/Support call.wav");
  ASSERT_TRUE(test::writeMixWav(*recording, path));
  world.modelServer().setReply(QStringLiteral("# Support call\n\n## Summary\n\nThree people talked.\n"));

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const auto source = dropFileOnLibrary(world, path, *window, [&] {
    waitForText(world, QStringLiteral("Drop to import"), *window, 15000);
    world.screenshot(QStringLiteral("import-three-voices-drop"), *window);
  });
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->output().contains("dropped 1")) << source->output().toStdString();

  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 480000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  EXPECT_TRUE(transcribedWithRealWhisper(world.appLog()));
  const QString text = readFile(*note);
  QSet<QString> speakers;
  for (const TranscriptLine& line : transcriptLines(*note)) speakers.insert(line.speaker);
  EXPECT_FALSE(speakers.contains(QStringLiteral("You"))) << "an import has no microphone:\n" << text.toStdString();
  EXPECT_EQ(speakers.size(), 3) << text.toStdString();
  EXPECT_EQ(remoteSpeakersField(text), 3) << text.toStdString();

  // The finished import's note: open in the detail, or opened from its row
  // as a user would when another note is showing. Its transcript names the three.
  const QRect detail = libraryDetail(*window);
  if (!waitForText(world, QStringLiteral("Three people"), detail, 15000)) {
    ASSERT_TRUE(clickText(world, QStringLiteral("Support call"), librarySidebar(*window), 60000))
        << world.desktop().readText(librarySidebar(*window)).toStdString();
  }
  EXPECT_TRUE(waitForText(world, QStringLiteral("Three people"), detail, 60000))
      << world.desktop().readText(detail).toStdString();
  world.screenshot(QStringLiteral("import-three-voices-note"), *window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  EXPECT_TRUE(waitForText(world, QStringLiteral("Speaker 3"), detail, 30000))
      << world.desktop().readText(detail).toStdString();
  waitUntilStill(world, QStringLiteral("the transcript of three voices"), *window);
  world.screenshot(QStringLiteral("import-three-voices-transcript"), *window);

  // Scrolled to its end, the transcript's last line reads above the player
  // bar that floats over the list.
  const QList<TranscriptLine> lines = transcriptLines(*note);
  ASSERT_FALSE(lines.isEmpty());
  const QStringList lastWords = lines.last().words.split(u' ', Qt::SkipEmptyParts);
  ASSERT_FALSE(lastWords.isEmpty());
  ScreenChange scrolled(world, detail);
  for (int i = 0; i < 40; ++i) world.desktop().click(detail.center(), Desktop::Button::WheelDown);
  scrolled.settled(QStringLiteral("the transcript scrolled to its end"));
  world.screenshot(QStringLiteral("import-three-voices-transcript-end"), *window);
  const QString opening = lastWords.mid(0, 3).join(u' ');
  EXPECT_TRUE(waitForText(world, opening, detail, 10000))
      << "the last line is covered: " << opening.toStdString() << "\n" << world.desktop().readText(detail).toStdString();
}

}  // namespace
}  // namespace brevio::e2e
