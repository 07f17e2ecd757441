// A Whisper model that goes wrong on disk, through the real app and a
// loopback hub: whole files that do not load are kept with their reason
// and fetched again at the next launch once the hub serves other ones, and
// a meeting meanwhile runs on the built-in English model and says why; the
// weights cut short while a meeting runs end neither the app nor the
// meeting's note, and the next launch fetches them again.

#include "e2e/BusyMachine.h"
#include "e2e/Desktop.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/RealSpeech.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/SoundServer.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/RealWhisperModel.h"
#include "support/TestSupport.h"
#include "support/WordErrorRate.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

namespace brevio::e2e {
namespace {

// Tens of milliseconds between the words of the meeting's speech.
constexpr int kWordGap = 8;

const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");
const QByteArray kBaseFiles = "/openai/whisper-base/resolve/main/";

QString baseModelFolder(World& world) {
  return world.dataHome() + QStringLiteral("/Brevio/models/models/openai/whisper-base/openai_whisper-base");
}

int requestsOf(World& world, const QByteArray& method, const QByteArray& file) {
  int count = 0;
  for (const ModelRequest& request : world.modelServer().requests())
    if (request.method == method && request.path == kBaseFiles + file) ++count;
  return count;
}

::testing::AssertionResult startRecording(World& world) {
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return ::testing::AssertionFailure() << "no tray icon";
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")))
    return ::testing::AssertionFailure() << "no Start recording entry";
  return ::testing::AssertionSuccess();
}

// A meeting started on a model that does not load, recording on the
// built-in English model once the app says so.
::testing::AssertionResult startMeetingOnTheBuiltInModel(World& world) {
  const int streamsBefore = captureStreams(world);
  if (::testing::AssertionResult started = startRecording(world); !started) return started;
  if (!waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000))
    return ::testing::AssertionFailure() << "the recording streams did not open";
  if (!world.waitForLog(QStringLiteral("the built-in English model transcribes meanwhile"), 240000))
    return ::testing::AssertionFailure() << "the built-in English model never took over";
  return ::testing::AssertionSuccess();
}

// A tiny base model whose configuration the engine does not support.
void serveUnsupportedBase(World& world) {
  QJsonObject unsupported = QJsonDocument::fromJson(test::tinyConfigJson({})).object();
  unsupported.insert(QStringLiteral("num_mel_bins"), 7);
  world.modelServer().serveFile(kBaseFiles + "config.json", QJsonDocument(unsupported).toJson());
  world.modelServer().serveFile(kBaseFiles + "generation_config.json", test::tinyGenerationConfigJson({}));
  world.modelServer().serveFile(kBaseFiles + "tokenizer.json", test::tinyTokenizerJson());
  world.modelServer().serveFile(kBaseFiles + "tokenizer_config.json", "{}");
  world.modelServer().serveFile(kBaseFiles + "model.safetensors", test::tinyWeights({}));
}

TEST(E2EModelHeal, AWholeModelThatDoesNotLoadIsFetchedAgainOnceTheHubServesOtherFiles) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  serveUnsupportedBase(world);
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  // The first meeting loads the model the hub served: it does not load.
  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("failed to load"), 120000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("— keeping its files."), 120000)) << world.appLog().toStdString();
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("before deleting it"))) << world.appLog().toStdString();
  // What the user has on screen while no model loads.
  world.screenshot(QStringLiteral("model-does-not-load"));

  // Settings says why and offers the download again.
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *card))
      << world.desktop().readText(*card).toStdString();
  const bool offered = waitForText(world, QStringLiteral("Download again"), *card, 20000).has_value();
  world.screenshot(QStringLiteral("settings-download-again"), *card);
  ASSERT_TRUE(offered) << world.desktop().readText(*card).toStdString();
  EXPECT_TRUE(world.desktop().readText(*card).contains(QStringLiteral("could not be loaded")))
      << world.desktop().readText(*card).toStdString();
  world.desktop().key(QStringLiteral("Escape"));
  world.stopApp();
  EXPECT_TRUE(QFileInfo::exists(baseModelFolder(world) + QStringLiteral("/model.safetensors")));

  // The hub now serves the right configuration: the next launch asks, and
  // fetches that file alone.
  world.modelServer().serveFile(kBaseFiles + "config.json", test::tinyConfigJson({}));
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-second")));
  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("the model hub serves other files now (config.json)"), 120000))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper pipeline ready for openai_whisper-base"), 120000))
      << world.appLog().toStdString();
  world.screenshot(QStringLiteral("model-loads-after-the-hub-changed"));
  EXPECT_EQ(requestsOf(world, "GET", "config.json"), 2);
  EXPECT_EQ(requestsOf(world, "GET", "model.safetensors"), 1);
  // Once for its size, as the first download measured its bar, and once
  // asking whether the hub serves another file now.
  EXPECT_EQ(requestsOf(world, "HEAD", "model.safetensors"), 2);
  EXPECT_FALSE(QFileInfo::exists(baseModelFolder(world) + QStringLiteral("/load-failure.json")));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(world.app()->pid(), QStringLiteral("Stop recording")));
}

// The hub serves a model that does not load: the meeting records all the
// same, transcribed on the built-in English model; the panel says why and
// where to fetch the model again, and the note with its recording is in the
// library afterwards.
TEST(E2EModelHeal, AMeetingOnAModelThatDoesNotLoadIsTranscribedOnTheBuiltInModel) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  serveUnsupportedBase(world);
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  world.modelServer().setReply(QStringLiteral("Supplier call\nThe boxes ship on Friday.\n\n## Summary\nThe boxes ship on Friday."));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  ASSERT_TRUE(startMeetingOnTheBuiltInModel(world)) << world.appLog().toStdString();
  const std::optional<QRect> opened = openRecordingCard(world, pid);
  ASSERT_TRUE(opened) << world.appLog().toStdString();
  QRect area = *opened;
  // The banner's small print reads unevenly: its words are looked for one by one.
  const bool said = waitForTextOnCard(world, pid, QStringLiteral("Download"), area, 30000);
  world.screenshot(QStringLiteral("meeting-on-the-built-in-model"), area);
  ASSERT_TRUE(said) << world.desktop().readText(area).toStdString();
  const QString card = world.desktop().readText(area);
  for (const char* word : {"Whisper", "built-in", "Settings", "General"})
    EXPECT_TRUE(card.contains(QLatin1String(word))) << word << " is not on the card: " << card.toStdString();
  EXPECT_FALSE(card.contains(QStringLiteral("couldn't start"))) << card.toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("(num_mel_bins is missing or out of range)")))
      << world.appLog().toStdString();

  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("Good morning. The supplier ships the boxes on Friday."),
                               QStringLiteral("en-us")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  const QList<TranscriptLine> lines = transcriptLines(*note);
  EXPECT_FALSE(lines.isEmpty()) << "the built-in model heard nothing";
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("Transcription couldn't start"))) << world.appLog().toStdString();

  // The library offers the meeting with its recording to play.
  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Supplier"), librarySidebar(*window)));
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  const bool shown = waitForText(world, QStringLiteral("Speaker"), detail, 20000).has_value() ||
                     waitForText(world, QStringLiteral("You"), detail, 5000).has_value();
  world.screenshot(QStringLiteral("library-note-on-the-built-in-model"), *window);
  EXPECT_TRUE(shown) << world.desktop().readText(detail).toStdString();
}

// The published base model served by the hub, with `config` as its
// configuration (the published one when empty).
void servePublishedBase(World& world, const QByteArray& config = {}) {
  const QString published = test::realWhisperBaseFolder();
  for (const QString& file : test::whisperCheckpointFiles()) {
    QFile served(QDir(published).filePath(file));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly)) << file.toStdString();
    world.modelServer().serveFile(kBaseFiles + file.toUtf8(), served.readAll());
  }
  world.modelServer().serveFile(kBaseFiles + "tokenizer_config.json", "{}");
  if (!config.isEmpty()) world.modelServer().serveFile(kBaseFiles + "config.json", config);
}

QByteArray publishedConfigWith(const QString& key, int value) {
  QFile file(QDir(test::realWhisperBaseFolder()).filePath(QStringLiteral("config.json")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
  config.insert(key, value);
  return QJsonDocument(config).toJson();
}

// The app, started against a hub that serves the published base model with
// a configuration the engine does not support, and `reply` as the note
// model's answer; a meeting recording on the built-in English model.
::testing::AssertionResult startAMeetingOnABaseThatDoesNotLoad(World& world, const QString& reply) {
  if (test::realWhisperBaseFolder().isEmpty()) return ::testing::AssertionFailure() << "no published base model";
  const QByteArray broken = publishedConfigWith(QStringLiteral("num_mel_bins"), 7);
  if (broken.isEmpty()) return ::testing::AssertionFailure() << "the published configuration does not read";
  servePublishedBase(world, broken);
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  world.modelServer().setReply(reply);
  if (!world.startApp()) return ::testing::AssertionFailure() << "the app did not start";
  return startMeetingOnTheBuiltInModel(world);
}

// Stops the meeting and waits for its note, marked as heard on the built-in
// model; none when no such note came.
std::optional<QString> stopForANoteOnTheBuiltInModel(World& world, qint64 pid) {
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording"))) return std::nullopt;
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  const auto marked = [&] {
    return QString::fromUtf8(test::fileBytes(*note)).contains(QStringLiteral("transcribed_with: built-in"));
  };
  if (!note || !waitUntil(marked, 60000)) return std::nullopt;
  return note;
}

// A supplier call, as the meetings on the built-in model hear it, and the
// note model's answer to it.
const QString kSupplierSpeech =
    QStringLiteral("Good morning. The supplier ships the boxes on Friday, and the invoice follows next week.");
const QString kSupplierReply = QStringLiteral("Supplier call\nThe boxes ship.\n\n## Summary\nThe boxes ship.");

// On a busy machine a stop can outlast its deadline while the live side
// still finishes a read on the built-in model, and the final pass then
// starts beside it; the meeting is written on the built-in model all the
// same, as on an idle machine, and the note says so.
TEST(E2EModelHeal, OnABusyMachineAMeetingOnAModelThatDoesNotLoadIsStillWrittenOnTheBuiltInModel) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(startAMeetingOnABaseThatDoesNotLoad(world, kSupplierReply)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  // As busy as the shared runners that brought it out (a load of 30 to 160).
  const BusyMachine load(world, 600, 4);
  ASSERT_TRUE(load.busy());
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, kSupplierSpeech, QStringLiteral("en-us"), kWordGap));
  const std::optional<QString> note = stopForANoteOnTheBuiltInModel(world, pid);
  ASSERT_TRUE(note) << "no note marked as heard on the built-in model; the log:\n" << world.appLog().toStdString();
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("final pass failed"))) << world.appLog().toStdString();
  EXPECT_FALSE(transcriptLines(*note).isEmpty()) << "the built-in model heard nothing";
  std::cout << "the stop outlasted its deadline: "
            << (world.appLog().contains(QStringLiteral("did not confirm the stop")) ? "yes" : "no") << std::endl;
}

// A meeting heard on the built-in English model because the hub's model did
// not load; once the user fetches the model again and it loads, the note is
// transcribed again on Whisper from its recording and written anew, and what
// the user wrote in it stays.
TEST(E2EModelHeal, AMeetingOnTheBuiltInModelIsTranscribedAgainOnWhisperOnceTheModelIsFetchedAgain) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(startAMeetingOnABaseThatDoesNotLoad(world, kSupplierReply)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const QString spoken = kSupplierSpeech;
  // A short gap between words: run together, the base model reads them
  // differently as the recording starts a little earlier or later.
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, spoken, QStringLiteral("en-us"), kWordGap));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  const std::optional<QString> note = stopForANoteOnTheBuiltInModel(world, pid);
  ASSERT_TRUE(note) << "no note marked as heard on the built-in model; the log:\n" << world.appLog().toStdString();
  const QString heardOnBuiltIn = wordsOf(transcriptLines(*note), true) + u' ' + wordsOf(transcriptLines(*note), false);

  // The user's own line in the note, written in an editor.
  const QString own = QStringLiteral("## Your notes\n\n- Call the supplier back on Monday.\n\n");
  {
    QString text = QString::fromUtf8(test::fileBytes(*note));
    const qsizetype transcript = text.indexOf(QStringLiteral("## Transcript"));
    ASSERT_GE(transcript, 0) << text.toStdString();
    text.insert(transcript, own);
    ASSERT_TRUE(test::putFile(*note, text.toUtf8()));
  }

  // The hub serves the published configuration now; the user fetches the
  // model again from Settings.
  servePublishedBase(world);
  world.modelServer().setReply(QStringLiteral("Supplier call\nThe boxes ship on Friday.\n\n## Summary\nThe boxes ship on Friday."));
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *card))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Download again"), *card)) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-fetching-the-model-again"), *card);
  ASSERT_TRUE(world.waitForLog(QStringLiteral("now has its transcript from openai_whisper-base"), 420000))
      << world.appLog().toStdString();
  world.screenshot(QStringLiteral("settings-after-the-model-loads-again"), *card);
  world.desktop().key(QStringLiteral("Escape"));

  ASSERT_TRUE(waitUntil([&] { return QString::fromUtf8(test::fileBytes(*note)).contains(QStringLiteral("The boxes ship on Friday.")); }, 180000))
      << QString::fromUtf8(test::fileBytes(*note)).toStdString();
  const QString text = QString::fromUtf8(test::fileBytes(*note));
  EXPECT_FALSE(text.contains(QStringLiteral("transcribed_with: built-in"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("transcribed_with: \"openai_whisper-base\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(own.trimmed())) << text.toStdString();
  const QList<TranscriptLine> lines = transcriptLines(*note);
  const QString heard = wordsOf(lines, true) + u' ' + wordsOf(lines, false);
  const double rate = utteranceErrorRate(spoken, heard);
  const double builtInRate = utteranceErrorRate(spoken, heardOnBuiltIn);
  std::printf("built-in model heard: %s (%.0f %% off)\nWhisper heard: %s (%.0f %% off)\n", qPrintable(heardOnBuiltIn),
              builtInRate * 100, qPrintable(heard), rate * 100);
  // Even with gaps between its words, the base model hears espeak-ng's voice
  // a little differently from run to run (the recording starts a little
  // earlier or later: "a supplier", "invoice out of"); the words that carry
  // the meeting come through every time, and far more of it than before.
  EXPECT_LE(rate, 0.5) << heard.toStdString();
  EXPECT_LT(rate, builtInRate) << heard.toStdString();
  for (const char* word : {"morning", "Friday", "invoice", "week"})
    EXPECT_TRUE(heard.contains(QLatin1String(word), Qt::CaseInsensitive)) << word << " was not heard: " << heard.toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("whisper pipeline ready for openai_whisper-base")))
      << world.appLog().toStdString();

  // The library shows the note as written again.
  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Supplier"), librarySidebar(*window)));
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  const bool shown = waitForText(world, QStringLiteral("Friday"), detail, 20000).has_value();
  world.screenshot(QStringLiteral("library-note-transcribed-again-on-whisper"), *window);
  EXPECT_TRUE(shown) << world.desktop().readText(detail).toStdString();
}

// A first launch whose hub has no model to give records on the built-in
// English model, which the failed download put in Whisper's place; once the hub serves the
// model and the user chooses "Retry", the next meeting records and is
// written on Whisper, as the next dictation take is, without a restart.
TEST(E2EModelHeal, AModelThatArrivesAfterTheStandInServesTheNextMeeting) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_FALSE(test::realWhisperBaseFolder().isEmpty());
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  world.modelServer().setReply(QStringLiteral("Supplier call\nThe boxes ship.\n\n## Summary\nThe boxes ship."));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  // The first meeting: on the stand-in the failed download installed.
  int streamsBefore = captureStreams(world);
  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("using the pocketsphinx English model instead"), 120000))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("pocketsphinx pipeline ready"), 120000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("Good morning. The boxes ship on Friday."),
                               QStringLiteral("en-us")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> first = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(first) << "no note was written on the stand-in; the log:\n" << world.appLog().toStdString();

  // The hub serves the model now; the user asks for it again.
  servePublishedBase(world);
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Whisper model could not be downloaded"), *card))
      << world.desktop().readText(*card).toStdString();
  const std::optional<QRect> line = world.desktop().findText(QStringLiteral("Whisper model could not be downloaded"), *card);
  ASSERT_TRUE(line) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-whisper-could-not-be-downloaded"), *card);
  const QRect row(card->left(), line->top() - 12, card->width(), line->height() + 24);
  ASSERT_TRUE(clickText(world, QStringLiteral("Retry"), row)) << world.desktop().readText(*card).toStdString();
  const QString weights = baseModelFolder(world) + QStringLiteral("/model.safetensors");
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(weights) && !world.desktop().readText(*card).contains(QStringLiteral("Whisper model could not be downloaded")); }, 300000))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  world.screenshot(QStringLiteral("settings-whisper-downloaded"), *card);
  world.desktop().key(QStringLiteral("Escape"));

  // The next meeting records on Whisper and lands with its text.
  const QString spoken = kSupplierSpeech;
  streamsBefore = captureStreams(world);
  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper pipeline ready for openai_whisper-base"), 180000))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, spoken, QStringLiteral("en-us"), kWordGap));
  // The second meeting records on a moment past its words.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("second-meeting-recording"));
  ASSERT_TRUE(world.app()->running()) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  std::optional<QString> second;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const QString& path : QDir(QFileInfo(*first).absolutePath()).entryList({QStringLiteral("*.md")}, QDir::Files))
          if (QFileInfo(QFileInfo(*first).absolutePath() + u'/' + path) != QFileInfo(*first))
            second = QFileInfo(*first).absolutePath() + u'/' + path;
        return second.has_value();
      },
      300000))
      << "the second meeting wrote no note; the log:\n" << world.appLog().toStdString();
  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  if (window) world.screenshot(QStringLiteral("library-after-the-second-meeting"), *window);
  const QString log = world.appLog();
  EXPECT_FALSE(log.contains(QStringLiteral("capture failed"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("could not load its model"))) << log.toStdString();
  ASSERT_TRUE(waitUntil([&] { return !transcriptLines(*second).isEmpty(); }, 60000))
      << QString::fromUtf8(test::fileBytes(*second)).toStdString();
  const QList<TranscriptLine> lines = transcriptLines(*second);
  const QString heard = wordsOf(lines, true) + u' ' + wordsOf(lines, false);
  for (const char* word : {"morning", "Friday", "invoice", "week"})
    EXPECT_TRUE(heard.contains(QLatin1String(word), Qt::CaseInsensitive)) << word << " was not heard: " << heard.toStdString();
  EXPECT_LE(utteranceErrorRate(spoken, heard), 0.5) << heard.toStdString();
}

// The note's text with the speaker `label` named `name`, as the front
// matter keeps names the user gave.
QString namingSpeaker(QString text, const QString& label, const QString& name) {
  const QString entry = QStringLiteral("speakers: [\"%1: %2\"]").arg(label, name);
  const qsizetype end = text.indexOf(QStringLiteral("\n---"), 3);
  const qsizetype existing = text.indexOf(QStringLiteral("\nspeakers:"));
  if (existing >= 0 && existing < end) {
    const qsizetype lineEnd = text.indexOf(u'\n', existing + 1);
    return text.replace(existing + 1, lineEnd - existing - 1, entry);
  }
  return text.insert(end, u'\n' + entry);
}

// A meeting heard on the built-in model, the user's own voice on the
// microphone and the other side's on the speaker, and one of the others
// named by the user: transcribed again on Whisper, the user's lines are
// still "You" and the named speaker keeps the name.
TEST(E2EModelHeal, ANoteTranscribedAgainKeepsWhoSaidWhat) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(startAMeetingOnABaseThatDoesNotLoad(world, kSupplierReply)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const QString yours = QStringLiteral("Good morning. I will send the invoice next week.");
  const QString theirs = QStringLiteral("Thank you. The supplier ships the boxes on Friday.");
  ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, yours, QStringLiteral("en-us")));
  pause(1000);  // a breath between the turns, as in a call
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, theirs, QStringLiteral("en-gb+m3")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  const std::optional<QString> note = stopForANoteOnTheBuiltInModel(world, pid);
  ASSERT_TRUE(note) << "no note marked as heard on the built-in model; the log:\n" << world.appLog().toStdString();

  // The user names the other side's speaker.
  QString other;
  for (const TranscriptLine& line : transcriptLines(*note))
    if (line.speaker != QLatin1String("You")) other = line.speaker;
  ASSERT_FALSE(other.isEmpty()) << QString::fromUtf8(test::fileBytes(*note)).toStdString();
  ASSERT_TRUE(test::putFile(*note, namingSpeaker(QString::fromUtf8(test::fileBytes(*note)), other,
                                                 QStringLiteral("Dana")).toUtf8()));

  servePublishedBase(world);
  const std::optional<QRect> card = openSettings(world, pid);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().scrollUntilText(QStringLiteral("Speech recognition"), *card))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Download again"), *card)) << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("now has its transcript from openai_whisper-base"), 420000))
      << world.appLog().toStdString();
  world.desktop().key(QStringLiteral("Escape"));

  const QList<TranscriptLine> lines = transcriptLines(*note);
  QString byYou;
  QString byDana;
  for (const TranscriptLine& line : lines) {
    if (line.speaker == QLatin1String("You")) byYou += u' ' + line.words;
    if (line.speaker == QLatin1String("Dana")) byDana += u' ' + line.words;
  }
  const QString text = QString::fromUtf8(test::fileBytes(*note));
  EXPECT_TRUE(text.contains(QStringLiteral("transcribed_with: \"openai_whisper-base\""))) << text.toStdString();
  // Words the base model hears in these voices on every take (it sometimes
  // hears "the invoice" as "it in voice", and "The supplier ships the boxes
  // on Friday" as "The supply ship's no-box is on fly-make"): the test judges
  // who said them. The rest of Dana's sentence is judged by its place: her
  // lines hold it, read well or badly, where her "Thank you." alone would
  // leave seven of its nine words out.
  for (const char* word : {"morning", "week"})
    EXPECT_TRUE(byYou.contains(QLatin1String(word), Qt::CaseInsensitive)) << word << " is not the user's: " << text.toStdString();
  EXPECT_TRUE(byDana.contains(QLatin1String("Thank"), Qt::CaseInsensitive)) << "Thank is not Dana's: " << text.toStdString();
  EXPECT_GT(test::sharesHeardInPlace({theirs}, byDana).front(), 0.5)
      << "Dana's sentence is not in her lines: " << text.toStdString();
  const QStringList danasOthers = {QStringLiteral("ships"), QStringLiteral("Friday")};
  for (const QString& word : danasOthers + QStringList{QStringLiteral("Thank")})
    EXPECT_FALSE(byYou.contains(word, Qt::CaseInsensitive)) << word.toStdString() << " is the user's: " << text.toStdString();

  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Supplier"), librarySidebar(*window)));
  const QRect detail = libraryDetail(*window);
  ASSERT_TRUE(clickText(world, QStringLiteral("Transcript"), detail));
  const bool shown = waitForText(world, QStringLiteral("Dana"), detail, 20000).has_value();
  world.screenshot(QStringLiteral("library-note-transcribed-again-with-its-speakers"), *window);
  EXPECT_TRUE(shown) << world.desktop().readText(detail).toStdString();
}

TEST(E2EModelHeal, WeightsCutShortInAMeetingNeitherEndTheAppNorLoseTheNote) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString published = test::realWhisperBaseFolder();
  ASSERT_FALSE(published.isEmpty());
  // A copy of its own: the weights are cut short in place.
  const QString folder = baseModelFolder(world);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const QString& file : test::whisperCheckpointFiles()) {
    ASSERT_TRUE(QFile::copy(QDir(published).filePath(file), QDir(folder).filePath(file))) << file.toStdString();
    QFile served(QDir(published).filePath(file));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    world.modelServer().serveFile(kBaseFiles + file.toUtf8(), served.readAll());
  }
  world.modelServer().serveFile(kBaseFiles + "tokenizer_config.json", "{}");
  world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  world.modelServer().setReply(
      QStringLiteral("Supplier call\nThe boxes ship on Friday.\n\n## Summary\nThe boxes ship on Friday."));
  const QString weights = QDir(folder).filePath(QStringLiteral("model.safetensors"));
  const qint64 wholeSize = QFileInfo(weights).size();
  ASSERT_TRUE(world.startApp());

  const int streamsBefore = captureStreams(world);
  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return captureStreams(world) >= streamsBefore + 2; }, 60000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper pipeline ready for openai_whisper-base"), 120000))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("Good morning. The supplier ships the boxes on Friday."),
                               QStringLiteral("en-gb+m3")));
  {
    QFile cut(weights);
    ASSERT_TRUE(cut.resize(wholeSize / 2));
  }
  // The live windows go on transcribing on the weights the engine holds.
  ASSERT_TRUE(world.playSpeech(World::kSystemSink,
                               QStringLiteral("We pay the printer in March, and the shops can order again in April."),
                               QStringLiteral("en-gb+m3")));
  pause(8000);  // the live windows run this long on the weights the engine holds
  ASSERT_TRUE(world.app()->running()) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("recording-after-the-cut"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(world.app()->pid(), QStringLiteral("Stop recording")));
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << "no note was written; the log:\n" << world.appLog().toStdString();
  ASSERT_TRUE(world.app()->running()) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("after-the-meeting"));
  QFile written(*note);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(written.readAll()).toLower();
  // The transcript holds what was said before the cut and after it (the
  // scripted summary names neither).
  EXPECT_TRUE(text.contains(QStringLiteral("morning"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("printer"))) << text.toStdString();
  world.stopApp();

  // The next launch finds the weights cut short and fetches them alone.
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-second")));
  ASSERT_TRUE(startRecording(world)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("whisper pipeline ready for openai_whisper-base"), 180000))
      << world.appLog().toStdString();
  EXPECT_EQ(QFileInfo(weights).size(), wholeSize);
  EXPECT_EQ(requestsOf(world, "GET", "model.safetensors"), 1);
  EXPECT_EQ(requestsOf(world, "GET", "config.json"), 0);
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(world.app()->pid(), QStringLiteral("Stop recording")));
}

}  // namespace
}  // namespace brevio::e2e
