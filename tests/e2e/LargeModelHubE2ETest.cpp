// The speech models from a model hub as this machine's package cache is one:
// it serves each model's own repository and refuses every other (403), and
// it has no Parakeet (404). A new user's fresh home walks through
// onboarding; the large model then comes from its own repository alone,
// Settings says why it failed while the hub was down and that meeting notes
// come from it once it is in, and the next meeting's note is written by it.
// Quitting while a first download is under way ends the app cleanly, every
// way a user quits, and the next launch fetches only the rest.

#include "e2e/Desktop.h"
#include "e2e/ModelHub.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/RealSpeech.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/SoundServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/RealWhisperModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace brevio::e2e {
namespace {

const QString kBaseRepository = QStringLiteral("openai/whisper-base");
const QString kLargeRepository = QStringLiteral("openai/whisper-large-v3-turbo");
const QString kParakeetRepository = QStringLiteral("nvidia/parakeet-tdt-0.6b-v3");
const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");

// The published large checkpoint that ./scripts/test fetched, pinned.
QString realWhisperLargeFolder() {
  const QString folder = qEnvironmentVariable("BREVIO_REAL_WHISPER_LARGE");
  if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("model.safetensors")))) {
    ADD_FAILURE() << "BREVIO_REAL_WHISPER_LARGE names no published large checkpoint: run the tests through "
                     "./scripts/test, which fetches it (scripts/real-whisper-weights large).";
    return {};
  }
  return folder;
}

// Settings open at the Speech recognition row; the settings card, or none.
std::optional<QRect> speechRow(World& world, qint64 pid) {
  const std::optional<QRect> card = openSettings(world, pid);
  if (!card || !world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *card)) return std::nullopt;
  return card;
}

TEST(E2ELargeModelHub, AFreshHomeGetsTheLargeModelFromItsOwnRepositoryAndItsNoteComesFromIt) {
  World::Options options;
  options.freshHome = true;
  options.windowManager = true;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString base = test::realWhisperBaseFolder();
  ASSERT_FALSE(base.isEmpty());
  const QString large = realWhisperLargeFolder();
  ASSERT_FALSE(large.isEmpty());
  ModelHub hub;
  ASSERT_TRUE(hub.listen());
  hub.publishFolder(kBaseRepository, base);
  hub.publishFolder(kLargeRepository, large);
  hub.publishRepository(kParakeetRepository);
  // Down for the large model at first: the failure and its reason show.
  hub.answerFilesWith(kLargeRepository, 503);
  forgetEveryDefault(world);
  world.setDefault(QStringLiteral("modelHubBaseURL"), hub.url());
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(walkIntoTheLibrary(world)) << world.appLog().toStdString();

  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper large: fetch failed"), 240000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
  std::optional<QRect> card = speechRow(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("HTTP 503"), *card, 30000)) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("speech-row-failed"), *card);
  const QString failed = world.desktop().readText(*card);
  EXPECT_TRUE(failed.contains(QStringLiteral("could not be downloaded"))) << failed.toStdString();
  // Parakeet, which this hub does not have, is not what is in use.
  EXPECT_TRUE(failed.contains(QStringLiteral("does not have"))) << failed.toStdString();
  EXPECT_TRUE(failed.contains(QStringLiteral("Whisper recognises your speech"))) << failed.toStdString();
  EXPECT_FALSE(failed.contains(QStringLiteral("Pick it again to retry"))) << failed.toStdString();

  // The hub is back, slow enough to be seen at work; Retry starts the download at once.
  hub.answerFilesWith(kLargeRepository, 0);
  hub.setBytesPerSecond(60LL * 1000 * 1000);
  const std::optional<QRect> retry = world.desktop().findText(QStringLiteral("Retry"), *card);
  ASSERT_TRUE(retry) << world.desktop().readText(*card).toStdString();
  world.desktop().click(retry->center());
  ASSERT_TRUE(waitForText(world, QStringLiteral("Downloading Whisper for more languages"), *card, 30000))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("speech-row-downloading"), *card);

  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper large: on disk"), 300000)) << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("meeting notes now come from it"), *card, 30000))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("speech-row-installed"), *card);
  world.desktop().key(QStringLiteral("Escape"));
  for (const QString& request : hub.requests())
    EXPECT_FALSE(request.contains(QStringLiteral("/openai/whisper-large-v3/"))) << request.toStdString();

  // A meeting: its note is written from the large model's final pass.
  const int streamsBefore = captureStreams(world);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000));
  world.playSpeech(World::kSystemSink, QStringLiteral("The launch moves to May because the supplier is late."),
                   QStringLiteral("en-gb+m3"));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.0)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const auto note = world.waitForFile(world.vault(), kNotePattern, 400000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  // The meeting's final pass ran on the large model, whether the engine went
  // over to it before the meeting began, during it, or (on a busy machine)
  // only once the pass began.
  const QString log = world.appLog();
  EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("final pass: \\d+ s of audio on openai_whisper-large-v3-v20240930_turbo"))))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("final pass: large pipeline failed to build"))) << log.toStdString();
  const QString heard = wordsOf(transcriptLines(*note), true);
  EXPECT_LT(utteranceErrorRate(QStringLiteral("The launch moves to May because the supplier is late."), heard), 0.5)
      << heard.toStdString();
}

// Quitting while the first launch's model download is under way: every way
// a user quits ends the app with status 0 and no crash, at whatever moment
// of the transfer it comes.
TEST(E2ELargeModelHub, QuittingDuringTheFirstDownloadEndsCleanly) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ModelHub hub;
  ASSERT_TRUE(hub.listen());
  // The first launch's downloads: the large model's weights come slowly.
  for (const QString& repository : {kBaseRepository, kLargeRepository}) {
    hub.publishFile(repository, QStringLiteral("config.json"), test::tinyConfigJson({}));
    hub.publishFile(repository, QStringLiteral("generation_config.json"), test::tinyGenerationConfigJson({}));
    hub.publishFile(repository, QStringLiteral("tokenizer.json"), test::tinyTokenizerJson());
    hub.publishFile(repository, QStringLiteral("model.safetensors"), QByteArray(64 * 1024 * 1024, '\0'));
  }
  hub.publishRepository(kParakeetRepository);
  hub.setBytesPerSecond(200 * 1000);  // a slow line: the download stays under way
  world.setDefault(QStringLiteral("modelHubBaseURL"), hub.url());
  enum class Quit { signal, secondCopy, trayMenu };
  const QList<Quit> ways{Quit::signal, Quit::secondCopy, Quit::trayMenu};
  // A handful of quits in the suite; the stress run asks for hundreds
  // (BREVIO_QUIT_ROUNDS=200) on a loaded machine.
  const int rounds = std::max(6, qEnvironmentVariableIntValue("BREVIO_QUIT_ROUNDS"));
  for (int round = 0; round < rounds; ++round) {
    const QString name = QStringLiteral("app-%1").arg(round);
    const qsizetype asked = hub.requests().size();
    ASSERT_TRUE(world.startApp({}, name));
    const qint64 pid = world.app()->pid();
    ASSERT_TRUE(waitUntil(
        [&] {
          const QStringList requests = hub.requests().mid(asked);
          return std::any_of(requests.begin(), requests.end(), [](const QString& r) {
            return r.contains(QStringLiteral("whisper-large-v3-turbo/resolve/"));
          });
        },
        120000))
        << world.appLog().toStdString();
    // Anywhere from the small files to well into the weights.
    pause(int(QRandomGenerator::global()->bounded(4000)));
    std::unique_ptr<ChildProcess> second;
    switch (ways[round % ways.size()]) {
      case Quit::signal: ::kill(pid_t(pid), SIGTERM); break;
      case Quit::secondCopy: second = world.startProgram(name + QStringLiteral("-second"), tavlinExecutable(), {}); break;
      case Quit::trayMenu:
        ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
        ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Quit")));
        break;
    }
    ASSERT_TRUE(world.app()->waitForExit(60000)) << "round " << round;
    EXPECT_EQ(world.app()->exitStatus(), QProcess::NormalExit) << "round " << round << world.appLog().toStdString();
    EXPECT_EQ(world.app()->exitCode(), 0) << "round " << round;
    if (second) {
      second->stop();
      EXPECT_EQ(second->exitStatus(), QProcess::NormalExit) << "round " << round;
    }
  }
  // A crash leaves its report beside the app's data.
  QStringList reports;
  QDirIterator it(world.home(), {QStringLiteral("*.ips"), QStringLiteral("core")},
                  QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) reports << it.next();
  EXPECT_TRUE(reports.isEmpty()) << reports.join(u' ').toStdString();
}

// A quit during the large model's download keeps what came (the transfers
// end before the application goes, and the log says so), and the next
// launch asks the hub, whose answers name no version, only for the rest:
// its listing names the file's size and digest, and the whole file is
// checked against them.
TEST(E2ELargeModelHub, AQuitDuringTheDownloadKeepsWhatCameAndTheNextLaunchFetchesTheRest) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ModelHub hub;
  ASSERT_TRUE(hub.listen());
  const QByteArray weights = test::tinyWeights({});
  for (const QString& repository : {kBaseRepository, kLargeRepository}) {
    hub.publishFile(repository, QStringLiteral("config.json"), test::tinyConfigJson({}));
    hub.publishFile(repository, QStringLiteral("generation_config.json"), test::tinyGenerationConfigJson({}));
    hub.publishFile(repository, QStringLiteral("tokenizer.json"), test::tinyTokenizerJson());
    hub.publishFile(repository, QStringLiteral("model.safetensors"), weights);
  }
  hub.publishRepository(kParakeetRepository);
  // A slow line: the weights take some twenty seconds.
  hub.setBytesPerSecond(std::max<qint64>(2000, weights.size() / 20));
  world.setDefault(QStringLiteral("modelHubBaseURL"), hub.url());
  const QString largeWeights = QStringLiteral("GET /") + kLargeRepository + QStringLiteral("/resolve/main/model.safetensors");
  ASSERT_TRUE(world.startApp({}, QStringLiteral("first")));
  ASSERT_TRUE(waitUntil([&] { return hub.requests().contains(largeWeights); }, 120000)) << world.appLog().toStdString();
  // The quit comes once a good part of the weights is on its way, well
  // before their end.
  const qint64 sentAtTheWeights = hub.bytesSent();
  ASSERT_TRUE(waitFor(QStringLiteral("a quarter of the large weights to be sent"),
                      [&] { return hub.bytesSent() - sentAtTheWeights >= weights.size() / 4; }, 120000))
      << world.appLog().toStdString();
  ::kill(pid_t(world.app()->pid()), SIGTERM);
  ASSERT_TRUE(world.app()->waitForExit(60000));
  EXPECT_EQ(world.app()->exitCode(), 0);
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("quit: ended the downloads still running")))
      << world.appLog().toStdString();
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("whisper large: fetch failed"))) << world.appLog().toStdString();

  hub.setBytesPerSecond(0);
  const qint64 sentBefore = hub.bytesSent();
  ASSERT_TRUE(world.startApp({}, QStringLiteral("second")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper large: on disk"), 240000)) << world.appLog().toStdString();
  const QStringList ranges = hub.rangeRequests().filter(kLargeRepository + QStringLiteral("/model.safetensors@"));
  ASSERT_EQ(ranges.size(), 1) << hub.rangeRequests().join(u' ').toStdString() << "\n" << world.appLog().toStdString();
  const qint64 resumedAt = ranges.first().section(u'@', 1).toLongLong();
  EXPECT_GT(resumedAt, 0);
  EXPECT_LT(resumedAt, weights.size());
  // The second launch fetched the rest of the large weights, not the whole
  // (the base model's files may come again in full).
  EXPECT_LT(hub.bytesSent() - sentBefore, 2 * weights.size() - resumedAt + 64 * 1024);
}

}  // namespace
}  // namespace brevio::e2e
