// The speech models as a new user meets them: a model hub that never
// answers (onboarding's voice beat, Parakeet's stalled download, the first
// meeting), and a hub that serves a small base model while the large one is
// still coming (an imported recording waits for it only while it comes).

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "platform/whisper/TinyWhisperModel.h"

#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");

// A hub that takes connections and never answers a byte: the kernel
// completes each connection on the listening socket, nobody reads it.
class SilentHub {
 public:
  SilentHub() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_socket, 256) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
  }
  ~SilentHub() {
    if (m_socket >= 0) ::close(m_socket);
  }
  SilentHub(const SilentHub&) = delete;
  SilentHub& operator=(const SilentHub&) = delete;

  bool ready() const { return m_port != 0; }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

 private:
  int m_socket = -1;
  quint16 m_port = 0;
};

// The hub's base model (a tiny checkpoint) and, as the large one's weights,
// `largeWeights`, each with the files that come before them.
void serveBothModels(World& world, const QByteArray& largeWeights) {
  const QByteArray base = "/openai/whisper-base/resolve/main/";
  const QByteArray large = "/openai/whisper-large-v3-turbo/resolve/main/";
  for (const QByteArray& repository : {base, large}) {
    world.modelServer().serveFile(repository + "config.json", test::tinyConfigJson({}));
    world.modelServer().serveFile(repository + "generation_config.json", test::tinyGenerationConfigJson({}));
    world.modelServer().serveFile(repository + "tokenizer.json", test::tinyTokenizerJson());
  }
  world.modelServer().serveFile(base + "model.safetensors", test::tinyWeights({}));
  // The large model's tokenizer comes from its own repository, before its weights.
  const QByteArray largeTokenizer = "/openai/whisper-large-v3/resolve/main/";
  world.modelServer().serveFile(largeTokenizer + "tokenizer_config.json", "{}");
  world.modelServer().serveFile(largeTokenizer + "tokenizer.json", test::tinyTokenizerJson());
  world.modelServer().serveFile(large + "model.safetensors", largeWeights);
}

// Starts the first meeting, which wants the base model, and opens Settings
// at the Speech recognition row; the settings card, or none.
std::optional<QRect> speechRowInTheFirstMeeting(World& world, qint64 pid) {
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording"))) return std::nullopt;
  if (!world.waitForLog(QStringLiteral("Meeting engine: "), 60000)) return std::nullopt;
  const std::optional<QRect> card = openSettings(world, pid);
  if (!card || !world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *card)) return std::nullopt;
  return card;
}

// Onboarding's voice beat with a hub that never answers: the field to try
// comes with the model that can be had (the English stand-in), without an
// interrupted download in between; Parakeet's stalled download says it
// stopped; the first meeting without a note model says so, not which
// engine the user never picked is missing; and the speech row says the hub
// does not answer while the meeting's Whisper download waits for it.
TEST(E2ESpeechModels, WithAHubThatNeverAnswersTheVoiceBeatTakesTheModelThatIsReady) {
  World::Options options;
  options.windowManager = true;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  SilentHub hub;
  ASSERT_TRUE(hub.ready());
  forgetEveryDefault(world);
  world.setDefault(QStringLiteral("modelHubBaseURL"), hub.url());
  auto accessibilityBus = startAccessibilityBus(world);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  ASSERT_TRUE(walkToTheDictationBeat(world)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("beat-waiting"));
  bool interrupted = false;
  const bool ready = waitUntil(
      [&] {
        const QString screen = world.desktop().readText();
        interrupted = interrupted || screen.contains(QStringLiteral("interrupted"));
        return screen.contains(QStringLiteral("Send the notes"));
      },
      240000);
  world.screenshot(QStringLiteral("beat-ready"));
  ASSERT_TRUE(ready) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  EXPECT_FALSE(interrupted) << "the beat said the download was interrupted while a model could be had";
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("pocketsphinx pipeline ready"))) << world.appLog().toStdString();
  ASSERT_TRUE(pressDoneOnceTheModelIsReady(world));

  // Parakeet's download from the silent hub is given up after a minute.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: parakeet install failed"), 180000)) << world.appLog().toStdString();
  const QString log = world.appLog();
  EXPECT_TRUE(log.contains(QStringLiteral("The speech model download stopped."))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("download was cancelled"))) << log.toStdString();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *card))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("download stopped"), *card, 20000))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-parakeet-stalled"), *card);
  const QString row = world.desktop().readText(*card);
  EXPECT_FALSE(row.contains(QStringLiteral("try again. Pick"))) << row.toStdString();
  world.desktop().key(QStringLiteral("Escape"));

  // The first meeting, with no note model chosen: that is what the panel says.
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("Meeting engine: "), 60000)) << world.appLog().toStdString();
  const std::optional<QRect> opened = openRecordingCard(world, pid);
  ASSERT_TRUE(opened) << world.appLog().toStdString();
  QRect area = *opened;
  const bool said = waitForTextOnCard(world, pid, QStringLiteral("No model is set up"), area, 20000);
  world.screenshot(QStringLiteral("first-meeting-card"), area);
  EXPECT_TRUE(said) << world.desktop().readText(area).toStdString();
  EXPECT_FALSE(world.desktop().readText(area).contains(QStringLiteral("transcribed with Whisper")))
      << world.desktop().readText(area).toStdString();

  // The meeting's Whisper download waits for the hub too: the speech row says
  // the hub does not answer, instead of minutes at "0 %".
  const std::optional<QRect> speechRow = openSettings(world, pid);
  ASSERT_TRUE(speechRow && world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *speechRow))
      << world.desktop().readText().toStdString();
  // The sentence wraps over lines as the row is wide.
  const bool answered = waitUntil(
      [&] { return world.desktop().readText(*speechRow).simplified().contains(QStringLiteral("does not answer")); }, 60000);
  world.screenshot(QStringLiteral("settings-speech-hub-does-not-answer"), *speechRow);
  ASSERT_TRUE(answered) << world.desktop().readText(*speechRow).toStdString() << world.appLog().toStdString();
  EXPECT_TRUE(world.desktop().readText(*speechRow).simplified().contains(QStringLiteral("The model hub at 127.0.0.1")))
      << world.desktop().readText(*speechRow).toStdString();
  world.desktop().key(QStringLiteral("Escape"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
}

// The hub has the small base model and is still sending the large one when
// an English recording is dropped on the library: the import waits for the
// large model while it comes, and goes on with the base model once that
// download has failed.
TEST(E2ESpeechModels, AnImportWaitsForTheLargeModelOnlyWhileItsDownloadRuns) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(QStringLiteral("Supplier call\nThe boxes ship on Friday.\n\n## Summary\nThe boxes ship."));
  // Far larger than anything else served, and no checkpoint at all.
  constexpr qsizetype kLargeBytes = 24 * 1024 * 1024;
  serveBothModels(world, QByteArray(kLargeBytes, 'x'));
  world.modelServer().holdFilesAfter(kLargeBytes / 4);
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper large: fetch starts"), 60000)) << world.appLog().toStdString();

  const QString recording = world.home() + QStringLiteral("/Supplier call.wav");
  ASSERT_TRUE(world.writeSpokenRecording(
      QStringLiteral("Good morning. The supplier ships the boxes on Friday, and we pay in March."), recording));
  const auto source = dropFileOnLibrary(world, recording, *window, [] {});
  ASSERT_TRUE(source);

  const QRect sidebar = librarySidebar(*window);
  const bool waiting = waitForText(world, QStringLiteral("Waits for the speech model"), sidebar, 60000).has_value();
  world.screenshot(QStringLiteral("import-waits-for-large"), *window);
  ASSERT_TRUE(waiting) << world.desktop().readText(*window).toStdString() << world.appLog().toStdString();
  EXPECT_FALSE(world.waitForFile(world.vault(), kNotePattern, 3000)) << "the import did not wait";

  // The rest of the large file comes, and it is no model: the download fails.
  world.modelServer().releaseFiles();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper large: fetch failed"), 120000)) << world.appLog().toStdString();
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  world.screenshot(QStringLiteral("import-noted-on-base"), *window);
  ASSERT_TRUE(note) << "the import was held after the large download ended:\n" << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("whisper pipeline ready for openai_whisper-base")))
      << world.appLog().toStdString();
}


// A returning user's first meeting fetches the base model while the large one
// comes too: the Speech row shows each download with its own bar and
// percentage, the base model's bar by bytes (its three small files and a
// tenth of its weights are a tenth of the model, not three quarters of its
// files), and follows the base model's install as it lands, with the
// settings left open.
TEST(E2ESpeechModels, TheSpeechRowShowsEachDownloadByItsBytesAndFollowsTheInstall) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  test::TinyWhisperShape heavy;
  heavy.encoderLayers = 6;
  heavy.decoderLayers = 6;
  const QByteArray weights = test::tinyWeights(heavy);
  serveBothModels(world, QByteArray(4 * weights.size(), 'x'));
  const QByteArray base = "/openai/whisper-base/resolve/main/";
  const QByteArray config = test::tinyConfigJson(heavy);
  const QByteArray generation = test::tinyGenerationConfigJson(heavy);
  world.modelServer().serveFile(base + "config.json", config);
  world.modelServer().serveFile(base + "generation_config.json", generation);
  world.modelServer().serveFile(base + "model.safetensors", weights);
  // Both weights files stop a tenth of the way through the base model's.
  world.modelServer().holdFilesAfter(weights.size() / 10);
  const double total = double(config.size() + generation.size() + test::tinyTokenizerJson().size() + weights.size());
  const int expected = int(100.0 * (total - double(weights.size()) + double(weights.size() / 10)) / total);
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));

  // The first meeting wants the base model.
  const std::optional<QRect> card = speechRowInTheFirstMeeting(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  // The row's lines grow while the downloads start, so the section's end is
  // kept in view: both download lines stand above it.
  const bool both = waitUntil(
      [&] {
        world.desktop().scrollUntilText(QStringLiteral("Fallback language"), *card);
        const QString shown = world.desktop().readText(*card);
        return shown.contains(QStringLiteral("Downloading the Whisper model,")) &&
               shown.contains(QStringLiteral("Downloading Whisper for more languages,"));
      },
      120000);
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Downloading the Whisper model"), *card));
  world.screenshot(QStringLiteral("settings-speech-both-downloading"), *card);
  ASSERT_TRUE(both) << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  const QString during = world.desktop().readText(*card);
  EXPECT_TRUE(during.contains(QStringLiteral(" %"))) << during.toStdString();

  static const QRegularExpression percent(QStringLiteral(R"(Downloading the Whisper model,\D*(\d+) ?%)"));
  int shown = -1;
  const bool held = waitUntil(
      [&] {
        const QRegularExpressionMatch match = percent.match(world.desktop().readText(*card));
        shown = match.hasMatch() ? match.captured(1).toInt() : -1;
        return shown >= expected - 1;
      },
      120000);
  world.screenshot(QStringLiteral("settings-speech-bar-by-bytes"), *card);
  ASSERT_TRUE(held) << "the bar read " << shown << " %, " << expected << " % by bytes\n"
                    << world.desktop().readText(*card).toStdString();
  pause(2000);  // the held weights send nothing more: the bar stays where the bytes are
  const QRegularExpressionMatch still = percent.match(world.desktop().readText(*card));
  ASSERT_TRUE(still.hasMatch()) << world.desktop().readText(*card).toStdString();
  EXPECT_LE(still.captured(1).toInt(), expected + 1) << world.desktop().readText(*card).toStdString();
  EXPECT_LT(still.captured(1).toInt(), 50) << "the bar counts files: " << world.desktop().readText(*card).toStdString();

  // The rest comes: the base model installs and the row says so at once.
  world.modelServer().releaseFiles();
  const bool followed = waitUntil(
      [&] {
        const QString row = world.desktop().readText(*card);
        return !row.contains(QStringLiteral("Downloading the Whisper model")) &&
               !row.contains(QStringLiteral("No Whisper model is installed yet"));
      },
      120000);
  world.screenshot(QStringLiteral("settings-speech-base-installed"), *card);
  EXPECT_TRUE(followed) << world.desktop().readText(*card).toStdString();
  world.desktop().key(QStringLiteral("Escape"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
}

}  // namespace
}  // namespace brevio::e2e
