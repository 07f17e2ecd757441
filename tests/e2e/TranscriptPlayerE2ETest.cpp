// The transcript player of a recorded meeting as a user meets it: a click on
// a turn plays the recording from there, heard on the speaker at once, and
// again on a second click later in the same session; settings opened while
// it plays dim the playing bar and the following turns as the rest.

#include "e2e/Desktop.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/SoundServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace brevio::e2e {
namespace {

const QString kTitle = QStringLiteral("Supplier boxes");
const QString kReply = kTitle + QStringLiteral("\nThe boxes arrive in April.\n\n## Summary\nThe boxes arrive in April.");

constexpr int kRate = 16000;
// Quieter than any speech, louder than nothing at all: the null sink's
// monitor carries exact zeros while nothing plays.
constexpr int kAudible = 300;

// The speaker's monitor recorded to a file by the sound server's own
// recorder, 16 kHz mono 16-bit, from the moment it starts.
class SpeakerRecording {
 public:
  explicit SpeakerRecording(World& world) : m_file(world.outputFolder() + QStringLiteral("/speaker.raw")) {
    m_recorder = world.startProgram(
        QStringLiteral("parec"), QStringLiteral("parec"),
        {QStringLiteral("--device=") + QLatin1String(World::kSystemSink) + QStringLiteral(".monitor"),
         QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
         QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"), m_file});
  }
  ~SpeakerRecording() {
    if (m_recorder) m_recorder->stop();
  }

  bool running() const { return m_recorder && m_recorder->running(); }
  // Samples recorded so far: the position of "now" in the recording.
  qint64 samples() const { return QFileInfo(m_file).size() / 2; }

  // The first sample at or after `from` louder than kAudible; -1 when none.
  qint64 firstSoundFrom(qint64 from) const {
    const QByteArray bytes = read();
    const auto* data = reinterpret_cast<const qint16*>(bytes.constData());
    for (qint64 i = from; i < bytes.size() / 2; ++i)
      if (std::abs(int(data[i])) > kAudible) return i;
    return -1;
  }
  // Whether the last `count` samples recorded are all quiet.
  bool quietForLast(qint64 count) const {
    const qint64 end = samples();
    const qint64 sound = firstSoundFrom(std::max<qint64>(0, end - count));
    return end >= count && sound < 0;
  }

 private:
  QByteArray read() const {
    QFile file(m_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString m_file;
  std::unique_ptr<ChildProcess> m_recorder;
};

// Clicks the turn whose speaker label reads `speaker` (on its time code: the
// label itself may be the rename button) and answers how many seconds passed
// on the speaker's monitor until the recording was heard; -1 when it was not
// heard within `limitSeconds`.
double secondsUntilHeard(World& world, SpeakerRecording& speaker, const QRect& label, double limitSeconds) {
  const QPoint timeCode(label.left() - 28, label.center().y());
  const qint64 clickedAt = speaker.samples();
  world.desktop().click(timeCode);
  waitUntil([&] { return speaker.samples() >= clickedAt + qint64(limitSeconds * kRate); }, 20000);
  const qint64 heard = speaker.firstSoundFrom(clickedAt);
  if (heard < 0 || heard - clickedAt > qint64(limitSeconds * kRate)) return -1;
  return double(heard - clickedAt) / kRate;
}

TEST(E2ETranscriptPlayer, AClickOnATurnIsHeardWithinASecondEveryTime) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  // Recording means capturing: the microphone and the speaker's monitor.
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= 2; }, 60000)) << world.appLog().toStdString();
  pause(1000);  // a user's moment between Start and the first words
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink,
                               QStringLiteral("Good morning. When do the new boxes arrive for the shops?")));
  pause(600);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("The new boxes arrive in April, and the printer needs two more "
                                              "weeks for the labels. After that the shops can order again."),
                               QStringLiteral("en-gb+m3")));
  pause(600);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Thank you. I will tell the customers.")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  ASSERT_TRUE(world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000))
      << "no note was written; the log:\n" << world.appLog().toStdString();

  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, kTitle.section(u' ', 0, 0), librarySidebar(*window)));
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  const std::optional<QRect> you = waitForText(world, QStringLiteral("You"), detail);
  ASSERT_TRUE(you) << "the transcript shows no turn of the user";
  world.screenshot(QStringLiteral("transcript-player"), *window);

  SpeakerRecording speaker(world);
  ASSERT_TRUE(waitUntil([&] { return speaker.running() && speaker.samples() >= kRate / 2; }, 10000))
      << "the speaker's monitor could not be recorded";
  ASSERT_TRUE(speaker.quietForLast(kRate / 4)) << "something plays before the click";

  const double first = secondsUntilHeard(world, speaker, *you, 1.0);
  EXPECT_GE(first, 0) << "the first click was not heard within a second";
  world.screenshot(QStringLiteral("transcript-playing"), *window);
  // The recording plays to its end, and the speaker falls silent.
  ASSERT_TRUE(waitUntil([&] { return speaker.quietForLast(kRate * 3 / 2); }, 120000))
      << "the recording never stopped playing";

  const double second = secondsUntilHeard(world, speaker, *you, 1.0);
  EXPECT_GE(second, 0) << "the second click was not heard within a second";
  std::cout << "heard " << first << " s and " << second << " s after the clicks\n";
}


// A meeting with a minute and a half of recording and a turn every two
// seconds, more than the transcript shows at once.
bool seedLongRecordedMeeting(World& world) {
  const QString audio = world.home() + QStringLiteral("/planning.m4a");
  if (world.run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=330:duration=90",
                                           "-ac", "1", "-c:a", "aac", audio}) != 0)
    return false;
  QString transcript;
  for (int i = 0; i < 40; ++i)
    transcript += QStringLiteral("[%1:%2] %3: Point number %4 of the plan, said at some length.\n")
                      .arg(i * 2 / 60)
                      .arg(i * 2 % 60, 2, 10, QLatin1Char('0'))
                      .arg(i % 2 ? QStringLiteral("Speaker 1") : QStringLiteral("You"))
                      .arg(i + 1);
  const QString path = world.vault() + QStringLiteral("/meetings/2026/03/2026-03-04-1000-planning.md");
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QStringLiteral("---\ntitle: \"Planning\"\ndate: %1\naudio: %2\n---\n\n# Planning\n\n- The plan holds.\n\n"
                            "## Transcript\n\n%3")
                 .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate), audio, transcript)
                 .toUtf8());
  file.close();
  return world.commitVaultAsIs();
}

// The brightest grey in `area` of the picture.
int brightestIn(const QImage& image, const QRect& area) {
  int brightest = -1;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
  return brightest;
}

// Settings opened while the recording plays lie over the whole library, the
// player with it: the bar, which redraws as the time runs on, and the turns,
// which scroll to follow the playback, are dimmed as the rest under the
// settings is, however the settings were opened.
void playUnderTheSettings(const QString& appearance, bool byKeyboard) {
  World::Options options;
  options.screen = QSize(1920, 1200);
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(seedLongRecordedMeeting(world));
  world.setDefault(QStringLiteral("appearance"), appearance);
  // A returning user left the library tall on a large screen: the player's
  // bar then stands below the settings card, in the dimmed part.
  world.setDefault(QStringLiteral("windowFrame.BrevioLibrary"),
                   QJsonObject{{QStringLiteral("x"), 60}, {QStringLiteral("y"), 40}, {QStringLiteral("width"), 1500},
                               {QStringLiteral("height"), 1120}});
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(clickText(world, QStringLiteral("Planning"), librarySidebar(*window)));
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  // The bar's time reads "0:00 / 1:30" at its right end; the bar is 400 wide.
  const std::optional<QRect> length = waitForText(world, QStringLiteral("1:30"), detail);
  ASSERT_TRUE(length) << world.desktop().readText(detail).toStdString();
  const QRect bar(length->right() - 400, length->top() - 8, 400, length->height() + 16);
  const QRect card = settingsCard(*window);
  ASSERT_FALSE(bar.intersects(card)) << "the card would cover the bar";
  // The turns beside the card, between it and the window's trailing edge.
  const QRect besideCard(QPoint(card.right() + 12, card.top()), QPoint(window->right() - 40, card.bottom()));

  // Played from a turn near the foot of what shows, so the list soon
  // scrolls to follow; the play button then stays under the pointer.
  const std::optional<QRect> turn = waitForText(world, QStringLiteral("number 12 of"), detail);
  ASSERT_TRUE(turn) << world.desktop().readText(detail).toStdString();
  ASSERT_TRUE(world.desktop().click(QPoint(turn->left() - 28, turn->center().y())));
  ASSERT_TRUE(world.desktop().moveTo(QPoint(bar.left() + 18, bar.center().y())));
  const QRect time = length->adjusted(-110, -4, 4, 4);
  ASSERT_TRUE(waitUntil([&] { return world.desktop().readText(time).contains(QStringLiteral("0:2")); }, 30000))
      << "the recording never started playing; the time reads " << world.desktop().readText(time).toStdString();
  const QImage playing(world.screenshot(QStringLiteral("playing-") + appearance, *window));

  if (byKeyboard) {
    ASSERT_TRUE(world.desktop().key(QStringLiteral("ctrl+comma")));
    ASSERT_TRUE(waitForText(world, QStringLiteral("Launch"), card));
  } else {
    ASSERT_TRUE(openSettings(world, pid)) << world.desktop().readText(*window).toStdString();
  }
  // The time runs on and the list follows the turns under the settings.
  QList<QImage> dimmed;
  for (int i = 0; i < 3; ++i) {
    pause(2500);
    dimmed.append(QImage(world.screenshot(QStringLiteral("playing-under-settings-%1-%2").arg(appearance).arg(i), *window)));
  }

  const QRect barInWindow = bar.translated(-window->topLeft());
  const QRect besideInWindow = besideCard.translated(-window->topLeft());
  ASSERT_FALSE(playing.isNull());
  const int barBefore = brightestIn(playing, barInWindow);
  const int besideBefore = brightestIn(playing, besideInWindow);
  ASSERT_GT(barBefore, 200) << "the bar shows nothing bright to compare";
  for (qsizetype i = 0; i < dimmed.size(); ++i) {
    ASSERT_FALSE(dimmed[i].isNull());
    // A 35 % black veil takes a bright 247 to 160.
    EXPECT_LT(brightestIn(dimmed[i], barInWindow), barBefore * 0.75) << "the bar is undimmed in picture " << i;
    EXPECT_LT(brightestIn(dimmed[i], besideInWindow), besideBefore * 0.75) << "turns are undimmed in picture " << i;
  }
}

TEST(E2ETranscriptPlayer, WhilePlayingTheSettingsFromTheTrayDimTheBarAndTheTurns) {
  playUnderTheSettings(QStringLiteral("light"), false);
}

TEST(E2ETranscriptPlayer, WhilePlayingTheSettingsByTheirShortcutDimTheBarAndTheTurnsInTheDark) {
  playUnderTheSettings(QStringLiteral("dark"), true);
}

}  // namespace
}  // namespace brevio::e2e
