// Unfinished meetings left in the store by a crash: offered, recovered into
// one note, given back when their audio cannot be read, and discarded.
#include "ControllerFixture.h"

#include "agent/AgentBridge.h"
#include "platform/core/Clock.h"

namespace brevio {
namespace {

using namespace controller_test;

class RecoveryActions : public ControllerFixture {
 public:
  // A meeting cut off mid-recording: its insurance was written and never
  // discarded.
  QString leaveUnfinished(const QDateTime& startedAt, const std::optional<QString>& title, qsizetype samples = 48000) {
    std::shared_ptr<MeetingRecovery> insurance =
        MeetingRecovery::create(startedAt, title, {QStringLiteral("Ana")}, MeetingEngine::whisper);
    EXPECT_TRUE(insurance);
    const QVector<float> audio = tone(samples);
    const std::vector<float> chunk(audio.begin(), audio.end());
    insurance->append(chunk, chunk, chunk);
    insurance->checkpoint(QStringLiteral("we agreed to ship"), {RecoveryMeta::Note{4, QStringLiteral("ship it"), {}}});
    insurance->drainNow();
    const QString folder = insurance->sessionDir();
    insurance.reset();
    return folder;
  }

  void offerAsTheLaunchDoes() {
    const auto session = MeetingRecovery::unfinishedSession();
    ASSERT_TRUE(session);
    model.setPendingRecovery(session->meta);
    model.setPendingRecoveryDir(session->folder);
  }

  const QDateTime started = Clock::shared().now().addSecs(-10800);
};

TEST_F(RecoveryActions, AnOfferedMeetingBecomesOneNoteAndItsFolderGoes) {
  const QString folder = leaveUnfinished(started, QStringLiteral("Budget review"));
  make();
  offerAsTheLaunchDoes();
  model.onRecoverMeeting()();
  EXPECT_FALSE(model.pendingRecovery());
  EXPECT_FALSE(model.pendingRecoveryDir());
  EXPECT_TRUE(model.isGeneratingNote());
  EXPECT_TRUE(model.isRecoveringMeeting());
  EXPECT_EQ(model.processingTitle(), QStringLiteral("Budget review"));
  EXPECT_EQ(model.meetingWorkInFlight(), 1);

  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  EXPECT_FALSE(model.isRecoveringMeeting());
  const QStringList notes = notesIn(vault);
  ASSERT_EQ(notes.size(), 1);
  const QString text = readAll(notes.first());
  EXPECT_TRUE(text.contains(QStringLiteral("You: we agreed to ship"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("ship it"))) << "the typed note is kept:\n" << text.toStdString();
  ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(folder); }));
  EXPECT_FALSE(model.pendingRecovery()) << "nothing else is left to offer";
}

TEST_F(RecoveryActions, RecoverDoesNothingOutsideItsState) {
  leaveUnfinished(started, QStringLiteral("Budget review"));
  make();
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"recording", [&] { model.setMode(BrevioModel::Mode::Recording); }},
      {"generating a note", [&] { model.setGeneratingNote(true); }},
      {"no folder", [&] { model.setPendingRecoveryDir(std::nullopt); }},
      {"no metadata", [&] { model.setPendingRecovery(std::nullopt); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offerAsTheLaunchDoes();
    c.arrange();
    const auto offered = model.pendingRecovery();
    controller->recoverMeeting();
    EXPECT_EQ(model.pendingRecovery(), offered);
    EXPECT_EQ(model.meetingWorkInFlight(), 0);
    EXPECT_FALSE(model.isRecoveringMeeting());
    model.setMode(BrevioModel::Mode::Idle);
    model.setGeneratingNote(false);
  }
}

TEST_F(RecoveryActions, AnUntitledMeetingIsProcessedAsRecoveredMeeting) {
  leaveUnfinished(started, QString());
  make();
  offerAsTheLaunchDoes();
  controller->recoverMeeting();
  EXPECT_EQ(model.processingTitle(), QStringLiteral("Recovered meeting"));
  ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
  EXPECT_EQ(notesIn(vault).size(), 1);
}

TEST_F(RecoveryActions, UnreadableAudioGivesTheMeetingBackEachTime) {
  const QString folder = leaveUnfinished(started, QStringLiteral("Budget review"));
  make();
  offerAsTheLaunchDoes();
  // The audio vanishes between the offer and the press.
  QFile::remove(QDir(folder).filePath(QStringLiteral("mix.caf")));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    controller->recoverMeeting();
    ASSERT_TRUE(runUntil([&] { return noteWorkDone(); }));
    EXPECT_EQ(model.pendingRecoveryDir(), folder);
    ASSERT_TRUE(model.pendingRecovery());
    EXPECT_EQ(model.pendingRecovery()->title, QStringLiteral("Budget review"));
    EXPECT_EQ(bannerText(),
              QStringLiteral("Couldn't recover the meeting yet. The audio is still saved, so you can try again."));
    EXPECT_EQ(model.transcriptionStatus(), TranscriptionStatus::Idle) << "the engine was never asked";
  }
  EXPECT_TRUE(QFileInfo::exists(folder));
  EXPECT_TRUE(notesIn(vault).isEmpty());
}

TEST_F(RecoveryActions, DiscardOffersTheNextOlderMeetingAndSparesImports) {
  const QString older = leaveUnfinished(started, QStringLiteral("Older"));
  test::advance(clock.clock, 5s);
  const QString newer = leaveUnfinished(started.addSecs(3600), QStringLiteral("Newer"));
  // An import is never offered, even as the newest folder.
  test::advance(clock.clock, 5s);
  const auto staging = MeetingRecovery::makeImportStaging();
  ASSERT_TRUE(staging);
  RecoveryMeta importMeta;
  importMeta.startedAt = started;
  importMeta.source = QStringLiteral("import");
  const auto imported = MeetingRecovery::publishImport(*staging, importMeta, started.addSecs(7200));
  ASSERT_TRUE(imported);

  make();
  offerAsTheLaunchDoes();
  EXPECT_EQ(model.pendingRecoveryDir(), newer);
  controller->discardRecovery();
  EXPECT_FALSE(QFileInfo::exists(newer));
  EXPECT_EQ(model.pendingRecoveryDir(), older);
  controller->discardRecovery();
  EXPECT_FALSE(model.pendingRecovery());
  EXPECT_FALSE(model.pendingRecoveryDir());
  EXPECT_TRUE(QFileInfo::exists(*imported));
}

TEST_F(RecoveryActions, DiscardingTheMeetingTheAgentsStillReadResetsTheirSession) {
  leaveUnfinished(started, QStringLiteral("Budget review"));
  make();
  struct Case {
    const char* name;
    qint64 endedStartOffsetMs;
    bool reset;
  };
  for (const Case& c : {Case{"same meeting", 1500, true}, Case{"another meeting", 2000, false}}) {
    SCOPED_TRACE(c.name);
    AgentBridge& bridge = AgentBridge::shared();
    bridge.beginLiveSession();
    bridge.setEnded(AgentBridge::EndedMeeting{QStringLiteral("what was said"), started.addMSecs(c.endedStartOffsetMs),
                                              started.addSecs(60)});
    ASSERT_TRUE(bridge.ended());
    model.setPendingRecovery(MeetingRecovery::unfinishedSession()->meta);
    model.setPendingRecoveryDir(std::nullopt);  // nothing is deleted, only the bridge is looked at
    controller->discardRecovery();
    EXPECT_EQ(!bridge.ended().has_value(), c.reset);
  }
  AgentBridge::shared().resetLiveSession();
}

TEST_F(RecoveryActions, NothingIsOfferedWhileRecording) {
  make();
  startRecording();
  // The recording's own insurance is unfinished, yet never offered to itself.
  model.setPendingRecovery(std::nullopt);
  controller->discardRecovery();
  EXPECT_FALSE(model.pendingRecovery());
  EXPECT_FALSE(model.pendingRecoveryDir());
}

}  // namespace
}  // namespace brevio
