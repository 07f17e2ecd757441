// What the user does to a running or finished meeting besides start and
// stop: pause, notes and images, discard with undo, the audio health
// banners, the hang-up auto-stop, saving again, summary retries and
// regeneration.
#include "MeetingControllerFixture.h"

#include "brain/BrainKind.h"
#include "brain/BrainSetupOffer.h"
#include "meeting/MeetingMonitor.h"
#include "meeting/MeetingQuestions.h"
#include "devices/IPhoneNotesGrant.h"
#include "panel/BrevioPanel.h"
#include "panel/MirrorCapture.h"
#include "panel/MirrorController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/desktop/ScreenLayer.h"
#include "recording/PendingSummaries.h"
#include "recording/RecordingStore.h"
#include "speech/parakeet/MeetingEngineChoice.h"
#include "vault/VaultStore.h"

#include <QProcess>
#include <QRegularExpression>

namespace brevio {
namespace {

const QString kReply = QStringLiteral(
    "Release plan\nThe team agreed to ship on Friday.\n\n## Summary\nShip on Friday after review.\n\n"
    "## Decisions\n- Ship on Friday");
const QString kBriefReply = QStringLiteral(
    "Friday release\nShipping is set for Friday.\n\n## Summary\nA short brief: Friday it is.\n\n"
    "## Next steps\n- Review on Thursday");

QStringList gitSubjects(const QString& vault) {
  QProcess git;
  git.start(QStringLiteral("git"), {QStringLiteral("-C"), vault, QStringLiteral("log"), QStringLiteral("--format=%s")});
  git.waitForFinished(10000);
  return QString::fromUtf8(git.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QImage redSquare() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

class MeetingActions : public MeetingController {
 public:
  // Stops the running recording and waits for its note.
  QString stopAndWaitForNote() {
    processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
    controller->toggleRecording(false);
    EXPECT_TRUE(runUntil([&] { return noteWorkDone(); }));
    const QStringList notes = notesIn(vault);
    return notes.isEmpty() ? QString() : notes.first();
  }

  void waitForCommits() {
    MeetingPipeline::noteWriteChain().drain();
    VaultGit::queue().drain();
  }
};

TEST_F(MeetingActions, PauseLeavesTheSpanOutAndReachesTheMixer) {
  make();
  controller->togglePause();  // idle: nothing happens
  EXPECT_FALSE(model.isPaused());
  startRecording();
  model.setLevel(0.5f);
  controller->togglePause();
  EXPECT_TRUE(model.isPaused());
  EXPECT_EQ(model.level(), 0);
  EXPECT_TRUE(model.pausedSince());
  EXPECT_TRUE(processors.back()->paused);
  test::advance(clock.clock, 30s);
  controller->togglePause();
  EXPECT_FALSE(model.isPaused());
  EXPECT_FALSE(model.pausedSince());
  EXPECT_NEAR(model.pausedTotal(), 30.0, 0.3);
  EXPECT_FALSE(processors.back()->paused);
}

// A sync conflict is the folder's chosen before Settings › Notes changed it:
// the banner goes with the change.
TEST_F(MeetingActions, ASyncConflictBannerGoesWhenTheNotesFolderChanges) {
  make();
  NotificationCenter::shared().post(QLatin1String(VaultGit::kSyncConflict));
  ASSERT_TRUE(runUntil([&] { return model.banner().has_value(); }));
  EXPECT_TRUE(model.banner()->text.startsWith(QStringLiteral("Notes sync hit a conflict"))) << model.banner()->text.toStdString();
  defaults->set(QStringLiteral("vaultPath"), test::makeTempFolder(QStringLiteral("other")));
  QCoreApplication::processEvents();
  EXPECT_FALSE(model.banner().has_value()) << "the old folder's conflict stayed";
}

TEST_F(MeetingActions, NotesAreTrimmedAndImagesNumberedAcrossMeetings) {
  make();
  controller->addNote(QStringLiteral("ignored while idle"));
  startRecording();
  controller->addNote(QStringLiteral("  \n "));
  controller->addNote(QStringLiteral(" \n decide the date \n"));
  controller->addImage(redSquare());
  controller->addImage(redSquare());
  const QList<LiveNote> notes = model.liveNotes();
  ASSERT_EQ(notes.size(), 3);
  EXPECT_EQ(notes[0].text, QStringLiteral("decide the date"));
  ASSERT_TRUE(notes[1].imagePath && notes[2].imagePath);
  EXPECT_TRUE(notes[1].imagePath->endsWith(QStringLiteral("-img1.png")));
  EXPECT_TRUE(notes[2].imagePath->endsWith(QStringLiteral("-img2.png")));
  EXPECT_TRUE(QFileInfo(*notes[2].imagePath).path() == recordingsFolder());
  EXPECT_TRUE(QImage(*notes[1].imagePath).size() == QSize(8, 8));
  EXPECT_EQ(model.recordingTab(), 1);

  stopAndWaitForNote();
  startRecording();
  controller->addImage(redSquare());
  ASSERT_EQ(model.liveNotes().size(), 1);
  EXPECT_TRUE(model.liveNotes()[0].imagePath->endsWith(QStringLiteral("-img3.png")));
}

TEST_F(MeetingActions, DiscardThenUndoWithinTheWindowLosesNothing) {
  make();
  startRecording();
  const QString spool = controller->session().recovery()->sessionDir();
  controller->addImage(redSquare());
  const QString image = *model.liveNotes().first().imagePath;
  controller->discardRecording();
  controller->discardRecording();  // a second press opens no second window
  EXPECT_TRUE(model.discardPending());
  ASSERT_TRUE(model.discardCountdown());
  EXPECT_EQ(model.discardCountdown()->length, BrevioNotchController::kDiscardWindow);
  test::advance(clock.clock, 3s);
  controller->undoDiscard();
  EXPECT_FALSE(model.discardPending());
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  EXPECT_TRUE(controller->isExpanded());
  test::advance(clock.clock, 10s);  // the old window never fires
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  EXPECT_TRUE(QFileInfo::exists(spool));
  EXPECT_TRUE(QFileInfo::exists(image));

  const QString note = stopAndWaitForNote();
  ASSERT_FALSE(note.isEmpty());
  EXPECT_TRUE(readAll(note).contains(QFileInfo(image).fileName())) << readAll(note).toStdString();
}

TEST_F(MeetingActions, DiscardWithoutUndoRemovesTheMeetingAndItsFiles) {
  make();
  startRecording();
  const QString spool = controller->session().recovery()->sessionDir();
  controller->addImage(redSquare());
  const QString image = *model.liveNotes().first().imagePath;
  model.setTranscriptConfirmed(QStringLiteral("words that must not survive"));
  controller->discardRecording();
  test::advance(clock.clock, 5900ms);
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);  // the recording runs under the window
  test::advance(clock.clock, 200ms);
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
  EXPECT_FALSE(model.discardPending());
  EXPECT_TRUE(model.transcriptConfirmed().isEmpty());
  EXPECT_TRUE(model.liveNotes().isEmpty());
  ASSERT_TRUE(runUntil([&] {
    return controller->session().phase() == RecordingSession::Phase::idle && !QFileInfo::exists(spool);
  }));
  EXPECT_FALSE(QFileInfo::exists(image));
  EXPECT_FALSE(model.isGeneratingNote());
  EXPECT_TRUE(notesIn(vault).isEmpty());
  controller->undoDiscard();  // too late: nothing comes back
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
}

TEST_F(MeetingActions, ADiscardedMeetingTakesItsBannersWithIt) {
  make();
  for (const MicState state : {MicState::droppedOut, MicState::muted}) {
    startRecording();
    model.setBanner(std::nullopt);  // the missing model's notice of this fixture
    controller->handleMicState(state);
    ASSERT_TRUE(model.banner());
    controller->discardRecording();
    test::advance(clock.clock, 6100ms);
    ASSERT_EQ(model.mode(), BrevioModel::Mode::Idle);
    EXPECT_FALSE(model.banner()) << bannerText()->toStdString();
    ASSERT_TRUE(runUntil([&] { return controller->session().phase() == RecordingSession::Phase::idle; }));
  }
}

TEST_F(MeetingActions, AMutedMicrophoneSaysSoAndUnmutingClearsIt) {
  const QString muted = QStringLiteral(
      "Your microphone is muted. Everyone else is still being recorded, and yours resumes when you unmute it.");
  make();
  startRecording();
  model.setBanner(std::nullopt);  // the missing model's notice of this fixture
  controller->handleMicState(MicState::muted);
  EXPECT_EQ(bannerText(), muted);
  controller->handleMicState(MicState::working);
  EXPECT_FALSE(bannerText());
  // A muted microphone that then goes away has dropped out.
  controller->handleMicState(MicState::muted);
  controller->handleMicState(MicState::droppedOut);
  EXPECT_TRUE(bannerText()->startsWith(QStringLiteral("Your microphone dropped out.")));
}

// The engine's notice (Parakeet not installed yet) gives way to what the
// microphone does: the user's own voice comes first.
TEST_F(MeetingActions, TheMicrophonesWordsReplaceTheEnginesNotice) {
  make();
  for (const MicState state : {MicState::muted, MicState::droppedOut}) {
    startRecording();
    model.setProblemText(QString::fromLatin1(MeetingEngines::kNotInstalledNotice));
    controller->handleMicState(state);
    ASSERT_TRUE(bannerText());
    EXPECT_TRUE(bannerText()->startsWith(state == MicState::muted ? QStringLiteral("Your microphone is muted.")
                                                                   : QStringLiteral("Your microphone dropped out.")))
        << bannerText()->toStdString();
    controller->discardRecording();
    test::advance(clock.clock, 6100ms);
    ASSERT_TRUE(runUntil([&] { return controller->session().phase() == RecordingSession::Phase::idle; }));
  }
}

TEST_F(MeetingActions, AMicrophoneFailureDuringTheWindowIsReplayedOnUndo) {
  make();
  startRecording();
  controller->discardRecording();
  controller->captureFailed(QStringLiteral("device gone"));
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  controller->undoDiscard();
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
  EXPECT_EQ(bannerText(), QStringLiteral("Recording stopped unexpectedly. Saving what was recorded so far."));
  runUntil([&] { return noteWorkDone(); });
}

TEST_F(MeetingActions, DiscardingASavedNoteDeletesItAndCommitsTheDeletion) {
  make();
  startRecording();
  const QString note = stopAndWaitForNote();
  ASSERT_FALSE(note.isEmpty());
  waitForCommits();
  PendingSummaries().add(QUrl::fromLocalFile(note), clock.clock.now());
  BrevioModel::Banner banner;
  banner.text = QStringLiteral("The summary will follow shortly.");
  model.setBanner(banner);
  controller->discardNote();
  EXPECT_FALSE(QFileInfo::exists(note));
  EXPECT_FALSE(model.lastSavedNote());
  EXPECT_FALSE(model.banner());
  for (const PendingSummaries::Entry& entry : PendingSummaries().entries())
    EXPECT_NE(entry.note, QUrl::fromLocalFile(note));
  waitForCommits();
  EXPECT_TRUE(gitSubjects(vault).contains(QStringLiteral("Discard meeting note"))) << gitSubjects(vault).join(u'|').toStdString();
}

TEST_F(MeetingActions, AMicrophoneThatDropsOutAndReturnsShowsAndClearsItsBanners) {
  const QString dropped = QStringLiteral(
      "Your microphone dropped out. Everyone else is still being recorded, and yours resumes as soon as it's back.");
  const QString back = QStringLiteral("Your microphone is back.");
  make();
  startRecording();

  // An unrelated problem stays; an info banner gives way.
  model.setProblemText(QStringLiteral("No model is set up, so this meeting won't get a summary."));
  controller->handleMicState(MicState::droppedOut);
  EXPECT_NE(bannerText(), dropped);
  BrevioModel::Banner info;
  info.text = QStringLiteral("The summary will follow shortly.");
  model.setBanner(info);
  controller->handleMicState(MicState::droppedOut);
  EXPECT_EQ(bannerText(), dropped);

  // Back, gone again and back within 3 s: only the second return's timer clears.
  controller->handleMicState(MicState::working);
  EXPECT_EQ(bannerText(), back);
  test::advance(clock.clock, 1s);
  controller->handleMicState(MicState::droppedOut);
  EXPECT_EQ(bannerText(), dropped);
  test::advance(clock.clock, 1s);
  controller->handleMicState(MicState::working);
  test::advance(clock.clock, 4s);  // 6 s after the first return
  EXPECT_EQ(bannerText(), back);
  test::advance(clock.clock, 1100ms);
  EXPECT_FALSE(bannerText());

  // A second drop-out is not cleared by the timer of a return before it.
  controller->handleMicState(MicState::droppedOut);
  controller->handleMicState(MicState::working);
  controller->handleMicState(MicState::droppedOut);
  test::advance(clock.clock, 6s);
  EXPECT_EQ(bannerText(), dropped);
}

// On Linux the output's monitor is granted whenever it is reachable: a tap
// that is up and has heard nothing by the verdict is not a refusal, so the
// panel does not say only the microphone is recorded and the next pre-roll
// still takes system audio.
TEST_F(MeetingActions, ASilentSystemTapIsNotTakenForARefusal) {
  defaults->set(QStringLiteral("brevioSystemAudioGranted"), true);
  prepareProcessor = [](FakeCaptureProcessor& p) { p.systemHealth.active = true; };
  make();
  startRecording();
  test::advance(clock.clock, 1s);
  EXPECT_FALSE(model.capturingSystemAudio());
  EXPECT_FALSE(model.systemAudioResolved());
  test::advance(clock.clock, 88s);  // 44 polls, all silent
  EXPECT_FALSE(model.systemAudioResolved());
  test::advance(clock.clock, 4s);  // the verdict, 0.8 s + 92 s after the start
  EXPECT_TRUE(model.systemAudioResolved());
  EXPECT_TRUE(model.capturingSystemAudio());
  EXPECT_TRUE(defaults->contains(QStringLiteral("brevioSystemAudioGranted")));
}

// Discard, then Stop while the window is open, then a new recording: the
// window closes at the stop and never throws the new recording away.
TEST_F(MeetingActions, AStopClosesTheDiscardWindowSoItCannotThrowAwayTheNextRecording) {
  make();
  startRecording();
  controller->discardRecording();
  ASSERT_TRUE(model.discardPending());
  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  EXPECT_FALSE(model.discardPending());
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  EXPECT_EQ(notesIn(vault).size(), 1);  // the stopped meeting was kept

  startRecording();
  ASSERT_TRUE(controller->session().recovery());
  const QString spool = controller->session().recovery()->sessionDir();
  test::advance(clock.clock, 8s);
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
  EXPECT_TRUE(QFileInfo::exists(spool));
  stopAndWaitForNote();
  EXPECT_EQ(notesIn(vault).size(), 2);
}

// A stop marks the calendar meeting as done, drops an answer still
// streaming, and keeps the running call from being suggested again.
TEST_F(MeetingActions, AStopEndsTheMeetingsRemindersAnswersAndCallSuggestion) {
  const QDateTime now = Clock::shared().now();
  const MeetingInfo standup{QStringLiteral("Standup"), now, now.addSecs(1800), std::nullopt, {}, QStringLiteral("E1")};
  model.setUpcomingMeeting(standup);
  brain = std::make_shared<ScriptedBrain>();
  brain->hold = true;
  brain->reply = QStringLiteral("text that arrives after the stop");
  make();
  controller->callStateChanged(true, QStringLiteral("Meet"), QStringLiteral("meet.desktop"));
  EXPECT_TRUE(controller->isBusy());  // a call alone keeps large downloads waiting
  startRecording();
  model.setTranscriptConfirmed(QStringLiteral("we agreed to ship on friday"));
  controller->questions().ask(QStringLiteral("When do we ship?"), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return brain->held.has_value(); }));
  EXPECT_TRUE(model.isAnswering());

  processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
  controller->toggleRecording(false);
  EXPECT_TRUE(MeetingMonitor::dismissedMeetings().contains(standup.key()));
  brain->release();
  brain->hold = false;
  brain->reply = kReply;
  test::pump();
  EXPECT_TRUE(model.answer().isEmpty()) << model.answer().toStdString();
  EXPECT_FALSE(model.isAnswering());

  controller->callStateChanged(true, QStringLiteral("Meet"), QStringLiteral("meet.desktop"));
  EXPECT_FALSE(model.callActive());
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  controller->callStateChanged(false, std::nullopt, std::nullopt);
  EXPECT_FALSE(controller->isBusy());
}

TEST_F(MeetingActions, TheHangUpAutoStopWaitsForAnOpenDiscardWindow) {
  struct Case {
    const char* name;
    bool undo;
  };
  for (const Case c : {Case{"undone", true}, Case{"discarded", false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    make();
    controller->callStateChanged(true, QStringLiteral("Meet"), QStringLiteral("meet.desktop"));
    EXPECT_TRUE(model.callActive());
    controller->toggleRecording(true);
    ASSERT_TRUE(runUntil([&] { return !processors.isEmpty() && processors.back()->startedLive; }));
    processors.back()->recorded = {toneTrack(48000), toneTrack(48000), toneTrack(48000)};
    controller->callStateChanged(false, std::nullopt, std::nullopt);
    test::advance(clock.clock, 9s);
    controller->discardRecording();
    test::advance(clock.clock, 2s);  // the grace is over, the window still open
    EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
    if (c.undo) {
      controller->undoDiscard();
      test::advance(clock.clock, 300ms);
      EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle) << "the auto-stop follows the undo";
      EXPECT_TRUE(model.isGeneratingNote());
      ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
      EXPECT_EQ(notesIn(vault).size(), 1);
    } else {
      test::advance(clock.clock, 5s);
      EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
      EXPECT_FALSE(model.isGeneratingNote()) << "a discarded meeting is not stopped into a note";
      runUntil([&] { return controller->session().phase() == RecordingSession::Phase::idle; });
      EXPECT_TRUE(notesIn(vault).isEmpty());
    }
    TearDown();
    processors.clear();
    QDir(vault).removeRecursively();
  }
}

TEST_F(MeetingActions, ACallThatComesBackWithinTheGraceKeepsRecording) {
  make();
  controller->callStateChanged(true, QStringLiteral("Meet"), std::nullopt);
  controller->toggleRecording(true);
  ASSERT_TRUE(runUntil([&] { return !processors.isEmpty() && processors.back()->startedLive; }));
  controller->callStateChanged(false, std::nullopt, std::nullopt);
  test::advance(clock.clock, 5s);
  controller->callStateChanged(true, QStringLiteral("Meet"), std::nullopt);
  test::advance(clock.clock, 20s);
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Recording);
}

// A desktop without a camera, as most test machines are.
class NoCameras : public MirrorCapture {
 public:
  QList<MirrorCamera> discoverCameras() override { return {}; }
  std::optional<QString> defaultCameraID() override { return std::nullopt; }
  bool useCamera(const QString&, std::function<void(bool)>) override { return false; }
  bool isRunning() const override { return false; }
  void start() override {}
  void stop() override {}
};

TEST_F(MeetingActions, TheMirrorOpensUnderTheTopOfTheScreenWithoutACameraAndARecordingPutsItAway) {
  ScriptedScreenLayer screens;
  ScreenLayer::overrideShared(&screens);
  const std::shared_ptr<void> restore(nullptr, [](void*) { ScreenLayer::overrideShared(nullptr); });
  const ScreenGeometry screen{QStringLiteral("plain"), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 0, {}, {}};
  screens.setScreens({screen});
  services.makeMirrorCapture = [] { return std::make_unique<NoCameras>(); };
  make();

  controller->toggleMirror();  // no panel shows: the pill's button has nothing to hang it from
  EXPECT_FALSE(controller->mirror().isVisible());

  controller->showMirror();
  MirrorController& mirror = controller->mirror();
  ASSERT_TRUE(mirror.isVisible());
  EXPECT_TRUE(mirror.openedFromCard());
  EXPECT_EQ(mirror.state().status(), MirrorState::Status::noCamera);
  // Centred under the strip below the menu bar (y grows upwards).
  EXPECT_EQ(mirror.panel()->frame(), QRectF(570, 875 - 6 - 372, 300, 372));
  const int opening = mirror.opening();
  controller->showMirror();  // already open: left as it is
  EXPECT_EQ(mirror.opening(), opening);

  startRecording();
  EXPECT_FALSE(mirror.isVisible()) << "the mirror stayed over the recording";
}

TEST_F(MeetingActions, ANoteThatCouldNotBeSavedIsSavedAgainByTheUser) {
  const QString blocker = test::makeTempFolder(QStringLiteral("blocked")) + QStringLiteral("/file");
  QFile block(blocker);
  ASSERT_TRUE(block.open(QIODevice::WriteOnly));
  block.close();
  const QString chosen = blocker + QStringLiteral("/vault");
  defaults->set(QStringLiteral("vaultPath"), chosen);
  make();
  startRecording();
  const QString spool = controller->session().recovery()->sessionDir();
  stopAndWaitForNote();
  ASSERT_TRUE(controller->pendingSave());
  // The folder could not be made: the error says what stands in its way.
  ASSERT_TRUE(model.noteSaveError());
  EXPECT_TRUE(model.noteSaveError()->contains(QStringLiteral("above it is a file"))) << model.noteSaveError()->toStdString();
  EXPECT_TRUE(model.noteSaveError()->contains(QStringLiteral("Settings › Notes"))) << model.noteSaveError()->toStdString();
  EXPECT_EQ(bannerText(), QStringLiteral("Couldn't save the note. The meeting is kept, so you can try again."));
  EXPECT_TRUE(QFileInfo::exists(spool));

  controller->retrySave();  // still blocked
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  EXPECT_TRUE(controller->pendingSave());
  EXPECT_TRUE(model.noteSaveError());

  // The file moved aside, the next try makes the folder and saves the note;
  // the banners that said it was not saved go.
  ASSERT_TRUE(QFile::remove(blocker));
  controller->retrySave();
  ASSERT_TRUE(runUntil([&] { return noteWorkDone() && !controller->pendingSave(); }));
  EXPECT_FALSE(model.noteSaveError());
  EXPECT_FALSE(bannerText()) << bannerText()->toStdString();
  const QStringList notes = notesIn(chosen);
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(model.lastSavedNote(), QUrl::fromLocalFile(notes.first()));
  EXPECT_TRUE(readAll(notes.first()).contains(QStringLiteral("we agreed to ship")));
  ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(spool); }));
}

TEST_F(MeetingActions, ASummaryThatFailedOfflineFollowsOnceTheNetworkIsBack) {
  brain = std::make_shared<ScriptedBrain>();
  brain->failure = offlineError();
  make();
  startRecording();
  network->up = false;
  const QString note = stopAndWaitForNote();
  ASSERT_FALSE(note.isEmpty());
  EXPECT_EQ(bannerText(), QStringLiteral("Note saved. The summary will follow once you're back online."));
  EXPECT_TRUE(controller->summaryRetryRunning()) << brain->calls;
  EXPECT_FALSE(readAll(note).contains(QStringLiteral("## Decisions")));
  const int askedOffline = brain->calls;

  test::advance(clock.clock, 60s);
  EXPECT_EQ(brain->calls, askedOffline) << "nothing is asked while offline";
  brain->failure.reset();
  brain->reply = kReply;
  ScriptedNetwork::set(*network, true);
  ASSERT_TRUE(runUntil([&] { return !controller->summaryRetryRunning(); }));
  EXPECT_GT(brain->calls, askedOffline);
  const QString text = readAll(note);
  EXPECT_TRUE(text.contains(QStringLiteral("## Decisions\n- Ship on Friday"))) << text.toStdString();
  EXPECT_EQ(model.meetingSummary(), QStringLiteral("The team agreed to ship on Friday."));
  EXPECT_FALSE(bannerText()) << bannerText()->toStdString();
  // The queue entry made for the note goes once it falls due and the drain
  // finds the summary there, without asking the model again.
  const int asked = brain->calls;
  EXPECT_EQ(PendingSummaries().entries().size(), 1u);
  test::advance(clock.clock, 901s, 10s);
  ASSERT_TRUE(runUntil([&] { return !controller->pendingSummaryTaskRunning(); }));
  EXPECT_TRUE(PendingSummaries().entries().empty());
  EXPECT_EQ(brain->calls, asked);
}

TEST_F(MeetingActions, ANoteWithoutAModelOpensSettingsAndOffersTheModelSetUpOnce) {
  int offers = 0;
  QObject listener;
  NotificationCenter::shared().observe(QLatin1String(kOfferBrainSetupNotification), &listener,
                                       [&](const QVariant&) { ++offers; });
  make();  // no model
  startRecording();
  const QString note = stopAndWaitForNote();
  ASSERT_FALSE(note.isEmpty());
  const auto& banner = model.banner();
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->text, QStringLiteral("Note saved, no summary. No model is set up. Pick a model in Settings."));
  EXPECT_EQ(banner->actionLabel, QStringLiteral("Open Settings"));
  ASSERT_TRUE(runUntil([&] { return offers > 0; }));
  EXPECT_EQ(offers, 1);
}

// The saved note's warning that no model is set up goes once one is: its
// advice would be wrong, and the note offers to write the summary itself.
TEST_F(MeetingActions, SettingUpAModelTakesAwayTheSavedNotesNoModelBanner) {
  make();  // no model
  startRecording();
  ASSERT_FALSE(stopAndWaitForNote().isEmpty());
  ASSERT_EQ(bannerText(), QStringLiteral("Note saved, no summary. No model is set up. Pick a model in Settings."));

  brain = std::make_shared<ScriptedBrain>();
  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
  ASSERT_TRUE(runUntil([&] { return model.brainConfigured(); }));
  EXPECT_FALSE(bannerText()) << bannerText()->toStdString();
}

TEST_F(MeetingActions, ARetryThatKeepsFailingOffersTryAgain) {
  brain = std::make_shared<ScriptedBrain>();
  BrainError busy;
  busy.domain = QStringLiteral("test");
  busy.code = 503;
  busy.message = QStringLiteral("The model is busy.");
  busy.retryable = true;
  brain->failure = busy;
  make();
  startRecording();
  const QString note = stopAndWaitForNote();
  EXPECT_EQ(bannerText(), QStringLiteral("The summary will follow shortly."));
  ASSERT_TRUE(runUntil([&] { return !controller->summaryRetryRunning(); }));
  EXPECT_EQ(brain->calls, 4);  // the first try and three retries
  const auto& banner = model.banner();
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->text.startsWith(QStringLiteral("Note saved, no summary. "))) << banner->text.toStdString();
  EXPECT_EQ(banner->actionLabel, QStringLiteral("Try again"));
  bool queued = false;
  for (const PendingSummaries::Entry& entry : PendingSummaries().entries())
    queued = queued || entry.note == QUrl::fromLocalFile(note);
  EXPECT_TRUE(queued);

  brain->failure.reset();
  brain->reply = kReply;
  banner->action();
  ASSERT_TRUE(runUntil([&] { return !controller->summaryRetryRunning(); }));
  EXPECT_TRUE(readAll(note).contains(QStringLiteral("## Decisions")));
}

TEST_F(MeetingActions, ARegenerationKeepsWhatTheUserEditedByteForByte) {
  brain = std::make_shared<ScriptedBrain>();
  brain->reply = kReply;
  make();
  startRecording();
  const QString note = stopAndWaitForNote();
  ASSERT_FALSE(note.isEmpty());
  waitForCommits();

  // The user renames the note and adds own notes.
  QString text = readAll(note);
  const QString ownNotes = QStringLiteral("## Your notes\n\n- ask  Dana about *boxes*\n- spaces kept   \n- last");
  text.replace(QRegularExpression(QStringLiteral("(?m)^title: .*$")), QStringLiteral("title: \"Our own title\""));
  const qsizetype transcript = text.indexOf(QStringLiteral("\n## Transcript"));
  ASSERT_GT(transcript, 0) << text.toStdString();
  text.insert(transcript + 1, ownNotes + QStringLiteral("\n\n"));
  auto rewrite = [&note](const QString& content) {
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content.toUtf8());
  };
  rewrite(text);
  const std::optional<MeetingNote> read = VaultStore::readNote(note);
  ASSERT_TRUE(read);

  brain->reply = kBriefReply;
  brain->hold = true;
  const int asked = brain->calls;
  std::optional<std::optional<RegeneratedNotes>> answer;
  QCoro::Task<std::optional<RegeneratedNotes>> regenerating = controller->regenerateSavedNote(*read, NoteStyle::Brief);
  QCoro::connect(std::move(regenerating), controller.get(),
                 [&answer](std::optional<RegeneratedNotes> value) { answer = std::move(value); });
  ASSERT_TRUE(runUntil([&] { return brain->calls > asked; }));
  // While the model writes, the user rewrites the summary.
  text.replace(QRegularExpression(QStringLiteral("(?m)^summary: .*$")), QStringLiteral("summary: \"Our own summary\""));
  rewrite(text);
  brain->release();
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
  ASSERT_TRUE(*answer);
  EXPECT_TRUE((*answer)->notes.contains(QStringLiteral("## Next steps"))) << (*answer)->notes.toStdString();

  const QString after = readAll(note);
  EXPECT_TRUE(after.contains(QStringLiteral("title: \"Our own title\""))) << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("summary: \"Our own summary\""))) << after.toStdString();
  EXPECT_TRUE(after.contains(ownNotes)) << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("## Next steps\n- Review on Thursday"))) << after.toStdString();
  EXPECT_FALSE(after.contains(QStringLiteral("## Decisions"))) << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("You: we agreed to ship"))) << after.toStdString();
}

TEST_F(MeetingActions, APhoneNoteWaitsForThePermissionAndIsWrittenOnceItIsGiven) {
  defaults->set(QStringLiteral("brainProvider"), QStringLiteral("custom"));
  brain = std::make_shared<ScriptedBrain>();
  brain->reply = kReply;
  const QString note = vault + QStringLiteral("/meetings/2026/03/2026-03-02-0900-phone-call.md");
  QDir().mkpath(QFileInfo(note).path());
  {
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("---\ntitle: \"Phone call\"\ndate: 2026-03-02T09:00:00Z\nphoneNote: p-1\nnoteBy: mac\n---\n\n"
               "# Phone call\n\n## Transcript\n<details><summary>Full transcript</summary>\n\n"
               "[0:00] You: we agreed to ship the release on Friday after the review\n"
               "[0:05] Speaker 1: fine, Friday it is and the review happens on Thursday\n\n</details>\n");
  }
  make();
  const IPhoneNotesGrant grant(nullptr, [] { return BrainKind::Custom; });
  ASSERT_TRUE(grant.queueNote(QUrl::fromLocalFile(note)));
  const QUrl queued = PendingSummaries().entries().at(0).note;

  // Without the permission the note is parked, the model never asked.
  ASSERT_TRUE(runUntil([&] { return controller->awaitsGrant(queued) && !controller->pendingSummaryTaskRunning(); }));
  EXPECT_EQ(brain->calls, 0);
  EXPECT_EQ(PendingSummaries().entries().size(), 1u);
  test::advance(clock.clock, 3600s, 60s);
  EXPECT_EQ(brain->calls, 0);

  // The permission for the provider in use lets it go at once.
  grant.grant(vault);
  ASSERT_TRUE(runUntil([&] { return PendingSummaries().entries().empty() && !controller->pendingSummaryTaskRunning(); }));
  waitForCommits();
  EXPECT_EQ(brain->calls, 1);
  const QString text = readAll(note);
  EXPECT_TRUE(text.contains(QStringLiteral("## Decisions\n- Ship on Friday"))) << text.toStdString();
  EXPECT_EQ(VaultStore::frontmatterValue(QStringLiteral("notes"), text), QStringLiteral("done")) << text.toStdString();
  // Committed as it now stands.
  QProcess git;
  git.start(QStringLiteral("git"), {QStringLiteral("-C"), vault, QStringLiteral("status"), QStringLiteral("--porcelain")});
  ASSERT_TRUE(git.waitForFinished(10000));
  EXPECT_TRUE(git.readAllStandardOutput().trimmed().isEmpty());
  EXPECT_FALSE(gitSubjects(vault).isEmpty());
}

TEST_F(MeetingActions, FixingSystemAudioOpensTheSoundSettingsElseSaysWhereTheyAre) {
  int opened = 0;
  bool opens = false;
  services.openSoundSettings = [&] {
    ++opened;
    return opens;
  };
  make();
  startRecording();
  controller->fixSystemAudio();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(bannerText(), QStringLiteral("Open your desktop's sound settings and make sure the speakers' monitor can be "
                                         "recorded, then try again."));
  model.setBanner(std::nullopt);
  opens = true;
  controller->fixSystemAudio();
  EXPECT_EQ(opened, 2);
  EXPECT_FALSE(bannerText());
}

// The settings are opened by fixed commands found on PATH, never by text
// from elsewhere.
TEST(MeetingSoundSettings, OpenedByAKnownCommandWhenOneIsInstalled) {
  const QString bin = test::makeTempFolder(QStringLiteral("bin"));
  const QString marker = bin + QStringLiteral("/ran");
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8());
  const std::function<bool()> open = MeetingControllerServices::systemServices().openSoundSettings;
  EXPECT_FALSE(open()) << "nothing is installed";

  QFile script(bin + QStringLiteral("/pavucontrol"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("#!/bin/sh\necho \"args:$#\" > '%1'\n").arg(marker).toUtf8());
  script.close();
  script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  EXPECT_TRUE(open());
  qputenv("PATH", path);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(marker).size() > 0; }, 10000));
  QFile ran(marker);
  ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
  EXPECT_EQ(ran.readAll().trimmed(), QByteArray("args:0"));
}

}  // namespace
}  // namespace brevio
