#include "e2e/Desktop.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/RealSpeech.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/WordErrorRate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace brevio::e2e {
namespace {

// The last value a line "<prefix>: …" of the program's output carried.
QString lastReported(ChildProcess& program, const QString& prefix) {
  QString value;
  for (const QByteArray& line : program.output().split('\n')) {
    const QString text = QString::fromUtf8(line).remove(u'\r');
    if (text.startsWith(prefix + QStringLiteral(": "))) value = text.mid(prefix.size() + 2);
  }
  return value;
}

// What the app logs once a take's microphone delivers.
const QString kMicUp = QStringLiteral("dictation: mic up in");

World::Options desktopWithAccessibility() {
  World::Options options;
  options.windowManager = true;
  options.accessibility = true;
  options.modelServer = false;
  return options;
}

struct DictationWorld {
  DictationWorld() = default;
  explicit DictationWorld(const World::Options& options) : world(options) {}

  World world{desktopWithAccessibility()};
  std::unique_ptr<ChildProcess> target;

  // The app armed and the target's field focused: the next take is the
  // first one after the launch, whether or not the model is loaded yet.
  ::testing::AssertionResult start(const QStringList& targetArguments) {
    const ::testing::AssertionResult launched = launch(targetArguments, true);
    if (!launched) return launched;
    return prepareTake();
  }

  // The target program and the app, with dictation on or off at launch.
  ::testing::AssertionResult launch(const QStringList& targetArguments, bool enabled) {
    if (!world.ready()) return ::testing::AssertionFailure() << world.problem().toStdString();
    if (enabled) world.setDefault(QStringLiteral("dictationM1Enabled"), true);
    // The engine choice is settled: no engine swap in the middle of the test.
    world.setDefault(QStringLiteral("dictationEngine"), QStringLiteral("whisper"));
    world.setDefault(QStringLiteral("dictationEngineMigration"), 3);
    target = world.startProgram(QStringLiteral("target"), QStringLiteral(DICTATION_TARGET_EXECUTABLE),
                                targetArguments + QStringList{QStringLiteral("--clipboard"), QStringLiteral("kept safe")});
    if (!target || !waitUntil([&] { return target->output().contains("ready"); }, 20000))
      return ::testing::AssertionFailure() << "the target program did not come up";
    if (!world.startApp()) return ::testing::AssertionFailure() << "the app did not start";
    if (enabled && !world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 30000))
      return ::testing::AssertionFailure() << world.appLog().toStdString();
    return ::testing::AssertionSuccess();
  }

  // Gives the field the focus the way a user would: brings its window up and
  // clicks into it.
  ::testing::AssertionResult prepareTake() { return focus(*target); }

  ::testing::AssertionResult focus(ChildProcess& program, QPoint offset = QPoint(60, 30)) {
    QList<ScreenWindow> windows;
    waitUntil([&] { return !(windows = world.desktop().visibleWindows(program.pid())).isEmpty(); }, 20000);
    if (windows.isEmpty()) return ::testing::AssertionFailure() << "the program shows no window";
    world.desktop().xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first().id});
    world.desktop().clickInWindow(windows.first().id, offset);
    return ::testing::AssertionSuccess();
  }

  // Whether the target's field came to show other text than `before`,
  // within far more than a first take parked for the model's load and
  // decoded on a busy machine needs.
  bool fieldChanged(const QString& before = {}) {
    return waitUntil(
        [&] {
          const QString now = lastReported(*target, QStringLiteral("text"));
          return !now.isEmpty() && now != before;
        },
        kTakeLandsWithin);
  }

  static constexpr int kTakeLandsWithin = 240000;

  // Holds the key (Right Ctrl unless told), speaks into the microphone and
  // lets go.
  bool dictate(const QString& words, const QString& key = QStringLiteral("Control_R")) {
    const qsizetype micsBefore = world.appLog().count(kMicUp);
    world.desktop().xdotool({QStringLiteral("keydown"), key});
    const bool opened = world.waitForLog(QStringLiteral("dictation: session on"), 60000);
    // The words play once the take's microphone listens: played before, a
    // busy machine's late start loses them.
    const bool listening = waitUntil([&] { return world.appLog().count(kMicUp) > micsBefore; }, 60000);
    world.playSpeech(World::kMicrophoneSink, words);
    waitUntil([] { return false; }, 300);
    const std::optional<ScreenWindow> pill = pillWindow();
    world.screenshot(QStringLiteral("listening"));
    if (pill) world.screenshot(QStringLiteral("listening-pill"), pill->geometry.adjusted(-20, -20, 20, 20));
    world.desktop().xdotool({QStringLiteral("keyup"), key});
    EXPECT_TRUE(pill.has_value()) << "no pill while listening";
    EXPECT_TRUE(listening) << "the take's microphone never came up";
    return opened;
  }

  // Holds the key and speaks `words`, letting go as the sound is cut off
  // `cutMilliseconds` into its last word's end: the user still speaking.
  bool dictateLettingGoMidWord(const QString& words, int cutMilliseconds, const QString& key = QStringLiteral("Control_R")) {
    const QString spoken = world.root() + QStringLiteral("/mid-word.wav");
    const QString cut = world.root() + QStringLiteral("/mid-word-cut.wav");
    QByteArray output;
    if (world.run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                               QStringLiteral("150"), QStringLiteral("-w"), spoken, words},
                  &output) != 0) {
      ADD_FAILURE() << "espeak-ng failed: " << output.toStdString();
      return false;
    }
    // The quiet espeak-ng ends on goes, then the end of the last word.
    const QString voiced = world.root() + QStringLiteral("/mid-word-voiced.wav");
    const QStringList unquieted{spoken,           voiced,           QStringLiteral("reverse"), QStringLiteral("silence"),
                                QStringLiteral("1"), QStringLiteral("0.02"), QStringLiteral("0.5%"),
                                QStringLiteral("reverse")};
    const QStringList trimming{voiced, cut, QStringLiteral("trim"), QStringLiteral("0"),
                               QStringLiteral("-%1").arg(double(cutMilliseconds) / 1000.0)};
    if (world.run(QStringLiteral("sox"), unquieted, &output) != 0 || world.run(QStringLiteral("sox"), trimming, &output) != 0) {
      ADD_FAILURE() << "sox failed: " << output.toStdString();
      return false;
    }
    const qsizetype micsBefore = world.appLog().count(kMicUp);
    world.desktop().xdotool({QStringLiteral("keydown"), key});
    const bool opened = world.waitForLog(QStringLiteral("dictation: session on"), 60000);
    const bool listening = waitUntil([&] { return world.appLog().count(kMicUp) > micsBefore; }, 60000);
    const bool played = world.run(QStringLiteral("paplay"),
                                  {QStringLiteral("--device=") + QLatin1String(World::kMicrophoneSink), cut}, &output,
                                  120000) == 0;
    world.desktop().xdotool({QStringLiteral("keyup"), key});
    EXPECT_TRUE(played) << "paplay failed: " << output.toStdString();
    EXPECT_TRUE(listening) << "the take's microphone never came up";
    return opened && played;
  }

  // The pill's window: the app's wide, low strip (the tray icon is a small square).
  std::optional<ScreenWindow> pillWindow() {
    for (const ScreenWindow& window : world.desktop().visibleWindows(world.app()->pid())) {
      const QRect& g = window.geometry;
      if (g.height() >= 40 && g.height() <= 70 && g.width() >= 80 && g.width() <= 600) return window;
    }
    return std::nullopt;
  }

  // The position saved for the pill on its screen, as the app stored it.
  QJsonArray savedPillOrigin() const {
    QFile file(world.configHome() + QStringLiteral("/Brevio/defaults.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonObject defaults = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
      if (it.key().startsWith(QStringLiteral("brevioDictationHUDOrigin."))) return it.value().toArray();
    return {};
  }

  QJsonArray history() const {
    QFile file(world.dataHome() + QStringLiteral("/Brevio/dictation-history/index.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).array();
  }
};

TEST(E2EDictation, HeldKeySpeechLandsInTheFocusedFieldAndTheClipboardComesBack) {
  DictationWorld dictation;
  // The published base model, installed as its download leaves it: the
  // first take after the launch lands with the words spoken.
  ASSERT_TRUE(installRealWhisperBase(dictation.world));
  ASSERT_TRUE(dictation.start({}));
  const QString spoken = QStringLiteral("hello world, this is a test of dictation.");
  ASSERT_TRUE(dictation.dictate(spoken)) << dictation.world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !lastReported(*dictation.target, QStringLiteral("text")).isEmpty(); },
                        DictationWorld::kTakeLandsWithin))
      << dictation.world.appLog().toStdString();
  const QString typed = lastReported(*dictation.target, QStringLiteral("text"));
  const double errorRate = test::wordErrorRate(spoken, typed);
  std::cout << "dictation word error rate " << errorRate << ": " << typed.toStdString() << std::endl;
  // A dictated sentence is worth keeping when the words that carry it land
  // as said and at most one small word in eight needs mending (this voice's
  // "of" is heard as "on"). The test microphone only delivers once the
  // speech plays, so the take opens on its first word; read without quiet
  // in front it came out as "The Low World, …", which fails both.
  const QStringList heard = test::scoredWords(typed);
  for (const char* word : {"hello", "world", "test", "dictation"})
    EXPECT_TRUE(heard.contains(QLatin1String(word))) << word << " is missing from \"" << typed.toStdString() << "\"";
  EXPECT_LE(errorRate, 1.0 / 8) << "the take landed as \"" << typed.toStdString() << "\"";
  EXPECT_TRUE(transcribedWithRealWhisper(dictation.world.appLog()));
  dictation.world.screenshot(QStringLiteral("inserted"));
  ASSERT_TRUE(dictation.world.waitForLog(QStringLiteral("insertion via Ctrl+V — landed"), 10000))
      << dictation.world.appLog().toStdString();
  // The clipboard holds what it held before the take.
  EXPECT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("clipboard")) == QStringLiteral("kept safe"); },
                        10000))
      << dictation.target->output().toStdString();
  // The history file and the tray's "Recent dictations" list the take.
  ASSERT_TRUE(waitUntil([&] { return !dictation.history().isEmpty(); }, 10000));
  const QString recorded = dictation.history().first().toObject().value(QStringLiteral("text")).toString();
  EXPECT_EQ(recorded, typed.trimmed());
  const qint64 pid = dictation.world.app()->pid();
  ASSERT_TRUE(dictation.world.desktop().openTrayMenu(pid).has_value());
  const auto entry = dictation.world.desktop().findText(QStringLiteral("Recent dictations"));
  ASSERT_TRUE(entry.has_value()) << dictation.world.desktop().readText().toStdString();
  dictation.world.desktop().moveTo(entry->center());
  waitUntil([] { return false; }, 800);
  dictation.world.screenshot(QStringLiteral("recent-dictations"));
  const QString firstWord = recorded.section(u' ', 0, 0).remove(QRegularExpression(QStringLiteral("[^\\w]")));
  EXPECT_TRUE(dictation.world.desktop().findText(firstWord).has_value()) << dictation.world.desktop().readText().toStdString();
  dictation.world.desktop().closeMenu(pid);
}

// The key let go while the user still speaks, in the last word and after a
// pause that began a decode of the take so far: every word said before the
// key-up lands in the field, none left behind by that decode.
TEST(E2EDictation, AKeyLetGoMidWordLandsEveryWordSaidBeforeIt) {
  DictationWorld dictation;
  ASSERT_TRUE(installRealWhisperBase(dictation.world));
  ASSERT_TRUE(dictation.start({}));
  ASSERT_TRUE(dictation.dictateLettingGoMidWord(
      QStringLiteral("please call me tomorrow morning. send the report to the whole team by friday"), 150))
      << dictation.world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !lastReported(*dictation.target, QStringLiteral("text")).isEmpty(); },
                        DictationWorld::kTakeLandsWithin))
      << dictation.world.appLog().toStdString();
  ASSERT_TRUE(dictation.world.waitForLog(QStringLiteral("insertion via Ctrl+V — landed"), 10000))
      << dictation.world.appLog().toStdString();
  const QString typed = lastReported(*dictation.target, QStringLiteral("text"));
  std::cout << "dictated, the key let go mid-word: " << typed.toStdString() << std::endl;
  dictation.world.screenshot(QStringLiteral("inserted-after-a-mid-word-key-up"));
  // The words on both sides of the pause: those of the first sentence, which
  // the pause's decode held, and those spoken after it up to the key-up.
  const QStringList heard = test::scoredWords(typed);
  for (const char* word : {"call", "tomorrow", "morning", "report", "whole", "team"})
    EXPECT_TRUE(heard.contains(QLatin1String(word))) << word << " is missing from \"" << typed.toStdString() << "\"";
  EXPECT_LE(test::wordErrorRate(QStringLiteral("please call me tomorrow morning send the report to the whole team"),
                                typed),
            0.34)
      << "the take landed as \"" << typed.toStdString() << "\"";
  ASSERT_TRUE(waitUntil([&] { return !dictation.history().isEmpty(); }, 10000));
  EXPECT_EQ(dictation.history().first().toObject().value(QStringLiteral("text")).toString(), typed.trimmed())
      << "the field holds the whole take";
}

// A take into a field whose text ends a sentence ("…before Friday.", a
// finished take's too) goes in as a sentence of its own, a space before it;
// the next take after a word does not get one.
TEST(E2EDictation, ATakeAfterAFinishedSentenceStartsWithASpace) {
  DictationWorld dictation;
  ASSERT_TRUE(dictation.start({}));
  const QString written = QStringLiteral("Send the report before Friday.");
  ASSERT_TRUE(dictation.world.desktop().typeText(written));
  ASSERT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("text")) == written; }, 10000))
      << dictation.target->output().toStdString();

  ASSERT_TRUE(dictation.dictate(QStringLiteral("Launch moves to May."))) << dictation.world.appLog().toStdString();
  ASSERT_TRUE(dictation.fieldChanged(written)) << dictation.world.appLog().toStdString();
  ASSERT_TRUE(dictation.world.waitForLog(QStringLiteral("insertion via Ctrl+V — landed"), 10000))
      << dictation.world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !dictation.history().isEmpty(); }, 10000));
  const QString take = dictation.history().first().toObject().value(QStringLiteral("text")).toString();
  ASSERT_FALSE(take.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("text")).endsWith(take); }, 10000))
      << dictation.target->output().toStdString();
  dictation.world.screenshot(QStringLiteral("take-after-a-sentence"));
  EXPECT_EQ(lastReported(*dictation.target, QStringLiteral("text")), written + u' ' + take)
      << dictation.world.appLog().toStdString();
}

// A program off the accessibility bus shows the app nothing of its field:
// two takes in a row still do not run together ("…before Friday.The
// launch…"), the second goes in as a sentence of its own.
TEST(E2EDictation, TwoTakesIntoAProgramOffTheAccessibilityBusDoNotRunTogether) {
  DictationWorld dictation;
  // Real words with their punctuation: the spacing follows the first take's full stop.
  ASSERT_TRUE(installRealWhisperBase(dictation.world));
  ASSERT_TRUE(dictation.start({QStringLiteral("--off-the-bus")}));
  ASSERT_TRUE(dictation.dictate(QStringLiteral("Send the report before Friday."))) << dictation.world.appLog().toStdString();
  ASSERT_TRUE(dictation.fieldChanged()) << dictation.world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return dictation.history().size() == 1; }, 20000));
  const QString first = dictation.history().first().toObject().value(QStringLiteral("text")).toString();
  ASSERT_TRUE(first.endsWith(u'.')) << first.toStdString();
  ASSERT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("text")) == first; }, 10000))
      << dictation.target->output().toStdString();
  EXPECT_FALSE(dictation.world.appLog().contains(QStringLiteral("insertion via Ctrl+V — landed")))
      << "the field was read: the program is on the bus after all";

  ASSERT_TRUE(dictation.dictate(QStringLiteral("The launch moves to May."))) << dictation.world.appLog().toStdString();
  ASSERT_TRUE(dictation.fieldChanged(first)) << dictation.world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return dictation.history().size() == 2; }, 20000));
  QStringList takes;
  for (const QJsonValue& entry : dictation.history()) takes << entry.toObject().value(QStringLiteral("text")).toString();
  takes.removeOne(first);
  ASSERT_EQ(takes.size(), 1);
  const QString expected = first + u' ' + takes.first();
  EXPECT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("text")) == expected; }, 10000))
      << "the field reads \"" << lastReported(*dictation.target, QStringLiteral("text")).toStdString() << "\"\n"
      << dictation.world.appLog().toStdString();
  dictation.world.screenshot(QStringLiteral("two-takes-off-the-bus"));
}

TEST(E2EDictation, ATerminalGetsShiftInsertAndNothingTyped) {
  DictationWorld dictation;
  ASSERT_TRUE(dictation.start({QStringLiteral("--terminal")}));
  // What is checked is how a terminal is written to, so the take comes once
  // the launch has its model in, as a user's does a moment after the launch;
  // on a busy machine a take before it waits longer than the app holds it.
  ASSERT_TRUE(dictation.world.waitForLog(QStringLiteral("dictation: first inference primed"), 180000))
      << dictation.world.appLog().toStdString();
  ASSERT_TRUE(dictation.dictate(QStringLiteral("list the files please.")));
  ASSERT_TRUE(dictation.world.waitForLog(QStringLiteral("insertion via Shift+Insert"), 60000))
      << dictation.world.appLog().toStdString();
  EXPECT_FALSE(dictation.world.appLog().contains(QStringLiteral("typing the text instead")));
  EXPECT_TRUE(waitUntil([&] { return !lastReported(*dictation.target, QStringLiteral("text")).isEmpty(); }, 10000));
  dictation.world.screenshot(QStringLiteral("terminal"));
}

TEST(E2EDictation, APasswordFieldGetsNothingAndThePillSaysSo) {
  DictationWorld dictation;
  ASSERT_TRUE(dictation.start({QStringLiteral("--password")}));
  ASSERT_TRUE(dictation.dictate(QStringLiteral("my secret words.")));
  ASSERT_TRUE(dictation.world.waitForLog(QStringLiteral("not inserting — secure input is active"), 60000))
      << dictation.world.appLog().toStdString();
  // The pill holds the copy button; a drag moves it, and its place on this
  // screen is kept (centre x and bottom from the screen's lower-left corner).
  const std::optional<ScreenWindow> pill = dictation.pillWindow();
  ASSERT_TRUE(pill.has_value());
  dictation.world.screenshot(QStringLiteral("password-notice-pill"), pill->geometry.adjusted(-20, -20, 20, 20));
  const QPoint grab = pill->geometry.center() - QPoint(10, 0);
  Desktop& desktop = dictation.world.desktop();
  desktop.moveTo(grab);
  desktop.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
  for (int step = 1; step <= 8; ++step) desktop.moveTo(grab + QPoint(-25 * step, -20 * step));
  dictation.world.screenshot(QStringLiteral("password-notice-dragging"));
  desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
  // The place is kept a moment after the drag has settled.
  const auto movedThere = [](const QJsonArray& place) {
    return place.size() == 2 && place.at(0).toDouble() < 640 - 150 && place.at(1).toDouble() > 24 + 120;
  };
  waitUntil([&] { return movedThere(dictation.savedPillOrigin()); }, 5000);
  const QJsonArray saved = dictation.savedPillOrigin();
  ASSERT_EQ(saved.size(), 2) << dictation.world.appLog().toStdString();
  EXPECT_LT(saved.at(0).toDouble(), 640 - 150) << "centre x " << saved.at(0).toDouble();
  EXPECT_GT(saved.at(1).toDouble(), 24 + 120) << "bottom " << saved.at(1).toDouble();
  EXPECT_TRUE(lastReported(*dictation.target, QStringLiteral("text")).isEmpty());
  // The clipboard was never touched: no change was reported, or only back to what it held.
  const QString clipboard = lastReported(*dictation.target, QStringLiteral("clipboard"));
  EXPECT_TRUE(clipboard.isEmpty() || clipboard == QStringLiteral("kept safe")) << clipboard.toStdString();
}

TEST(E2EDictation, ThePillFollowsTheFocusedWindowToTheOtherScreen) {
  World::Options options = desktopWithAccessibility();
  options.screen = QSize(2560, 800);
  options.monitors = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1280, 800)};
  DictationWorld dictation(options);
  ASSERT_TRUE(dictation.start({}));
  World& world = dictation.world;
  Desktop& desktop = world.desktop();
  const QList<ScreenWindow> targets = desktop.visibleWindows(dictation.target->pid());
  ASSERT_FALSE(targets.isEmpty());
  ASSERT_LT(targets.first().geometry.center().x(), 1280);

  desktop.xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")});
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: session on"), 10000)) << world.appLog().toStdString();
  std::optional<ScreenWindow> pill;
  ASSERT_TRUE(waitUntil([&] { return (pill = dictation.pillWindow()).has_value(); }, 30000)) << "no pill while listening";
  EXPECT_LT(pill->geometry.right(), 1280) << "the pill opened away from the focused window";
  world.screenshot(QStringLiteral("pill-on-the-left-screen"));

  // The focused window goes to the other screen while the key is held; the
  // pill follows within its next look at the focus.
  desktop.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), targets.first().id, QStringLiteral("1700"),
                   QStringLiteral("250")});
  const bool followed = waitUntil(
      [&] {
        pill = dictation.pillWindow();
        return pill && pill->geometry.left() >= 1280;
      },
      5000);
  world.screenshot(QStringLiteral("pill-followed-to-the-right-screen"));
  desktop.xdotool({QStringLiteral("keyup"), QStringLiteral("Control_R")});
  ASSERT_TRUE(followed) << (pill ? pill->geometry.left() : -1) << "\n" << world.appLog().toStdString();
  // It sits where a pill sits on a screen of its own: centred along it.
  EXPECT_NEAR(pill->geometry.center().x(), 1280 + 640, 4);
}

TEST(E2EDictation, APlayingPlayerIsPausedForTheTakeAndPlaysAgainAfterIt) {
  DictationWorld dictation;
  ASSERT_TRUE(dictation.start({}));
  World& world = dictation.world;
  // Two players on the session bus: music playing a tone, a podcast paused.
  const auto player = [&](const QString& name, const QString& status) {
    return world.startProgram(name, QStringLiteral(MEDIA_PLAYER_EXECUTABLE),
                              {QStringLiteral("--name"), name, QStringLiteral("--status"), status, QStringLiteral("--tone"),
                               world.root() + u'/' + name + QStringLiteral(".wav")});
  };
  const std::unique_ptr<ChildProcess> music = player(QStringLiteral("music"), QStringLiteral("Playing"));
  const std::unique_ptr<ChildProcess> podcast = player(QStringLiteral("podcast"), QStringLiteral("Paused"));
  ASSERT_TRUE(music && podcast);
  ASSERT_TRUE(waitUntil([&] { return music->output().contains("ready") && podcast->output().contains("ready"); }, 20000))
      << music->output().toStdString() << podcast->output().toStdString();
  // The tone reaches the speaker before the key goes down.
  ASSERT_TRUE(waitUntil(
      [&] {
        QByteArray streams;
        world.run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")},
                  &streams);
        return !streams.trimmed().isEmpty();
      },
      10000));

  ASSERT_TRUE(dictation.dictate(QStringLiteral("pause the music while I speak.")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("— paused, will resume"), 20000)) << world.appLog().toStdString();
  EXPECT_TRUE(music->output().contains("status: Paused")) << music->output().toStdString();
  // The music's tone is among the streams measured; on a busy machine the
  // world's feed of the spoken words into the microphone may already play
  // beside it and be named too.
  const QString measured = QRegularExpression(QStringLiteral(R"(measured playback \(rms \S+ dB from ([^)]*)\))"))
                               .match(world.appLog())
                               .captured(1);
  EXPECT_TRUE(measured.split(QStringLiteral(", ")).contains(QStringLiteral("pacat"))) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !lastReported(*dictation.target, QStringLiteral("text")).isEmpty(); },
                        DictationWorld::kTakeLandsWithin))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: resumed media"), 20000)) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return lastReported(*music, QStringLiteral("status")) == QStringLiteral("Playing"); }, 10000))
      << music->output().toStdString();
  // The podcast was paused before the take and is left as it was.
  EXPECT_EQ(lastReported(*podcast, QStringLiteral("status")), QStringLiteral("Paused")) << podcast->output().toStdString();
  EXPECT_EQ(podcast->output().count("status: "), 1) << podcast->output().toStdString();
}

TEST(E2EDictation, TheTraySwitchIsOnlyTickedWhileTheKeyIsWatched) {
  World world{desktopWithAccessibility()};
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("dictationM1Enabled"), true);
  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 30000)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Dictation")));
  EXPECT_TRUE(world.waitForLog(QStringLiteral("dictation: disarmed"), 10000));
  ASSERT_TRUE(world.desktop().openTrayMenu(pid).has_value());
  world.screenshot(QStringLiteral("tray-dictation-off"));
  world.desktop().closeMenu(pid);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Dictation")));
  EXPECT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 10000));
}


// Dictation off at launch: switched on in Settings, the key changed there and
// back, then a held Right Ctrl with spoken words fills the field.
TEST(E2EDictation, TurnedOnInSettingsTheKeyIsRecordedThereAndATakeWorks) {
  DictationWorld dictation;
  World& world = dictation.world;
  ASSERT_TRUE(dictation.launch({}, false));
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…")));
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Dictation"), *window));
  const std::optional<QRect> title = waitForText(world, QStringLiteral("dictate anywhere"), *window);
  ASSERT_TRUE(title) << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("settings-dictation-off"), *window);

  // The switch sits at the row's trailing edge, level with its title.
  const std::optional<QRect> keyTitle = waitForText(world, QStringLiteral("Right Ctrl"), *window);
  ASSERT_TRUE(keyTitle) << world.desktop().readText(*window).toStdString();
  const int trailing = keyTitle->right() + 40;
  QPoint switchPoint(trailing - 24, title->center().y());
  bool armed = false;
  for (int attempt = 0; attempt < 4 && !armed; ++attempt) {
    world.desktop().click(switchPoint);
    armed = world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 3000);
    switchPoint.rx() -= 10;
  }
  ASSERT_TRUE(armed) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("dictationM1Enabled")).toBool(); }, 30000));
  world.screenshot(QStringLiteral("settings-dictation-on"), *window);

  // The key: F5 recorded, stored and listened for; then Right Ctrl again.
  ASSERT_TRUE(world.desktop().click(keyTitle->center()));
  // The field now reads "Press a key" (too faint for text recognition: see
  // the picture).
  waitUntil([] { return false; }, 500);
  world.screenshot(QStringLiteral("settings-dictation-recording-key"), *window);
  world.desktop().key(QStringLiteral("a"));
  EXPECT_TRUE(waitForText(world, QStringLiteral("Pick a modifier"), *window).has_value())
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("settings-dictation-key-refused"), *window);
  world.desktop().key(QStringLiteral("F5"));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on F5 hold"), 10000)) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("dictationKey")).toString() == QStringLiteral("f5"); },
                        5000));
  world.screenshot(QStringLiteral("settings-dictation-key-f5"), *window);
  const std::optional<QRect> f5 = waitForText(world, QStringLiteral("F5"), *window);
  ASSERT_TRUE(f5);
  ASSERT_TRUE(world.desktop().click(f5->center()));
  waitUntil([] { return false; }, 500);
  // (xdotool presses Left Ctrl for any Ctrl key, so Left Ctrl it is.)
  world.desktop().key(QStringLiteral("Control_L"));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Left Ctrl hold"), 10000)) << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] {
    return world.storedDefaults().value(QStringLiteral("dictationKey")).toString() == QStringLiteral("leftControl");
  }, 5000));
  world.screenshot(QStringLiteral("settings-dictation-key-left-ctrl"), *window);

  ASSERT_TRUE(dictation.prepareTake());
  ASSERT_TRUE(dictation.dictate(QStringLiteral("hello world, this is a test of dictation."), QStringLiteral("Control_L")))
      << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !lastReported(*dictation.target, QStringLiteral("text")).isEmpty(); },
                        DictationWorld::kTakeLandsWithin))
      << world.appLog().toStdString();
  world.screenshot(QStringLiteral("inserted-after-settings"));
}

// The first-run set-up from the Dictation settings: the key is checked, the
// speech model warmed, a try lands in the set-up's own field, and "Done"
// leaves dictation on and the set-up marked done.
TEST(E2EDictation, TheSetUpChecksTheKeyWarmsTheModelAndATryLandsInItsField) {
  DictationWorld dictation;
  World& world = dictation.world;
  ASSERT_TRUE(dictation.launch({}, false));
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…")));
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Dictation"), *window));
  ASSERT_TRUE(clickText(world, QStringLiteral("Set up dictation"), *window)) << world.desktop().readText(*window).toStdString();

  // With a microphone on the sound server the run opens on the key; a press
  // within 8 s shows it reaches the app.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: set-up at the key step"), 20000)) << world.appLog().toStdString();
  waitUntil([] { return false; }, 400);
  world.screenshot(QStringLiteral("setup-key"), *window);
  world.desktop().key(QStringLiteral("Control_R"));
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("to dictate"), *window).has_value());
  const std::optional<QRect> reaches = waitForText(world, QStringLiteral("reaches Tavlin"), *window);
  world.screenshot(QStringLiteral("setup-key-reaches"), *window);
  ASSERT_TRUE(reaches) << world.desktop().readText(*window).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("Tap Right"), *window).has_value());

  // The footer's primary button sits right of "Back", 192 px below the
  // "Change" button (text recognition does not read the footer's buttons).
  const std::optional<QRect> change = waitForText(world, QStringLiteral("Change"), *window);
  ASSERT_TRUE(change);
  const QPoint primary(change->center().x() + 36, change->center().y() + 192);
  ASSERT_TRUE(world.desktop().click(primary));
  const bool tryStep = world.waitForLog(QStringLiteral("dictation: set-up at the tryIt step"), 10000);
  world.screenshot(QStringLiteral("setup-continued"), *window);
  ASSERT_TRUE(tryStep) << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("first sentence"), *window)) << world.desktop().readText(*window).toStdString();
  // The try step switches dictation on and warms the engine.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 20000)) << world.appLog().toStdString();
  // The warm-up readies the model by itself: no press is needed for it.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: first inference primed"), 180000)) << world.appLog().toStdString();
  waitUntil([] { return false; }, 1500);
  world.screenshot(QStringLiteral("setup-try"), *window);

  ASSERT_TRUE(dictation.dictate(QStringLiteral("send the notes after the call."))) << world.appLog().toStdString();
  const bool inserted = world.waitForLog(QStringLiteral("dictation: insertion via"), 30000);
  waitUntil([] { return false; }, 800);
  world.screenshot(QStringLiteral("setup-try-dictated"), *window);
  ASSERT_TRUE(inserted) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !dictation.history().isEmpty(); }, 10000));
  const QString heard = dictation.history().first().toObject().value(QStringLiteral("text")).toString();
  const QString firstWord = heard.section(u' ', 0, 0).remove(QRegularExpression(QStringLiteral("[^\\w]")));
  EXPECT_TRUE(waitForText(world, firstWord, *window).has_value())
      << heard.toStdString() << "\n" << world.desktop().readText(*window).toStdString();

  ASSERT_TRUE(world.desktop().click(primary));  // "Done", enabled once the model is ready
  EXPECT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("dictationDidSetUp")).toBool(); }, 10000));
  EXPECT_TRUE(world.storedDefaults().value(QStringLiteral("dictationM1Enabled")).toBool());
  EXPECT_TRUE(waitForText(world, QStringLiteral("Run setup again"), *window).has_value())
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("setup-done"), *window);
}

// A real xterm pastes the primary selection on Shift+Insert: while another
// program holds a command line as the selection, the shell gets the spoken
// words, and the selection and the clipboard hold what they held.
// A real xterm whose shell's part writes every byte it reads to `received` at once.
std::unique_ptr<ChildProcess> startXtermInto(World& world, const QString& received) {
  return world.startProgram(QStringLiteral("xterm"), QStringLiteral("/usr/bin/xterm"),
                            {QStringLiteral("-geometry"), QStringLiteral("70x8+120+420"), QStringLiteral("-e"),
                             QStringLiteral("sh"), QStringLiteral("-c"),
                             QStringLiteral("stty -icanon min 1; exec cat > \"$0\""), received});
}

TEST(E2EDictation, ARealXtermGetsTheWordsNotTheSelection) {
  DictationWorld dictation;
  World& world = dictation.world;
  const QString marker = QStringLiteral("echo SELECTION-MARKER-77");
  ASSERT_TRUE(dictation.launch({QStringLiteral("--selection"), marker}, true));
  ASSERT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("selection")) == marker; }, 10000))
      << dictation.target->output().toStdString();
  const QString received = world.root() + QStringLiteral("/xterm-read.txt");
  const std::unique_ptr<ChildProcess> xterm = startXtermInto(world, received);
  ASSERT_TRUE(xterm);
  ASSERT_TRUE(dictation.focus(*xterm, QPoint(100, 40)));
  ASSERT_TRUE(dictation.dictate(QStringLiteral("list the files please."))) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("insertion via Shift+Insert"), 60000)) << world.appLog().toStdString();
  const auto read = [&] {
    QFile file(received);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  ASSERT_TRUE(waitUntil([&] { return !read().trimmed().isEmpty(); }, 10000)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("xterm-dictated"));
  EXPECT_FALSE(read().contains(QStringLiteral("SELECTION-MARKER"))) << read().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !dictation.history().isEmpty(); }, 10000));
  EXPECT_EQ(read().trimmed(), dictation.history().first().toObject().value(QStringLiteral("text")).toString());
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("typing the text instead")));
  // Put back once the paste is through (late: an xterm tells nothing on the
  // accessibility bus).
  EXPECT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("selection")) == marker; }, 15000))
      << dictation.target->output().toStdString();
  EXPECT_TRUE(waitUntil([&] { return lastReported(*dictation.target, QStringLiteral("clipboard")) == QStringLiteral("kept safe"); },
                        15000))
      << dictation.target->output().toStdString();
}

// A second take into a terminal gets its space, as it does everywhere else:
// the terminal's line cannot be read, so the take sent there last tells what
// it ends with.
TEST(E2EDictation, TwoTakesIntoARealXtermDoNotRunTogether) {
  DictationWorld dictation;
  World& world = dictation.world;
  // Real words with their punctuation: the spacing follows the first take's full stop.
  ASSERT_TRUE(installRealWhisperBase(world));
  ASSERT_TRUE(dictation.launch({}, true));
  const QString received = world.root() + QStringLiteral("/xterm-read.txt");
  const std::unique_ptr<ChildProcess> xterm = startXtermInto(world, received);
  ASSERT_TRUE(xterm);
  ASSERT_TRUE(dictation.focus(*xterm, QPoint(100, 40)));
  const auto read = [&] {
    QFile file(received);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  ASSERT_TRUE(dictation.dictate(QStringLiteral("Send the report before Friday."))) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return dictation.history().size() == 1; }, 60000)) << world.appLog().toStdString();
  const QString first = dictation.history().first().toObject().value(QStringLiteral("text")).toString();
  ASSERT_TRUE(first.endsWith(u'.')) << first.toStdString();
  ASSERT_TRUE(waitUntil([&] { return read() == first; }, 15000)) << read().toStdString();

  ASSERT_TRUE(dictation.dictate(QStringLiteral("The launch moves to May."))) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return dictation.history().size() == 2; }, 60000)) << world.appLog().toStdString();
  QStringList takes;
  for (const QJsonValue& entry : dictation.history()) takes << entry.toObject().value(QStringLiteral("text")).toString();
  takes.removeOne(first);
  ASSERT_EQ(takes.size(), 1);
  const QString expected = first + u' ' + takes.first();
  EXPECT_TRUE(waitUntil([&] { return read() == expected; }, 15000))
      << "the terminal read \"" << read().toStdString() << "\"\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("xterm-two-takes"));
}

// A password manager's window gets no paste, whatever its focus says.
TEST(E2EDictation, APasswordManagersWindowGetsNothing) {
  DictationWorld dictation;
  ASSERT_TRUE(dictation.start({QStringLiteral("--class"), QStringLiteral("KeePassXC")}));
  ASSERT_TRUE(dictation.dictate(QStringLiteral("my secret words.")));
  ASSERT_TRUE(dictation.world.waitForLog(QStringLiteral("not inserting — KeePassXC keeps passwords"), 60000))
      << dictation.world.appLog().toStdString();
  dictation.world.screenshot(QStringLiteral("password-manager-notice"));
  waitUntil([] { return false; }, 3000);
  EXPECT_TRUE(lastReported(*dictation.target, QStringLiteral("text")).isEmpty());
  const QString clipboard = lastReported(*dictation.target, QStringLiteral("clipboard"));
  EXPECT_TRUE(clipboard.isEmpty() || clipboard == QStringLiteral("kept safe")) << clipboard.toStdString();
}

// A program that comes to the front while the clipboard is read (it holds
// the clipboard and answers only once its window is active) gets no paste
// keys: the take stays in the history, and the field gets nothing either.
TEST(E2EDictation, AWindowThatTakesTheFocusWhileTheClipboardIsReadGetsNothing) {
  DictationWorld dictation;
  World& world = dictation.world;
  ASSERT_TRUE(dictation.launch({}, true));
  const std::unique_ptr<ChildProcess> thief =
      world.startProgram(QStringLiteral("thief"), QStringLiteral(FOCUS_THIEF_EXECUTABLE), {});
  ASSERT_TRUE(thief);
  ASSERT_TRUE(waitUntil([&] { return thief->output().contains("ready"); }, 20000)) << thief->output().toStdString();
  ASSERT_TRUE(dictation.prepareTake());
  // Only the clipboard reads of the take: the target's own reads came before.
  ASSERT_EQ(::kill(pid_t(thief->pid()), SIGUSR1), 0);
  ASSERT_TRUE(dictation.dictate(QStringLiteral("send the plan to everyone.")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("the focus moved to another window while the clipboard was read"), 60000))
      << world.appLog().toStdString() << thief->output().toStdString();
  EXPECT_TRUE(thief->output().contains("took the focus")) << thief->output().toStdString();
  world.screenshot(QStringLiteral("focus-taken-during-read"));
  ASSERT_TRUE(waitUntil([&] { return !dictation.history().isEmpty(); }, 10000)) << "the take was not kept";
  EXPECT_FALSE(dictation.history().first().toObject().value(QStringLiteral("text")).toString().isEmpty());
  waitUntil([] { return false; }, 3000);
  EXPECT_FALSE(thief->output().split('\n').contains("key")) << "keys reached the window that took the focus";
  EXPECT_TRUE(lastReported(*dictation.target, QStringLiteral("text")).isEmpty());
}

// The first take after a restart lands like the first one after the launch.
TEST(E2EDictation, TheFirstTakeAfterARestartLands) {
  DictationWorld dictation;
  World& world = dictation.world;
  ASSERT_TRUE(installRealWhisperBase(world));
  ASSERT_TRUE(dictation.start({}));
  ASSERT_TRUE(dictation.dictate(QStringLiteral("hello world, this is a test of dictation.")));
  ASSERT_TRUE(dictation.fieldChanged()) << world.appLog().toStdString();
  const QString first = lastReported(*dictation.target, QStringLiteral("text"));

  world.stopApp();
  ASSERT_TRUE(world.adoptStoredDefaults());
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-restarted")));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 30000)) << world.appLog().toStdString();
  ASSERT_TRUE(dictation.prepareTake());
  ASSERT_TRUE(dictation.dictate(QStringLiteral("send the notes after the call."))) << world.appLog().toStdString();
  ASSERT_TRUE(dictation.fieldChanged(first)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("inserted-after-restart"));
  // The restarted app's take joins the field after the first, with its words.
  const QString now = lastReported(*dictation.target, QStringLiteral("text"));
  ASSERT_TRUE(now.startsWith(first)) << now.toStdString();
  const double errorRate = test::wordErrorRate(QStringLiteral("send the notes after the call."), now.mid(first.size()));
  std::cout << "dictation after a restart: word error rate " << errorRate << ": " << now.toStdString() << std::endl;
  // Measured over three runs: word for word. Before the take got quiet in
  // front of its opening word, "send" was at times heard as "and".
  EXPECT_EQ(errorRate, 0.0) << now.toStdString();
  EXPECT_TRUE(transcribedWithRealWhisper(world.appLog()));
}

// A new user: an empty home, dictation turned on at onboarding's dictation
// beat (nothing dictated there), and the first take after it lands in the
// field of another program, which the user went to while the library was
// still coming up (on a busy machine it shows late, and must not take the
// keyboard back).
TEST(E2EDictation, ANewUsersFirstTakeAfterOnboardingLandsInAnotherProgram) {
  World::Options options = desktopWithAccessibility();
  options.freshHome = true;
  DictationWorld dictation(options);
  World& world = dictation.world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  forgetEveryDefault(world);
  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(walkToTheDictationBeat(world)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("onboarding-dictation-beat"));
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 30000)) << world.appLog().toStdString();
  ASSERT_TRUE(pressDoneOnceTheModelIsReady(world)) << world.appLog().toStdString();
  EXPECT_TRUE(world.storedDefaults().value(QStringLiteral("dictationM1Enabled")).toBool());

  dictation.target = world.startProgram(QStringLiteral("target"), QStringLiteral(DICTATION_TARGET_EXECUTABLE), {});
  ASSERT_TRUE(dictation.target && waitUntil([&] { return dictation.target->output().contains("ready"); }, 20000));
  ASSERT_TRUE(dictation.prepareTake());
  ASSERT_TRUE(dictation.dictate(QStringLiteral("send the notes after the call."))) << world.appLog().toStdString();
  ASSERT_TRUE(dictation.fieldChanged()) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("first-take-after-onboarding"));
  // A take writes no note: what it keeps is its entry in the dictation
  // history, in the app's own data folder; the notes folder onboarding made
  // is there for the first meeting.
  const QString history = world.dataHome() + QStringLiteral("/Brevio/dictation-history/index.json");
  const QByteArray typed = lastReported(*dictation.target, QStringLiteral("text")).trimmed().toUtf8();
  ASSERT_FALSE(typed.isEmpty());
  QByteArray kept;
  EXPECT_TRUE(waitUntil(
      [&] {
        QFile file(history);
        kept = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return kept.contains(typed);
      },
      20000))
      << kept.toStdString();
  EXPECT_TRUE(QFileInfo(world.vault()).isDir());
}

}  // namespace
}  // namespace brevio::e2e
