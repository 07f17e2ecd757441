// Meetings heard by the published Whisper base model (and one by the
// published large-v3-turbo): the model installed where its download puts it, a meeting recorded from the tray with synthetic
// and recorded human voices, and meetings of silence and of noise. The note
// on disk must hold what was said, word for word within a small error.

#include "e2e/BusyMachine.h"
#include "e2e/ChildProcess.h"
#include "e2e/Desktop.h"
#include "e2e/McpSession.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/RealSpeech.h"
#include "e2e/RecordedAudio.h"
#include "e2e/SoundServer.h"
#include "e2e/StillScreen.h"
#include "e2e/TextOnScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/WordErrorRate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>

namespace brevio::e2e {
namespace {

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");
const QString kReply = QStringLiteral(
    "Launch date sync\nThe launch moves to May.\n\n## Summary\nThe launch moves to May because the supplier is late.");

// Word error rates the note may have: over the whole meeting, over one
// side, and for any one utterance where it is found. Measured on this model
// (each run prints its figures): the meeting 0.04, the others 0.01, you
// 0.08 to 0.11, since the synthetic American voice's "launch", "whole" and
// "date" come out as "lunch", "full" and "day to"; the worst utterance 0.15.
constexpr double kMeetingErrorBound = 0.10;
constexpr double kSideErrorBound = 0.15;
constexpr double kUtteranceErrorBound = 0.25;

struct Utterance {
  QString sink;
  QString voice;   // an espeak-ng voice; empty for a recorded prompt
  QString prompt;  // the recorded prompt's name
  QString words;
};

Utterance spoken(const QString& sink, const QString& voice, const QString& words) { return {sink, voice, {}, words}; }
Utterance recorded(const QString& prompt) { return {World::kSystemSink, {}, prompt, test::promptWords(prompt)}; }

bool play(World& world, const Utterance& utterance) {
  if (utterance.prompt.isEmpty()) return world.playSpeech(utterance.sink, utterance.words, utterance.voice);
  return playVoicePrompt(world, utterance.sink, utterance.prompt);
}

std::string noteText(const QString& note) {
  QFile file(note);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}

// The app launched on an empty home that has the published base model (or,
// with `large`, the published large-v3-turbo alone) installed, its note model
// scripted.
::testing::AssertionResult startWithTheRealModel(World& world, bool large = false) {
  if (!world.ready()) return ::testing::AssertionFailure() << world.problem().toStdString();
  if (const auto installed = large ? installRealWhisperLarge(world) : installRealWhisperBase(world); !installed)
    return installed;
  world.modelServer().setReply(kReply);
  if (!world.startApp()) return ::testing::AssertionFailure() << "the app did not start";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult startRecording(World& world) {
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return ::testing::AssertionFailure() << "no tray icon";
  const int streamsBefore = captureStreams(world);
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")))
    return ::testing::AssertionFailure() << "no Start recording entry";
  if (!waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000))
    return ::testing::AssertionFailure() << "the app never opened its two capture streams";
  return ::testing::AssertionSuccess();
}

// A meeting recorded from the tray on the installed model `variant`: the
// note holds every utterance under the right side, with its words.
void holdsEveryUtterance(World& world, const QString& variant) {

  // You on the microphone; the others through the speaker: two synthetic
  // voices and a recorded human one.
  const QList<Utterance> meeting = {
      spoken(World::kMicrophoneSink, QStringLiteral("en-us"),
             QStringLiteral("Good morning. Can you tell me when the launch will happen?")),
      spoken(World::kSystemSink, QStringLiteral("en-gb+m3"),
             QStringLiteral("The launch moves to May because the supplier is late. We need new boxes for the shops.")),
      recorded(QStringLiteral("queue-youarenext")),
      spoken(World::kMicrophoneSink, QStringLiteral("en-us"),
             QStringLiteral("That is good news. Please send the new price list to the whole team.")),
      recorded(QStringLiteral("followme/status")),
      spoken(World::kSystemSink, QStringLiteral("en-us+f3"),
             QStringLiteral("The printer needs two more weeks for the labels, and then the shops can order again.")),
      recorded(QStringLiteral("confbridge-lock-no-join")),
      spoken(World::kMicrophoneSink, QStringLiteral("en-us"),
             QStringLiteral("Thank you. I will tell the customers about the new date next week.")),
  };
  for (const Utterance& utterance : meeting) ASSERT_FALSE(utterance.words.isEmpty()) << utterance.prompt.toStdString();

  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  world.screenshot(variant + QStringLiteral("-recording"));
  // The breath between turns of a call, and the moment before the user
  // reaches for Stop: the recording holds them as a meeting does.
  for (const Utterance& utterance : meeting) {
    ASSERT_TRUE(play(world, utterance));
    pause(700);
  }
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  world.screenshot(variant + QStringLiteral("-recording-after-speech"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(world.app()->pid(), QStringLiteral("Stop recording")));
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  waitUntilStill(world, QStringLiteral("the screen after the meeting's note was written"));
  world.screenshot(variant + QStringLiteral("-after-meeting"));
  EXPECT_TRUE(transcribedWithRealWhisper(world.appLog(), variant));
  // The library lists the new note; opened, it shows what was heard.
  if (const std::optional<QRect> row = world.desktop().findText(QStringLiteral("Launch date sync"))) {
    ScreenChange opened(world);
    world.desktop().click(row->center());
    opened.settled(QStringLiteral("the meeting's note opened in the library"));
    world.screenshot(variant + QStringLiteral("-note-in-library"));
    if (const std::optional<QRect> tab = world.desktop().findText(QStringLiteral("Transcript"))) {
      ScreenChange shown(world);
      world.desktop().click(tab->center());
      shown.settled(QStringLiteral("the note's transcript shown"));
      world.screenshot(variant + QStringLiteral("-note-transcript-in-library"));
    }
  }

  const QList<TranscriptLine> lines = transcriptLines(*note);
  const QString yourWords = wordsOf(lines, false);
  const QString otherWords = wordsOf(lines, true);
  QStringList yourSpeech, otherSpeech;
  for (const Utterance& utterance : meeting)
    (utterance.sink == World::kMicrophoneSink ? yourSpeech : otherSpeech) << utterance.words;

  // Every utterance is there, under the right side, with its words.
  QString figures;
  double worst = 0;
  for (const Utterance& utterance : meeting) {
    const bool yours = utterance.sink == World::kMicrophoneSink;
    const double rate = utteranceErrorRate(utterance.words, yours ? yourWords : otherWords);
    worst = std::max(worst, rate);
    figures += QStringLiteral("%1 %2: %3\n").arg(yours ? QStringLiteral("You") : QStringLiteral("Others"),
                                                 QString::number(rate, 'f', 3), utterance.words);
    EXPECT_LE(rate, kUtteranceErrorBound) << "an utterance is missing or misheard: " << utterance.words.toStdString()
                                          << "\n" << noteText(*note);
  }
  const double yourRate = test::wordErrorRate(yourSpeech.join(u' '), yourWords);
  const double otherRate = test::wordErrorRate(otherSpeech.join(u' '), otherWords);
  const double meetingRate = test::wordErrorRate(yourSpeech.join(u' ') + u' ' + otherSpeech.join(u' '),
                                           yourWords + u' ' + otherWords);
  figures += QStringLiteral("You %1, Others %2, meeting %3, worst utterance %4")
                 .arg(QString::number(yourRate, 'f', 3), QString::number(otherRate, 'f', 3),
                      QString::number(meetingRate, 'f', 3), QString::number(worst, 'f', 3));
  ::testing::Test::RecordProperty("word_error_rates", figures.toStdString());
  std::cout << "word error rates:\n" << figures.toStdString() << std::endl;
  EXPECT_LE(yourRate, kSideErrorBound) << figures.toStdString() << "\n" << noteText(*note);
  EXPECT_LE(otherRate, kSideErrorBound) << figures.toStdString() << "\n" << noteText(*note);
  EXPECT_LE(meetingRate, kMeetingErrorBound) << figures.toStdString() << "\n" << noteText(*note);
}

TEST(E2ERealWhisper, AMeetingFromTheTrayHoldsEveryUtteranceWithTheRightWords) {
  World world;
  ASSERT_TRUE(startWithTheRealModel(world));
  holdsEveryUtterance(world, QStringLiteral("openai_whisper-base"));
}

// The same meeting on a home where the large model is the one installed:
// its note comes from the large model, with nothing invented in the quiet
// after the last word ("Thank you." is what it reads there).
TEST(E2ERealWhisper, AMeetingOnTheLargeModelHoldsEveryUtteranceWithTheRightWords) {
  World world;
  ASSERT_TRUE(startWithTheRealModel(world, true));
  holdsEveryUtterance(world, QStringLiteral("openai_whisper-large-v3-v20240930_turbo"));
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("large pipeline failed to build"))) << world.appLog().toStdString();
}

// The live transcript's events as an agent reads them, the whole meeting so far.
// `answered` holds the tool's text, for a failure to show.
QJsonArray liveEvents(McpSession& mcp, QString* answered = nullptr) {
  const QJsonObject answer = mcp.call(QStringLiteral("live_transcript"), {{"lookback_seconds", 3600}});
  const QString text =
      answer.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
  if (answered) *answered = text;
  return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("events")).toArray();
}

QStringList plainWords(const QString& text) {
  return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

// The meeting's utterances as one sound program, played while the test
// watches the screen: espeak-ng makes each into a WAV, then a shell plays
// them in turn, `gapSeconds` apart, the microphone's at `microphoneVolume`
// (of paplay's 65536).
std::unique_ptr<ChildProcess> startPlaying(World& world, const QList<Utterance>& meeting, double gapSeconds,
                                           int microphoneVolume) {
  QStringList steps;
  for (int i = 0; i < meeting.size(); ++i) {
    const QString wav = world.root() + QStringLiteral("/turn-%1.wav").arg(i);
    QByteArray output;
    if (world.run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), meeting[i].voice, QStringLiteral("-s"),
                                                QStringLiteral("150"), QStringLiteral("-w"), wav, meeting[i].words},
                  &output) != 0) {
      ADD_FAILURE() << "espeak-ng failed: " << output.toStdString();
      return nullptr;
    }
    const int volume = meeting[i].sink == QLatin1String(World::kMicrophoneSink) ? microphoneVolume : 65536;
    steps << QStringLiteral("paplay --device=%1 --volume=%2 '%3'").arg(meeting[i].sink).arg(volume).arg(wav);
  }
  const QString script = steps.join(QStringLiteral(" && sleep %1 && ").arg(gapSeconds));
  return world.startProgram(QStringLiteral("meeting-sound"), QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
}

// Each speaker turn of the card and the words shown in it, as read off the
// screen: "You" or "Others" heads a turn on a row of its own, 2 px above its
// text, and turns stand 10 px apart. A name too faint to read (a turn
// fading in shows its small grey name as a mark, or as nothing) still
// leaves its turn's gap, wider than a line's: the words after it are no
// one's, never counted under the name above.
QList<std::pair<QString, QStringList>> cardTurns(const QList<ScreenWord>& words) {
  static const QRegularExpression letter(QStringLiteral("[a-z]"));
  QList<std::pair<QString, QStringList>> turns;
  std::optional<QRect> above;
  for (const QList<ScreenWord>& row : screenRows(words)) {
    QStringList texts;
    QRect box;
    for (const ScreenWord& word : row) {
      texts << word.text;
      box = box.united(word.box);
    }
    const QString text = texts.join(u' ').trimmed();
    const bool afterAGap = above && box.top() - above->bottom() > std::max(above->height(), box.height());
    above = box;
    const QStringList read = plainWords(text);
    if (text == QLatin1String("You") || text == QLatin1String("Others"))
      turns.append({text, {}});
    else if (afterAGap || !read.join(QString()).contains(letter))
      turns.append({QString(), read});
    else if (!turns.isEmpty())
      turns.last().second += read;
  }
  return turns;
}

// The live card's ask field and the shadow under it, at the window's foot,
// below the transcript.
constexpr int kAskFieldHeight = 120;

// Keeps the screen capture the latest reading of the screen was made from.
void keepLatestReading(World& world, const QString& name) {
  const QString capture = world.desktop().latestReadingCapture();
  if (!capture.isEmpty()) QFile::copy(capture, world.outputFolder() + u'/' + name + QStringLiteral(".png"));
}

// How loud the microphone hears its user beside the system's full-scale
// audio, as paplay's volume (cubic: half is an eighth), and how soon the
// other side answers: a laptop's microphone some 18 dB below, answered at
// once; a soft speaker's some 36 dB below, under the level the live lines
// count as sound (the voice measure hears it on the microphone alone),
// answered after a pause of two seconds, of one, or at once.
struct MicrophoneLevel {
  const char* name;
  int volume;
  double answerGap;  // seconds
};

class E2ERealWhisperLiveLines : public ::testing::TestWithParam<MicrophoneLevel> {};

// The live lines (the panel's, the copilot's, the agents') put a sentence
// only the microphone heard under "You", never under "Others", even where
// the other side answers at once and far louder: not on the panel while the
// words are still changing, and not in any event an agent reads.
TEST_P(E2ERealWhisperLiveLines, NeverPutTheUsersOwnSentenceUnderOthers) {
  World world;
  // The user let agents read the live transcript, as the copilot does.
  world.setDefault(QStringLiteral("agentLiveAccess"), true);
  ASSERT_TRUE(startWithTheRealModel(world));
  const QList<Utterance> meeting = {
      spoken(World::kMicrophoneSink, QStringLiteral("en-us"),
             QStringLiteral("Please send the signed contract to our lawyers before Friday.")),
      spoken(World::kSystemSink, QStringLiteral("en-gb+m3"),
             QStringLiteral("The launch moves to May because the supplier is late.")),
      spoken(World::kMicrophoneSink, QStringLiteral("en-us"),
             QStringLiteral("Then book the large meeting room for Tuesday morning.")),
      spoken(World::kSystemSink, QStringLiteral("en-us+f3"),
             QStringLiteral("The printer needs two more weeks for the labels.")),
      spoken(World::kMicrophoneSink, QStringLiteral("en-us"),
             QStringLiteral("Could you write down every question from the customers?")),
      spoken(World::kSystemSink, QStringLiteral("en-gb+m3"),
             QStringLiteral("Yes, I will post them tonight.")),
      spoken(World::kMicrophoneSink, QStringLiteral("en-us"),
             QStringLiteral("Thanks, and remind Oliver about the shipping costs.")),
      spoken(World::kSystemSink, QStringLiteral("en-us+f3"),
             QStringLiteral("He knows already.")),
  };
  // Words only the user says: none of them may reach an Others line. Short
  // words are left out: the other side misheard ("tonight" as "to write")
  // may say them too.
  const auto ownWords = [&](const QString& sink) {
    QSet<QString> own, elsewhere;
    for (const Utterance& utterance : meeting)
      for (const QString& word : plainWords(utterance.words)) (utterance.sink == sink ? own : elsewhere).insert(word);
    QSet<QString> kept;
    for (const QString& word : own)
      if (word.size() >= 6 && !elsewhere.contains(word)) kept.insert(word);
    return kept;
  };
  const QSet<QString> yours = ownWords(World::kMicrophoneSink);
  const QSet<QString> theirs = ownWords(World::kSystemSink);
  // Each utterance's words, none for the other side's.
  QList<QStringList> usersWords;
  for (const Utterance& utterance : meeting) {
    const bool yourOwn = utterance.sink == QLatin1String(World::kMicrophoneSink);
    usersWords << (yourOwn ? plainWords(utterance.words) : QStringList());
  }
  // The latest of the user's sentences that `words` read, by two or more of
  // its words of four letters or more that the other side never says; -1
  // when none.
  const auto latestOfYours = [&](const QStringList& words, int latest) {
    for (int index = latest + 1; index < usersWords.size(); ++index) {
      const auto shared = std::count_if(usersWords[index].begin(), usersWords[index].end(), [&](const QString& word) {
        return word.size() >= 4 && !theirs.contains(word) && words.contains(word);
      });
      if (shared >= 2) latest = index;
    }
    return latest;
  };
  // Whether a sentence of the user's from `first` on holds `word`.
  const auto saidFrom = [&](int first, const QString& word) {
    return std::any_of(usersWords.begin() + std::max(first, 0), usersWords.end(),
                       [&](const QStringList& said) { return said.contains(word); });
  };
  // The user's words among `words`. The lines stand in the order they were
  // spoken, so a word of a sentence the user said before the latest one
  // already shown as theirs is the other side's words misheard ("the
  // printer" as "a please"), not that sentence again. So is a word of that
  // latest sentence which a line of theirs above already shows: the other
  // side's next words read as its echo ("the printer needs" as "the prince
  // meeting", below "The Prince Meeting Room"). A word of it not shown
  // under You, a turn's last word flipped to Others, still counts.
  const auto strayWords = [&](const QStringList& words, int latestShownAsYours, const QSet<QString>& shownAsYours) {
    QStringList stray;
    for (const QString& word : words) {
      if (!yours.contains(word) || !saidFrom(latestShownAsYours, word)) continue;
      if (shownAsYours.contains(word) && !saidFrom(latestShownAsYours + 1, word)) continue;
      stray << word;
    }
    return stray;
  };

  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const std::optional<QPoint> capsule = restingPillPoint(world, pid, 30000);
  ASSERT_TRUE(capsule && world.desktop().click(*capsule));
  const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
  ASSERT_TRUE(card) << world.appLog().toStdString();
  McpSession mcp(world);
  ASSERT_TRUE(mcp.start());

  // The card is read again and again while the meeting is spoken and for a
  // while after, so lines that are still changing are seen too.
  const std::unique_ptr<ChildProcess> player = startPlaying(world, meeting, GetParam().answerGap, GetParam().volume);
  ASSERT_TRUE(player);
  QRect area = card->geometry;
  QStringList wrongRows;
  int looksAfterSpeech = 0;
  for (int look = 0; look < 400 && looksAfterSpeech < 8; ++look) {
    // Waiting lets the test's event loop see the player end.
    if (player->waitForExit(100)) ++looksAfterSpeech;
    if (const std::optional<ScreenWindow> now = waitForPanel(world, pid, isCard, 5000)) area = now->geometry;
    // The transcript's rows, without the ask field at the card's foot.
    // Read with the contrast raised: the lines still changing are grey.
    const QList<ScreenWord> seen =
        world.desktop().recognizeWords(area.adjusted(0, 0, 0, -kAskFieldHeight), Desktop::Reading::FaintText);
    const QString rows = readRows(seen);
    int latestShownAsYours = -1;
    QSet<QString> shownAsYours;
    for (const auto& [speaker, words] : cardTurns(seen)) {
      if (speaker == QLatin1String("You")) {
        latestShownAsYours = latestOfYours(words, latestShownAsYours);
        for (const QString& word : words) shownAsYours.insert(word);
      }
      if (speaker != QLatin1String("Others")) continue;
      const QStringList stray = strayWords(words, latestShownAsYours, shownAsYours);
      if (stray.isEmpty()) continue;
      // The very picture that was read, to look at.
      if (wrongRows.isEmpty()) keepLatestReading(world, QStringLiteral("live-lines-your-words-under-others"));
      wrongRows << QStringLiteral("Others: ") + words.join(u' ') + QStringLiteral("\n  (the card read:\n") + rows +
                       QStringLiteral(")");
    }
  }
  ASSERT_TRUE(player->waitForExit(60000)) << "the meeting's sound never finished playing";
  EXPECT_EQ(player->exitCode(), 0) << "the meeting's sound did not play";
  world.screenshot(QStringLiteral("live-lines"), area.adjusted(-10, -10, 10, 10));
  EXPECT_TRUE(wrongRows.isEmpty()) << "the panel put the user's words under Others:\n"
                                   << wrongRows.join(u'\n').toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  // The ended meeting's live lines, every event an agent could have read.
  QJsonArray events;
  QString answered;
  const auto heardUnder = [&](const QString& speaker, const QSet<QString>& words) {
    for (const QJsonValue& event : events)
      if (event[QStringLiteral("speaker")].toString() == speaker)
        for (const QString& word : plainWords(event[QStringLiteral("text")].toString()))
          if (words.contains(word)) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        events = liveEvents(mcp, &answered);
        return answered.contains(QStringLiteral("\"ended\": true")) && heardUnder(QStringLiteral("You"), yours);
      },
      90000))
      << answered.toStdString() << world.appLog().toStdString();
  mcp.finish();
  std::cout << "live lines:\n" << QJsonDocument(events).toJson().toStdString() << std::endl;
  int latestReadAsYours = -1;
  QSet<QString> readAsYours;
  for (const QJsonValue& event : events) {
    const QString text = event[QStringLiteral("text")].toString();
    if (event[QStringLiteral("speaker")].toString() == QStringLiteral("You")) {
      latestReadAsYours = latestOfYours(plainWords(text), latestReadAsYours);
      for (const QString& word : plainWords(text)) readAsYours.insert(word);
      continue;
    }
    const QStringList stray = strayWords(plainWords(text), latestReadAsYours, readAsYours);
    EXPECT_TRUE(stray.isEmpty()) << "the user's words " << stray.join(u',').toStdString() << " under "
                                 << event[QStringLiteral("speaker")].toString().toStdString() << ": "
                                 << text.toStdString();
  }
  EXPECT_TRUE(heardUnder(QStringLiteral("Others"), theirs)) << "the other side was never heard live";
  EXPECT_TRUE(world.waitForFile(world.vault(), kNotePattern, 300000).has_value()) << world.appLog().toStdString();
}

// What a meeting without speech leaves: a note whose transcript holds no
// words, or no note at all (nothing could be transcribed).
struct Speechless {
  const char* name;
  bool noise;
  bool busy = false;  // the machine is busy from the recording's start to the note
};

class E2ERealWhisperSpeechless : public ::testing::TestWithParam<Speechless> {};

TEST_P(E2ERealWhisperSpeechless, AMeetingWithoutSpeechGivesNoWords) {
  World world;
  ASSERT_TRUE(startWithTheRealModel(world));
  const QString name = QString::fromLatin1(GetParam().name);
  std::optional<BusyMachine> load;
  if (GetParam().busy) {
    load.emplace(world, 600);
    ASSERT_TRUE(load->busy());
  }

  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  if (GetParam().noise) {
    // Pink noise on both sides at once, as a fan and a hissing line would be.
    const QString noise = world.root() + QStringLiteral("/pink.wav");
    ASSERT_EQ(world.run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                               QStringLiteral("-c"), QStringLiteral("1"), noise, QStringLiteral("synth"),
                                               QStringLiteral("20"), QStringLiteral("pinknoise"), QStringLiteral("vol"),
                                               QStringLiteral("0.3")}),
              0);
    const auto others = world.startProgram(QStringLiteral("paplay-speaker"), QStringLiteral("paplay"),
                                           {QStringLiteral("--device=") + World::kSystemSink, noise});
    ASSERT_TRUE(others);
    QByteArray output;
    ASSERT_EQ(world.run(QStringLiteral("paplay"), {QStringLiteral("--device=") + World::kMicrophoneSink, noise}, &output,
                        60000),
              0)
        << output.toStdString();
    others->waitForExit(30000);
  } else {
    // Twenty seconds of a meeting where nobody speaks: the silence is the case.
    pause(20000);
  }
  world.screenshot(name + QStringLiteral("-recording"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(world.app()->pid(), QStringLiteral("Stop recording")));

  // The recording is transcribed and its speakers told apart; then a note
  // is written, or none: either way the meeting's insurance goes after it.
  ASSERT_TRUE(waitUntil([&] { return world.appLog().contains(QStringLiteral("[Diarization] Diarized")); }, 300000))
      << "the meeting was never transcribed; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(waitFor(QStringLiteral("the meeting to end in a note or in none"), [&] { return !insuranceLeft(world); },
                      300000))
      << world.appLog().toStdString();
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 0);
  waitUntilStill(world, QStringLiteral("the screen after the meeting was transcribed"));
  world.screenshot(name + QStringLiteral("-after"));
  EXPECT_TRUE(transcribedWithRealWhisper(world.appLog()));
  if (note) {
    const QList<TranscriptLine> lines = transcriptLines(*note);
    EXPECT_TRUE(test::scoredWords(wordsOf(lines, false) + u' ' + wordsOf(lines, true)).isEmpty())
        << "words were heard where none were spoken:\n" << noteText(*note);
  } else {
    std::cout << name.toStdString() << ": no note (nothing was transcribed)" << std::endl;
  }
  // Nothing heard is nothing to summarize.
  for (const ModelRequest& request : world.modelServer().completionRequests())
    EXPECT_FALSE(request.messagesOf(QStringLiteral("user")).contains(QStringLiteral("] You: ")))
        << request.messagesOf(QStringLiteral("user")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(, E2ERealWhisperLiveLines,
                         ::testing::Values(MicrophoneLevel{"LaptopMicrophone", 32768, 0.2},
                                           MicrophoneLevel{"SoftSpeaker", 16384, 2.0},
                                           MicrophoneLevel{"SoftSpeakerAnsweredSoon", 16384, 1.0},
                                           MicrophoneLevel{"SoftSpeakerAnsweredAtOnce", 16384, 0.2}),
                         [](const ::testing::TestParamInfo<MicrophoneLevel>& test) {
                           return std::string(test.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(, E2ERealWhisperSpeechless,
                         ::testing::Values(Speechless{"Silence", false}, Speechless{"PinkNoise", true},
                                           Speechless{"PinkNoiseOnABusyMachine", true, true}),
                         [](const ::testing::TestParamInfo<Speechless>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace brevio::e2e
