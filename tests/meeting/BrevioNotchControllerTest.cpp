// The meeting controller end to end over a scripted recognizer, a fake
// mixer and the virtual clock, with the real crash insurance and note writer
// in the test's own data folder and vault.
#include "MeetingControllerFixture.h"

#include "platform/core/Analytics.h"
#include "platform/core/Log.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "recording/RecordingStore.h"
#include "support/PocketsphinxStandIn.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {
namespace {

struct FailedStart {
  const char* name;
  std::function<void(MeetingController&)> arrange;
  QString banner;
};

TEST_F(MeetingController, AStartThatFailsReturnsToIdleWithItsBanner) {
  const std::vector<FailedStart> cases = {
      {"microphone refused", [](MeetingController& t) { t.microphoneGranted = false; },
       QStringLiteral("Tavlin needs microphone access.")},
      {"capture refused",
       [](MeetingController& t) {
         t.prepareProcessor = [](FakeCaptureProcessor& p) { p.startError = QStringLiteral("device busy"); };
       },
       QStringLiteral("The microphone didn't start. Reconnect it or pick another mic in System Settings.")},
      {"engine failed, no built-in model either",
       [](MeetingController& t) {
         QDir(whisperModelFolder(test::kBase)).removeRecursively();
         t.recognizer.queueBuild(test::kBase, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
         t.recognizer.queueBuild(test::kBase, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
         for (int i = 0; i < 8; ++i)
           t.recognizer.queueBuild(test::kBase, i % 2 == 0, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
       },
       QStringLiteral("Transcription couldn't start: broken. What was recorded is kept and offered for recovery. To "
                      "fetch Whisper again, choose Download again in Settings › General › Speech recognition.")},
  };
  for (const FailedStart& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*this);
    make();
    controller->toggleRecording(false);
    EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);  // the panel shows a recording from the press on
    ASSERT_TRUE(runUntil([&] { return model.mode() == BrevioModel::Mode::Idle; }));
    EXPECT_EQ(bannerText(), c.banner);
    EXPECT_EQ(controller->session().phase(), RecordingSession::Phase::idle);
    EXPECT_GE(libraryShown, 1);
    TearDown();
    processors.clear();
    prepareProcessor = {};
    microphoneGranted = true;
    libraryShown = 0;
  }
}

// The base model's files, whole but for a configuration the engine does not
// support, as a hub may serve them.
void writeAConfigurationTheEngineDoesNotSupport() {
  QJsonObject config = QJsonDocument::fromJson(test::tinyConfigJson({})).object();
  config.insert(QStringLiteral("num_mel_bins"), 7);
  test::writeFile(QDir(whisperModelFolder(test::kBase)).filePath(QStringLiteral("config.json")),
                  QJsonDocument(config).toJson());
}

// The hub served a model whose configuration the engine does not support:
// the meeting records on the built-in English model, the panel says why and
// where to fetch the model again, and once the model is whole again (the
// user chose "Download again") the final pass runs on it.
TEST_F(MeetingController, AModelThatDoesNotLoadRecordsOnTheBuiltInModelAndSaysWhy) {
  ASSERT_TRUE(holdsPocketsphinxModel(pocketsphinxModelFolder())) << "the built-in English model is not installed";
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("nothing-bundled")));  // the app as installed
  whisper::WhisperRecognizer whisperBackend(recognizer);
  overrideSpeechRecognizer(&whisperBackend);
  writeAConfigurationTheEngineDoesNotSupport();
  make();
  startRecording();
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  ASSERT_TRUE(runUntil([&] { return model.transcriptionStatus() == TranscriptionStatus::Ready; }));
  ASSERT_FALSE(recognizer.builds.empty());
  EXPECT_EQ(recognizer.builds.back().modelFolder, pocketsphinxModelFolder()) << "the built-in model transcribes";
  const std::optional<QString> banner = bannerText();
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->startsWith(QStringLiteral("Whisper couldn't load: the speech model's config.json is not usable")))
      << banner->toStdString();
  EXPECT_TRUE(banner->contains(QStringLiteral("num_mel_bins"))) << banner->toStdString();
  EXPECT_TRUE(banner->contains(QStringLiteral("transcribed with the built-in English model"))) << banner->toStdString();
  EXPECT_TRUE(banner->endsWith(QStringLiteral("choose Download again in Settings › General › Speech recognition.")))
      << banner->toStdString();

  // "Download again" brings whole files while the meeting runs: the final
  // pass loads them.
  test::installModel(test::kBase);
  LogCapture log;
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  EXPECT_TRUE(log.contains(QStringLiteral("loads again: the built-in model steps aside"))) << log.lines().join(u'\n').toStdString();
  EXPECT_EQ(notesIn(vault).size(), 1);
  overrideSpeechRecognizer(&recognizer);
}

// The first meeting ran on the stand-in a failed download left in the base
// model's folder; the real model replaced it since ("Retry"): the next
// meeting builds its pipeline on the real model, not on the stand-in's
// files that are gone, and writes its note.
TEST_F(MeetingController, AModelThatArrivesAfterTheStandInServesTheNextMeeting) {
  QDir(whisperModelFolder(test::kBase)).removeRecursively();
  ASSERT_TRUE(test::installStandIn(test::kBase, test::useFakeSystemPocketsphinx()));
  overrideModelDownload([](QString, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    throw RecognizerError("The speech model download failed: Connection refused.");
    co_return;
  });
  make();
  startRecording();
  ASSERT_FALSE(recognizer.builds.empty());
  EXPECT_TRUE(holdsPocketsphinxModel(recognizer.builds.back().modelFolder));
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));

  // "Retry" with the hub back.
  QDir(whisperModelFolder(test::kBase)).removeRecursively();
  test::installModel(test::kBase);
  ASSERT_FALSE(whisperModelIsStandIn(test::kBase));
  const qsizetype buildsBefore = recognizer.builds.size();
  startRecording();
  ASSERT_TRUE(runUntil([&] { return model.transcriptionStatus() == TranscriptionStatus::Ready; }));
  ASSERT_GT(recognizer.builds.size(), buildsBefore) << "the meeting kept the stand-in's pipeline";
  EXPECT_EQ(recognizer.builds.back().modelFolder, whisperModelFolder(test::kBase));
  EXPECT_FALSE(controller->whisper().pipeIsStandIn());
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  EXPECT_EQ(notesIn(vault).size(), 2);
  UserDefaults::standard().remove(QStringLiteral("pocketsphinxModelFolder"));
}

// A meeting written on the built-in model while Whisper did not load is
// transcribed again once it loads; that pass tells the user's lines from the
// others' on the meeting's own microphone and system tracks, as its first
// pass did, not on the stored mix alone.
TEST_F(MeetingController, ANoteTranscribedAgainIsAttributedOnTheMeetingsOwnTracks) {
  ASSERT_TRUE(holdsPocketsphinxModel(pocketsphinxModelFolder())) << "the built-in English model is not installed";
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("nothing-bundled")));
  whisper::WhisperRecognizer whisperBackend(recognizer);
  overrideSpeechRecognizer(&whisperBackend);
  writeAConfigurationTheEngineDoesNotSupport();
  services.storeRecording = [](TrackHandle mix, QString stem) { return encodeRecording(*mix, stem); };
  struct Attribution {
    qint64 mix = 0;
    qint64 mic = 0;
    qint64 system = -1;  // none
  };
  QList<Attribution> attributions;
  services.attribute = [&attributions](QVector<TranscriptionResult>, TrackHandle mix, TrackHandle mic,
                                       std::optional<TrackHandle> system, bool) -> QCoro::Task<AttributedTranscript> {
    attributions << Attribution{mix->size(), mic->size(), system ? (*system)->size() : -1};
    AttributedTranscript out;
    out.lines = {{QStringLiteral("You"), QStringLiteral("I send the invoice."), 0, 1},
                 {QStringLiteral("Speaker 1"), QStringLiteral("The boxes ship."), 1, 2}};
    out.remoteSpeakers = 1;
    co_return out;
  };
  make();
  startRecording();
  ASSERT_TRUE(runUntil([&] { return model.transcriptionStatus() == TranscriptionStatus::Ready; }));
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  ASSERT_EQ(notesIn(vault).size(), 1);
  const QString note = notesIn(vault).front();
  ASSERT_TRUE(QString::fromUtf8(test::fileBytes(note)).contains(QStringLiteral("transcribed_with: built-in")));

  test::installModel(test::kBase);
  controller->transcribeBuiltInModelNotesAgain();
  ASSERT_TRUE(runUntil([&] { return attributions.size() == 2 && !QString::fromUtf8(test::fileBytes(note)).contains(QStringLiteral("built-in")); }));
  // The three side by side, as the first pass had them.
  EXPECT_EQ(attributions[1].mix, 48000);
  EXPECT_EQ(attributions[1].mic, 48000);
  EXPECT_EQ(attributions[1].system, 48000);
  overrideSpeechRecognizer(&recognizer);
}

TEST_F(MeetingController, ACaptureThatFailsDiscardsItsSpool) {
  prepareProcessor = [](FakeCaptureProcessor& p) { p.startError = QStringLiteral("device busy"); };
  make();
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return model.mode() == BrevioModel::Mode::Idle; }));
  ASSERT_TRUE(runUntil([&] { return MeetingRecovery::sessionFolders().isEmpty(); }));
}

TEST_F(MeetingController, ASpoolThatCannotStartStillRecordsWithABanner) {
  spoolWorks = false;
  make();
  startRecording();
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  EXPECT_EQ(bannerText(), QStringLiteral("Crash protection couldn't start. The meeting still records. Check free disk "
                                         "space, then try again."));
  EXPECT_EQ(model.transcriptionStatus(), TranscriptionStatus::Ready);
}

TEST_F(MeetingController, WithoutAModelTheStartWarnsThatNoSummaryWillBeWritten) {
  model.setProblemText(QStringLiteral("An older problem."));
  make();
  model.setBrainConfigured(false);
  controller->toggleRecording(false);
  EXPECT_EQ(bannerText(),
            QStringLiteral("No model is set up, so this meeting won't get a summary. Pick a model in Settings."));
}

TEST_F(MeetingController, AStoppedMeetingBecomesACommittedNoteAndTheSpoolGoesAfterIt) {
  make();
  startRecording();
  const QString spool = controller->session().recovery()->sessionDir();
  attributionGate.emplace();
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
  EXPECT_TRUE(model.isGeneratingNote());
  ASSERT_TRUE(runUntil([&] { return model.processingStage() == ProcessingStage::Diarizing; }));
  EXPECT_TRUE(QFileInfo::exists(spool)) << "the insurance must outlive the note work";
  attributionGate->open(Unit{});
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(spool); }));

  const QStringList notes = notesIn(vault);
  ASSERT_EQ(notes.size(), 1);
  const QString text = readAll(notes.first());
  EXPECT_TRUE(text.contains(QStringLiteral("Speaker 1: Sounds good to me."))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("You: we agreed to ship"))) << text.toStdString();
  ASSERT_TRUE(model.lastSavedNote());
  EXPECT_EQ(model.lastSavedNote()->toLocalFile(), notes.first());
  EXPECT_EQ(model.transcriptLines().size(), 2);
  EXPECT_FALSE(model.meetingPass());
}

struct FinishEntry {
  const char* name;
  std::function<void(MeetingController&)> arrange;
  std::optional<QString> banner;
  bool speakerLines;
};

TEST_F(MeetingController, EachWayIntoTheFinishLeavesItsBanner) {
  const std::vector<FinishEntry> cases = {
      {"attributed", [](MeetingController&) {}, std::nullopt, true},
      {"attribution failed", [](MeetingController& t) { t.attributionFails = true; },
       QStringLiteral("Couldn't tell the speakers apart. The transcript is saved without names."), false},
      {"final pass failed",
       [](MeetingController& t) {
         for (int i = 0; i < 4; ++i) t.recognizer.queueTranscription(ScriptedRecognizer::Outcome::fail("decoder broke"));
         t.recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) -> QVector<TranscriptionResult> {
           throw RecognizerError("decoder broke");
         };
       },
       QStringLiteral("Couldn't finish the transcript. The live version is saved instead."), false},
  };
  for (const FinishEntry& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*this);
    make();
    startRecording();
    model.setTranscriptConfirmed(QStringLiteral("the live words we heard while recording this meeting today"));
    processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
    controller->toggleRecording(false);
    ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
    const QStringList notes = notesIn(vault);
    ASSERT_EQ(notes.size(), 1);
    const QString text = readAll(notes.first());
    EXPECT_EQ(text.contains(QStringLiteral("Speaker 1:")), c.speakerLines) << text.toStdString();
    if (c.banner) {
      EXPECT_EQ(bannerText(), c.banner);
    }
    TearDown();
    processors.clear();
    QDir(vault).removeRecursively();
    attributionFails = false;
  }
}

TEST_F(MeetingController, StopWithinTheDeadlineAndPastIt) {
  for (const bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "past the deadline" : "within the deadline");
    SetUp();
    prepareProcessor = [hangs](FakeCaptureProcessor& p) {
      if (hangs)
        p.stopDelay.reset();
      else
        p.stopDelay = Milliseconds(1500);
    };
    make();
    startRecording();
    auto processor = processors.back();
    processor->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
    processor->abandoned = processor->recorded;
    controller->toggleRecording(false);
    ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
    EXPECT_EQ(notesIn(vault).size(), 1);
    EXPECT_EQ(processor->abandonCalls, hangs ? 1 : 0);
    const QString late = QStringLiteral("The microphone stopped responding; the note has what was recorded.");
    // A saved note clears the late-stop banner once the note is there.
    EXPECT_NE(bannerText(), std::optional<QString>(late));
    EXPECT_EQ(controller->whisper().stopDeadlineExpired(), hangs);
    TearDown();
    processors.clear();
    prepareProcessor = {};
    QDir(vault).removeRecursively();
  }
}

TEST_F(MeetingController, ShortAndEmptyCapturesEndWithoutANote) {
  struct Case {
    const char* name;
    bool spool;
    qsizetype spooledSamples;
    QString banner;
    bool spoolKept;
    bool captureFails = false;
  };
  const QString failed = QStringLiteral("Recording stopped unexpectedly. Saving what was recorded so far.");
  const std::vector<Case> cases = {
      {"buffers empty, spool holds audio", true, 40000,
       QStringLiteral("The recording buffers came back empty. The captured audio is safe and offered for recovery."),
       true},
      {"under a second", true, 100, QStringLiteral("That recording was under a second, nothing was saved."), false},
      {"no spool", false, 0,
       QStringLiteral("Recording never started — the microphone permission was still pending."), false},
      // A capture that failed keeps its own sentence, whatever its length.
      {"failed under a second", true, 100, failed, false, true},
      {"failed without a spool", false, 0, failed, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    spoolWorks = c.spool;
    make();
    startRecording();
    std::optional<QString> spool;
    if (MeetingRecovery* recovery = controller->session().recovery()) {
      spool = recovery->sessionDir();
      const std::vector<float> samples(size_t(c.spooledSamples), 0.1f);
      recovery->append(samples, samples, samples);
    }
    processors.back()->recorded = {toneTrack(16000), toneTrack(16000), emptyTrack()};
    if (c.captureFails)
      controller->captureFailed(QStringLiteral("The speech recognizer could not load its model."));
    else
      controller->toggleRecording(false);
    ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
    EXPECT_EQ(bannerText(), c.banner);
    EXPECT_TRUE(notesIn(vault).isEmpty());
    if (spool) {
      runUntil([&] { return QFileInfo::exists(*spool) == c.spoolKept; });
      EXPECT_EQ(QFileInfo::exists(*spool), c.spoolKept);
    }
    if (c.spoolKept) {
      EXPECT_EQ(model.pendingRecoveryDir(), spool);
    }
    TearDown();
    processors.clear();
    spoolWorks = true;
    QDir(MeetingRecovery::recoveryFolder()).removeRecursively();
  }
}

TEST_F(MeetingController, ANewerStartDuringTheFinishKeepsTheOldResultsOut) {
  make();
  startRecording();
  attributionGate.emplace();
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return model.processingStage() == ProcessingStage::Diarizing; }));

  startRecording();
  const int64_t newer = controller->session().generation();
  model.setTranscriptConfirmed(QStringLiteral("the new meeting"));
  attributionGate->open(Unit{});
  ASSERT_TRUE(runUntil([&] { return notesIn(vault).size() == 1 && model.meetingWorkInFlight() == 0; }));
  EXPECT_EQ(controller->session().generation(), newer);
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  EXPECT_EQ(model.transcriptConfirmed(), QStringLiteral("the new meeting"));
  EXPECT_TRUE(model.transcriptLines().isEmpty());
  EXPECT_FALSE(model.lastSavedNote());
}

TEST_F(MeetingController, AudioThatCannotBeStoredKeepsTheSpoolForRecovery) {
  audioWorks = false;
  make();
  startRecording();
  const QString spool = controller->session().recovery()->sessionDir();
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  EXPECT_EQ(notesIn(vault).size(), 1);
  EXPECT_EQ(bannerText(), QStringLiteral("Couldn't save the audio file. The note and full transcript are saved."));
  test::advance(clock.clock, 1s);
  QTest::qWait(50);
  EXPECT_TRUE(QFileInfo::exists(spool));
}

TEST_F(MeetingController, TheLiveTranscriptReachesTheModel) {
  ScriptedRecognizer::StreamScript script;
  script.states.push_back({Milliseconds(500), test::streamingState({" hello there"}, {" and more"})});
  recognizer.queueStream(script);
  make();
  startRecording();
  ASSERT_TRUE(runUntil([&] { return model.transcriptConfirmed().contains(QStringLiteral("hello")); }));
  EXPECT_EQ(model.transcriptionStatus(), TranscriptionStatus::Ready);
}

struct ShortcutCase {
  const char* name;
  bool panelOpen;
  std::optional<bool> libraryIsKey;  // none: no library window was ever made
  bool collapsed;
  int hidden;
  int shown;
};

TEST_F(MeetingController, TheShortcutClosesAnOpenPanelFirstThenTogglesTheLibrary) {
  const std::vector<ShortcutCase> cases = {
      {"panel open over the focused library", true, true, true, 0, 0},
      {"panel open, no library", true, std::nullopt, true, 0, 0},
      {"library focused", false, true, false, 1, 0},
      {"library open behind another window", false, false, false, 0, 1},
      {"no library yet", false, std::nullopt, false, 0, 1},
  };
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    Analytics::setEnabled(true);
    int hidden = 0;
    services.hideLibrary = [&hidden] { ++hidden; };
    if (c.libraryIsKey) services.libraryIsKeyWindow = [key = *c.libraryIsKey] { return key; };
    make();
    if (c.panelOpen) controller->expand(false, std::nullopt);
    ASSERT_EQ(controller->isExpanded(), c.panelOpen);

    controller->toggleFromShortcut();

    EXPECT_EQ(controller->isExpanded(), c.panelOpen && !c.collapsed);
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(libraryShown, c.shown);
    Analytics::flushPanelTallies();
    const bool countedAsHotkey = Analytics::queuedEvents().contains(
        Analytics::Event{QStringLiteral("panel_collapsed"), QStringLiteral("hotkey/1")});
    EXPECT_EQ(countedAsHotkey, c.collapsed);
    Analytics::setEnabled(false);
    TearDown();
    services.hideLibrary = {};
    services.libraryIsKeyWindow = {};
    libraryShown = 0;
  }
}

}  // namespace
}  // namespace brevio
