#include "panel/BrevioModel.h"

#include "platform/core/Clock.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevio {
namespace {

using Property = BrevioModel::Property;

// Counts the notices per property, checking that every didChange closes its
// own willChange (a write rule may nest another property's pair inside).
class Notices {
 public:
  explicit Notices(BrevioModel& model) {
    QObject::connect(&model, &BrevioModel::willChange, [this](Property p) { m_open.append(p); });
    QObject::connect(&model, &BrevioModel::didChange, [this](Property p) {
      ASSERT_FALSE(m_open.isEmpty());
      EXPECT_EQ(m_open.takeLast(), p);
      ++m_counts[p];
    });
  }
  int count(Property p) const { return m_counts.value(p); }
  int total() const {
    int sum = 0;
    for (const int n : m_counts) sum += n;
    return sum;
  }

 private:
  QList<Property> m_open;
  QHash<Property, int> m_counts;
};

QDateTime at(double seconds) {
  return QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).addMSecs(static_cast<qint64>(seconds * 1000));
}

TEST(BrevioModel, InitialValues) {
  BrevioModel model;
  EXPECT_EQ(model.mode(), BrevioModel::Mode::Idle);
  EXPECT_TRUE(model.brainConfigured());
  EXPECT_FALSE(model.isGeneratingNote());
  EXPECT_FALSE(model.discardPending());
  EXPECT_FALSE(model.isRecoveringMeeting());
  EXPECT_EQ(model.transcriptionStatus(), TranscriptionStatus::Idle);
  EXPECT_EQ(model.processingStage(), ProcessingStage::Transcribing);
  EXPECT_EQ(model.recordingTab(), 0);
  EXPECT_EQ(model.panelTheme(), PanelTheme::notch);
  EXPECT_EQ(model.meetingWorkInFlight(), 0);
  EXPECT_EQ(model.pausedTotal(), 0);
  EXPECT_EQ(model.level(), 0);
  EXPECT_EQ(model.binAnchor(), BrevioModel::Rect{});
  EXPECT_TRUE(model.transcriptConfirmed().isEmpty());
  EXPECT_TRUE(model.liveNotes().isEmpty());
  EXPECT_FALSE(model.banner().has_value());
  EXPECT_FALSE(model.upcomingMeeting().has_value());
  EXPECT_FALSE(model.onToggleRecording());
  EXPECT_TRUE(model.voiceFrames().isEmpty());
  EXPECT_TRUE(model.transcriptLiveLines().isEmpty());
  EXPECT_TRUE(model.transcriptLiveVolatile().isEmpty());
  EXPECT_FALSE(model.onAskNote());
  EXPECT_FALSE(model.onRegenerateNote());
}

TEST(BrevioModel, EqualWritesAreSilent) {
  BrevioModel model;
  Notices notices(model);
  model.setMode(BrevioModel::Mode::Idle);
  EXPECT_EQ(notices.count(Property::mode), 0);
  model.setMode(BrevioModel::Mode::Recording);
  EXPECT_EQ(notices.count(Property::mode), 1);

  model.setTranscriptVolatile(QStringLiteral("hello"));
  model.setTranscriptVolatile(QStringLiteral("hello"));
  EXPECT_EQ(notices.count(Property::transcriptVolatile), 1);

  model.setLevel(0.0f);
  model.setLevel(-0.0f);
  EXPECT_EQ(notices.count(Property::level), 0) << "0 and -0 are equal";
  model.setLevel(std::numeric_limits<float>::quiet_NaN());
  model.setLevel(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(notices.count(Property::level), 2) << "NaN is unequal to everything";

  MeetingInfo meeting{QStringLiteral("Standup"), at(0), at(900), std::nullopt, {QStringLiteral("Ana")}, {}};
  model.setUpcomingMeeting(meeting);
  model.setUpcomingMeeting(meeting);
  EXPECT_EQ(notices.count(Property::upcomingMeeting), 1);
}

TEST(BrevioModel, RecordsWithoutEqualityAndClosuresAlwaysNotify) {
  BrevioModel model;
  Notices notices(model);
  model.setBanner(BrevioModel::Banner{QStringLiteral("Saved."), BrevioModel::Banner::Kind::Info, {}, {}});
  model.setBanner(BrevioModel::Banner{QStringLiteral("Saved."), BrevioModel::Banner::Kind::Info, {}, {}});
  EXPECT_EQ(notices.count(Property::banner), 2);
  model.setMeetingPass(BrevioModel::MeetingPass{true, 0.5});
  model.setMeetingPass(BrevioModel::MeetingPass{true, 0.5});
  EXPECT_EQ(notices.count(Property::meetingPass), 2);
  model.setOnToggleRecording({});
  model.setOnToggleRecording({});
  EXPECT_EQ(notices.count(Property::onToggleRecording), 2);
}

TEST(BrevioModel, BinAnchorNotifiesNobody) {
  BrevioModel model;
  Notices notices(model);
  model.setBinAnchor({1, 2, 3, 4});
  EXPECT_EQ(model.binAnchor().width, 3);
  EXPECT_EQ(notices.total(), 0);
}

TEST(BrevioModel, InPlaceChangesNotifyOnce) {
  BrevioModel model;
  Notices notices(model);
  LiveNote note;
  note.text = QStringLiteral("call Ana");
  model.editLiveNotes([&](QList<LiveNote>& notes) { notes.append(note); });
  model.editLiveNotes([](QList<LiveNote>&) {});
  EXPECT_EQ(notices.count(Property::liveNotes), 2);
  EXPECT_EQ(model.liveNotes().size(), 1);
}

TEST(BrevioModel, ReadTrackingRecordsWhatAViewRead) {
  BrevioModel model;
  ModelReadTracker outer;
  {
    ModelReadTracker view;
    (void)model.hasDraft();
    EXPECT_TRUE(view.didRead(Property::draftQuery));
    EXPECT_TRUE(view.didRead(Property::draftNote)) << "draftNote is read while draftQuery is empty";
    EXPECT_FALSE(view.didRead(Property::mode));
  }
  model.setDraftQuery(QStringLiteral("q"));
  ModelReadTracker second;
  EXPECT_TRUE(model.hasDraft());
  EXPECT_FALSE(second.didRead(Property::draftNote)) << "draftNote is not read when draftQuery decides";
  EXPECT_TRUE(outer.reads().isEmpty()) << "reads go to the innermost tracker only";
}

TEST(BrevioModel, GeneratingNoteSettlesNoteWork) {
  BrevioModel model;
  Notices notices(model);
  int ended = 0;
  model.setOnNoteWorkEnded([&] { ++ended; });

  model.setRecoveringMeeting(true);
  model.setGeneratingNote(true);
  EXPECT_TRUE(model.isRecoveringMeeting()) << "writing true settles nothing";
  model.setGeneratingNote(false);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(model.isRecoveringMeeting());
  EXPECT_EQ(notices.count(Property::isGeneratingNote), 2);

  model.setRecoveringMeeting(true);
  model.setGeneratingNote(false);
  EXPECT_EQ(ended, 1) << "false over false does not announce an end";
  EXPECT_FALSE(model.isRecoveringMeeting());
  EXPECT_EQ(notices.count(Property::isGeneratingNote), 2);
}

TEST(BrevioModel, DiscardPendingFalseClearsCountdown) {
  BrevioModel model;
  const DiscardCountdown countdown{std::chrono::milliseconds(6000), std::chrono::milliseconds(6000)};
  model.setDiscardCountdown(countdown);
  model.setDiscardPending(false);  // already false
  EXPECT_FALSE(model.discardCountdown().has_value());

  model.setDiscardPending(true);
  model.setDiscardCountdown(countdown);
  model.setDiscardPending(true);
  EXPECT_TRUE(model.discardCountdown().has_value());
  model.setDiscardPending(false);
  EXPECT_FALSE(model.discardCountdown().has_value());
}

TEST(BrevioModel, ProblemText) {
  BrevioModel model;
  model.setBanner(BrevioModel::Banner{QStringLiteral("Imported."), BrevioModel::Banner::Kind::Info,
                                      QStringLiteral("Open"), [] {}});
  model.setProblemText(std::nullopt);
  EXPECT_FALSE(model.banner().has_value());
  model.setProblemText(QStringLiteral("Couldn't save the note."));
  ASSERT_TRUE(model.banner().has_value());
  EXPECT_EQ(model.banner()->kind, BrevioModel::Banner::Kind::Problem);
  EXPECT_EQ(model.banner()->text, QStringLiteral("Couldn't save the note."));
  EXPECT_FALSE(model.banner()->actionLabel.has_value());
  EXPECT_FALSE(model.banner()->action);
}

TEST(BrevioModel, ElapsedLeavesOutPauses) {
  BrevioModel model;
  model.setPausedSince(at(50));
  EXPECT_EQ(model.elapsed(at(100)), 0) << "no recording";
  model.setPausedSince(std::nullopt);

  model.setRecordingStart(at(0));
  model.setPausedTotal(30);
  EXPECT_DOUBLE_EQ(model.elapsed(at(100)), 70);
  model.setPausedSince(at(90));
  EXPECT_DOUBLE_EQ(model.elapsed(at(100)), 60);
  EXPECT_DOUBLE_EQ(model.elapsed(at(105)), 60) << "the clock stands still while paused";
  model.setPausedSince(std::nullopt);
  EXPECT_EQ(model.elapsed(at(-10)), 0);
  model.setPausedTotal(std::nan(""));
  EXPECT_EQ(model.elapsed(at(100)), 0);
}

TEST(BrevioModel, TranscriptDisplayLines) {
  const struct {
    const char* confirmed;
    const char* volatileText;
    int lines;
  } cases[] = {
      {"", "", 0},
      {"a.b", "", 2},
      {" . .. \t.", "", 0},
      {"one\u2026two?", "", 2},
      {"one\r\ntwo", "", 1},
      {"Hi there. How are you?\nFine", " word ", 4},
      {"", " \u00a0 \t", 0},
      {"wait...", "", 1},
  };
  for (const auto& c : cases) {
    BrevioModel model;
    model.setTranscriptConfirmed(QString::fromUtf8(c.confirmed));
    model.setTranscriptVolatile(QString::fromUtf8(c.volatileText));
    EXPECT_EQ(model.transcriptDisplayLines(), c.lines) << c.confirmed << " | " << c.volatileText;
  }
}

TEST(BrevioModel, ConsentHintFollowsTheRecording) {
  BrevioModel model;
  EXPECT_FALSE(model.consentHintDismissedForCurrentRecording());
  model.setConsentHintDismissedFor(at(0));
  EXPECT_FALSE(model.consentHintDismissedForCurrentRecording()) << "no recording";
  model.setRecordingStart(at(0));
  EXPECT_TRUE(model.consentHintDismissedForCurrentRecording());
  model.setRecordingStart(at(600));
  EXPECT_FALSE(model.consentHintDismissedForCurrentRecording());
}

TEST(BrevioModel, DraftOfOneSpace) {
  BrevioModel model;
  EXPECT_FALSE(model.hasDraft());
  model.setDraftNote(QStringLiteral(" "));
  EXPECT_TRUE(model.hasDraft());
}

QList<VoiceFrame> frames(int count, double firstAt) {
  QList<VoiceFrame> list;
  for (int i = 0; i < count; ++i) list.append(VoiceFrame{firstAt + i, 0.5f, std::nullopt, 0});
  return list;
}

TEST(BrevioModel, VoiceFramesKeepTheNewest64WhileRecording) {
  BrevioModel model;
  Notices notices(model);
  model.setMode(BrevioModel::Mode::Recording);
  model.appendVoiceFrames(frames(70, 0));
  ASSERT_EQ(model.voiceFrames().size(), 64);
  EXPECT_EQ(model.voiceFrames().first().at, 6) << "the oldest frames go first";
  EXPECT_EQ(model.voiceFrames().last().at, 69);
  model.appendVoiceFrames({});
  EXPECT_EQ(notices.count(Property::voiceFrames), 2) << "every accepted call notifies once";

  model.clearVoiceFrames();
  EXPECT_TRUE(model.voiceFrames().isEmpty());
  EXPECT_GE(model.voiceFrames().capacity(), 64) << "the buffer keeps its storage";
  model.clearVoiceFrames();
  EXPECT_EQ(notices.count(Property::voiceFrames), 4) << "clearing an empty buffer still notifies";
}

TEST(BrevioModel, VoiceFramesIgnoredWhenIdleOrPaused) {
  const struct {
    BrevioModel::Mode mode;
    bool paused;
  } cases[] = {{BrevioModel::Mode::Idle, false}, {BrevioModel::Mode::Recording, true}};
  for (const auto& c : cases) {
    BrevioModel model;
    model.setMode(c.mode);
    model.setPaused(c.paused);
    Notices notices(model);
    model.appendVoiceFrames(frames(3, 0));
    EXPECT_TRUE(model.voiceFrames().isEmpty());
    EXPECT_EQ(notices.total(), 0);
  }
}

TEST(BrevioModel, LiveLinesCompareByValue) {
  BrevioModel model;
  Notices notices(model);
  const LiveSpeakerLine line{QStringLiteral("You"), QStringLiteral("hello"), std::nullopt, false, 1.5};
  model.setTranscriptLiveLines({line});
  model.setTranscriptLiveLines({line});
  EXPECT_EQ(notices.count(Property::transcriptLiveLines), 1);
  LiveSpeakerLine unsure = line;
  unsure.unsure = true;
  model.setTranscriptLiveVolatile({unsure});
  model.setTranscriptLiveVolatile({line});
  EXPECT_EQ(notices.count(Property::transcriptLiveVolatile), 2);
  EXPECT_EQ(notices.count(Property::transcriptLiveLines), 1) << "each list notifies its own readers";
}

TEST(BrevioModel, NoteActionsNotifyOnEveryWriteAndReachTheController) {
  BrevioModel model;
  Notices notices(model);
  QList<std::pair<QString, QString>> asked;
  const auto ask = [&](QString question, std::optional<MeetingNote> note) {
    asked.append({question, note ? note->id : QStringLiteral("live")});
  };
  model.setOnAskNote(ask);
  model.setOnAskNote(ask);
  EXPECT_EQ(notices.count(Property::onAskNote), 2);
  MeetingNote note;
  note.id = QStringLiteral("/vault/meetings/a.md");
  model.onAskNote()(QStringLiteral("What was decided?"), note);
  model.onAskNote()(QStringLiteral("Who spoke?"), std::nullopt);
  EXPECT_EQ(asked, (QList<std::pair<QString, QString>>{{QStringLiteral("What was decided?"), note.id},
                                                         {QStringLiteral("Who spoke?"), QStringLiteral("live")}}));

  EXPECT_FALSE(model.onRegenerateNote()) << "absent until the controller installs it";
  std::optional<NoteStyle> styleAsked;
  model.setOnRegenerateNote([&](MeetingNote given, std::optional<NoteStyle> style) -> QCoro::Task<std::optional<RegeneratedNotes>> {
    styleAsked = style;
    co_return RegeneratedNotes{QStringLiteral("## Summary\nfor ") + given.id, std::nullopt};
  });
  auto task = model.onRegenerateNote()(note, NoteStyle::Brief);
  const auto result = QCoro::waitFor(task);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->notes, QStringLiteral("## Summary\nfor /vault/meetings/a.md"));
  EXPECT_EQ(styleAsked, NoteStyle::Brief);
  EXPECT_EQ(notices.count(Property::onRegenerateNote), 1);
}

TEST(BrevioModel, MeetingClockOnTheVirtualClock) {
  VirtualClock clock;
  Clock::overrideShared(&clock);
  BrevioModel model;
  model.setMode(BrevioModel::Mode::Recording);
  model.setRecordingStart(Clock::shared().now());
  clock.advance(std::chrono::seconds(90));
  model.setPaused(true);
  model.setPausedSince(Clock::shared().now());
  clock.advance(std::chrono::minutes(10));
  EXPECT_DOUBLE_EQ(model.elapsed(Clock::shared().now()), 90) << "a running pause stops the clock";
  model.setPausedTotal(model.pausedTotal() + model.pausedSince()->msecsTo(Clock::shared().now()) / 1000.0);
  model.setPausedSince(std::nullopt);
  model.setPaused(false);
  clock.advance(std::chrono::seconds(30));
  EXPECT_DOUBLE_EQ(model.elapsed(Clock::shared().now()), 120);
  Clock::overrideShared(nullptr);
}

}  // namespace
}  // namespace brevio
