// A recording of under a second, one word ("Yes."), dropped on the library:
// the user is told, in a sentence, what became of it.

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/RealSpeech.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");

// Seconds of a 16-bit mono WAV file by its data chunk.
double wavSeconds(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = file.readAll();
  const qsizetype data = bytes.indexOf("data");
  if (data < 0 || bytes.size() < 28) return -1;
  const auto sampleRate = qFromLittleEndian<quint32>(bytes.constData() + 24);
  const auto dataBytes = qFromLittleEndian<quint32>(bytes.constData() + data + 4);
  return double(dataBytes) / 2.0 / double(sampleRate);
}

struct ShortFile {
  const char* name;
  const char* extension;
  double padTo = 0;  // seconds of the file with quiet after the word; 0 for the word alone
};

class E2EShortImport : public testing::TestWithParam<ShortFile> {};

TEST_P(E2EShortImport, ARecordingOfUnderASecondIsAnsweredWithASentence) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(installRealWhisperBase(world));
  const QString wav = world.root() + QStringLiteral("/Yes.wav");
  ASSERT_TRUE(world.writeSpokenRecording(QStringLiteral("Yes."), wav));
  const double seconds = wavSeconds(wav);
  ASSERT_GT(seconds, 0.3);
  ASSERT_LT(seconds, 1.0) << "the recording should be under a second";
  const QString path = world.home() + QStringLiteral("/Yes.") + QLatin1String(GetParam().extension);
  QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav};
  if (GetParam().padTo > 0)
    arguments << QStringLiteral("-af") << QStringLiteral("apad=whole_dur=%1").arg(GetParam().padTo);
  QByteArray output;
  ASSERT_EQ(world.run(QStringLiteral("ffmpeg"), arguments << path, &output), 0) << output.toStdString();
  world.modelServer().setReply(QStringLiteral("# Yes\n\n## Summary\n\nSomeone said yes.\n"));

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const auto source = dropFileOnLibrary(world, path, *window, [] {});
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->output().contains("dropped 1")) << source->output().toStdString();

  const QString sentence = QStringLiteral("shorter than a second");
  std::optional<QString> note;
  const bool answered = waitUntil(
      [&] {
        note = world.waitForFile(world.vault(), kNotePattern, 0);
        return note || world.desktop().findText(sentence, *window);
      },
      300000);
  waitUntilStill(world, QStringLiteral("the library after the short import"), *window);
  world.screenshot(QStringLiteral("import-under-a-second-") + QLatin1String(GetParam().name), *window);
  ASSERT_TRUE(answered) << "neither a note nor a sentence:\n"
                        << world.desktop().readText(*window).toStdString() << world.appLog().toStdString();
  if (note) {
    // The rows move until the import is over: the note being written, then
    // the done row settling and going. Once they rest nothing reads
    // "Importing…", nor on the way there.
    bool importing = false;
    const bool rested = waitUntil(
        [&] {
          importing = importing || world.desktop().findText(QStringLiteral("Importing"), *window).has_value();
          return importing || waitUntilStill(world, QStringLiteral("the rows after the note"), *window, 1000);
        },
        120000);
    world.screenshot(QStringLiteral("import-under-a-second-done-") + QLatin1String(GetParam().name), *window);
    EXPECT_TRUE(rested) << world.desktop().readText(*window).toStdString();
    EXPECT_FALSE(importing) << "the row still read \"Importing\" after its note was made:\n"
                            << world.desktop().readText(*window).toStdString();
    return;
  }
  // Refused: the row says why in a sentence the user can read whole.
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("This recording is shorter than a second."), *window))
      << world.desktop().readText(*window).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, E2EShortImport,
                         testing::Values(ShortFile{"wav", "wav"}, ShortFile{"m4a", "m4a"}, ShortFile{"mp3", "mp3"},
                                         ShortFile{"flac", "flac"},
                                         ShortFile{"wav_of_1_2_s", "wav", 1.2}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio::e2e
