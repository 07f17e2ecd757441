#include "recording/CafFile.h"
#include "recording/MeetingRecovery.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"

#include "RecordingTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::writeBytes;

class InsuranceWriter : public test::FreshDataFolder {
 protected:
  void SetUp() override {
    FreshDataFolder::SetUp();
    clock->setNow(kStart.addSecs(5));
  }

  std::shared_ptr<MeetingRecovery> start(const QDateTime& at = kStart) {
    return MeetingRecovery::create(at, QStringLiteral("Planning"), {QStringLiteral("Ada")}, MeetingEngine::parakeet);
  }

  static std::vector<float> track(const std::shared_ptr<MeetingRecovery>& recovery, const char* name) {
    return MeetingRecovery::readTrack(recovery->sessionDir() + QLatin1Char('/') + QLatin1String(name))
        .value_or(std::vector<float>{});
  }

  static inline const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'741'080'600'250, Qt::UTC);
  ScopedVirtualClock clock;
};

TEST_F(InsuranceWriter, CreatesAnOwnerOnlySessionWithEmptyTracksAndMetadata) {
  const auto recovery = start();
  ASSERT_TRUE(recovery);
  const QString folder = recovery->sessionDir();
  EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("1741080600250"));
  EXPECT_EQ(permissionBits(folder), 0700);
  for (const char* name : {"mix.caf", "mic.caf", "sys.caf", "meta.json"})
    EXPECT_EQ(permissionBits(folder + QLatin1Char('/') + QLatin1String(name)), 0600) << name;

  const auto meta = MeetingRecovery::readMeta(folder);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->title, QStringLiteral("Planning"));
  EXPECT_EQ(meta->attendees, QStringList{QStringLiteral("Ada")});
  EXPECT_EQ(meta->engine, QStringLiteral("parakeet"));
  EXPECT_TRUE(meta->transcript.isEmpty());
  EXPECT_FALSE(meta->source);
  EXPECT_FALSE(meta->finalEngine);
}

TEST_F(InsuranceWriter, WritesEachTrackAsItComes) {
  const auto recovery = start();
  recovery->append(test::ramp(1600), test::ramp(1600, 0.2f), {});
  recovery->append(test::ramp(10), {}, test::ramp(5));
  recovery->append(std::vector<float>{}, std::vector<float>{}, std::vector<float>{});
  recovery->drainNow();
  EXPECT_EQ(recovery->queuedSamples(), 0);
  EXPECT_EQ(track(recovery, "mix.caf").size(), 1610u);
  EXPECT_EQ(track(recovery, "mic.caf").size(), 1600u);
  EXPECT_EQ(track(recovery, "sys.caf").size(), 5u);
  EXPECT_NEAR(track(recovery, "mic.caf")[0], test::ramp(1, 0.2f)[0], 1e-4);
}

TEST_F(InsuranceWriter, RefusesAppendsBeyondTheQueueLimitAndKeepsTheTimeline) {
  const auto recovery = start();
  LogCapture log;
  recovery->append(std::vector<float>(MeetingRecovery::kMaxQueuedSamples, 0.1f), {}, {});
  recovery->drainNow();
  EXPECT_EQ(track(recovery, "mix.caf").size(), size_t(MeetingRecovery::kMaxQueuedSamples)) << "exactly the limit fits";

  const size_t tooMuch = MeetingRecovery::kMaxQueuedSamples / 3 + 1;
  recovery->append(std::vector<float>(tooMuch, 0.5f), std::vector<float>(tooMuch, 0.5f), std::vector<float>(tooMuch, 0.5f));
  recovery->append(std::vector<float>(tooMuch, 0.5f), std::vector<float>(tooMuch, 0.5f), std::vector<float>(tooMuch, 0.5f));
  EXPECT_EQ(log.lines().filter(QStringLiteral("insurance appends dropped")).size(), 1);

  recovery->append(std::vector<float>{0.25f}, std::vector<float>{0.25f}, std::vector<float>{0.25f});
  recovery->drainNow();
  // The refused audio comes back as silence, so the accepted sample sits
  // where it was recorded and all tracks stay aligned.
  const auto mix = track(recovery, "mix.caf");
  const auto mic = track(recovery, "mic.caf");
  const auto sys = track(recovery, "sys.caf");
  ASSERT_EQ(mix.size(), size_t(MeetingRecovery::kMaxQueuedSamples) + 2 * tooMuch + 1);
  ASSERT_EQ(mic.size(), 2 * tooMuch + 1);
  ASSERT_EQ(sys.size(), 2 * tooMuch + 1);
  EXPECT_EQ(mix[size_t(MeetingRecovery::kMaxQueuedSamples)], 0.0f);
  EXPECT_NEAR(mix.back(), 0.25f, 1e-4);
  EXPECT_EQ(mic[tooMuch], 0.0f);
  EXPECT_NEAR(mic.back(), 0.25f, 1e-4);
  EXPECT_NEAR(sys.back(), 0.25f, 1e-4);
  EXPECT_EQ(log.lines().filter(QStringLiteral("insurance appends dropped")).size(), 1);
}

TEST_F(InsuranceWriter, CheckpointsAndEngineChangesRewriteTheMetadata) {
  const auto recovery = start();
  recovery->checkpoint(QStringLiteral("we agreed"), {{4.5, QStringLiteral("follow up"), std::nullopt}});
  QCoro::waitFor(recovery->setEngine(MeetingEngine::whisper));
  QCoro::waitFor(recovery->setFinalPass(MeetingEngine::parakeet));
  QCoro::waitFor(recovery->awaitDrain());
  const auto meta = MeetingRecovery::readMeta(recovery->sessionDir());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->transcript, QStringLiteral("we agreed"));
  ASSERT_EQ(meta->notes.size(), 1u);
  EXPECT_EQ(meta->notes[0].at, 4.5);
  EXPECT_EQ(meta->engine, QStringLiteral("whisper"));
  EXPECT_EQ(meta->finalEngine, QStringLiteral("parakeet"));
  QFile written(recovery->sessionDir() + QStringLiteral("/meta.json"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_FALSE(written.readAll().contains("finalPerChunk"));  // nothing reads it
}

TEST_F(InsuranceWriter, ADiscardRemovesTheFolderAfterQueuedWrites) {
  const auto recovery = start();
  recovery->append(test::ramp(100), test::ramp(100), test::ramp(100));
  recovery->discard();
  LogCapture log;
  recovery->checkpoint(QStringLiteral("too late"), {});
  recovery->drainNow();
  EXPECT_FALSE(QFileInfo::exists(recovery->sessionDir())) << "the late checkpoint does not recreate the folder";
  EXPECT_EQ(log.lines().filter(QStringLiteral("transcript checkpoint stopped persisting")).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/kept-recordings")));
  EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("keepRecoveryAudioMeetings")));
}

TEST_F(InsuranceWriter, KeepsTheTwoChannelTracksWhenAsked) {
  defaults().set(QStringLiteral("keepRecoveryAudioMeetings"), 1);
  const auto recovery = start();
  recovery->append(test::ramp(100), test::ramp(90), test::ramp(80));
  LogCapture log;
  recovery->discard();
  recovery->drainNow();
  const QString kept = dataFolder() + QStringLiteral("/kept-recordings/") + QFileInfo(recovery->sessionDir()).fileName();
  EXPECT_EQ(MeetingRecovery::readTrack(kept + QStringLiteral("/mic.caf"))->size(), 90u);
  EXPECT_EQ(MeetingRecovery::readTrack(kept + QStringLiteral("/sys.caf"))->size(), 80u);
  EXPECT_FALSE(QFileInfo::exists(recovery->sessionDir()));
  EXPECT_EQ(defaults().integer(QStringLiteral("keepRecoveryAudioMeetings")), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("kept mic/sys tracks for the two-channel measurement (0 meetings left)")));
}

TEST_F(InsuranceWriter, NeverTakesAnImportsFolderButReusesALeftoverMeeting) {
  const QString recovery = MeetingRecovery::recoveryFolder();
  const QString importFolder = recovery + QStringLiteral("/1741080600250");
  QDir().mkpath(importFolder);
  RecoveryMeta importMeta;
  importMeta.startedAt = kStart;
  importMeta.source = QStringLiteral("import");
  writeBytes(importFolder + QStringLiteral("/meta.json"), importMeta.toJson());
  const QString leftover = recovery + QStringLiteral("/1741080600251");
  QDir().mkpath(leftover);
  writeBytes(leftover + QStringLiteral("/stale.txt"), "old");

  const auto writer = start();
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->sessionDir(), leftover);
  EXPECT_FALSE(QFileInfo::exists(leftover + QStringLiteral("/stale.txt")));
  EXPECT_TRUE(MeetingRecovery::readMeta(importFolder)->isImport());
}

TEST_F(InsuranceWriter, ReleasingTheWriterKeepsWhatWasWritten) {
  QString folder;
  {
    const auto recovery = start();
    folder = recovery->sessionDir();
    recovery->append(test::ramp(4000), test::ramp(4000), test::ramp(4000));
    recovery->checkpoint(QStringLiteral("so far"), {});
  }
  const auto found = MeetingRecovery::unfinishedSession();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->folder, folder);
  EXPECT_EQ(found->meta.transcript, QStringLiteral("so far"));
  EXPECT_EQ(MeetingRecovery::loadAudio(folder)->mix.size(), 4000u);
}

// The mixer keeps no tracks of its own while an insurance runs: what the
// final pass gets is read back from these files, window by window.
TEST_F(InsuranceWriter, ReadsTheTracksBackInWindows) {
  const auto recovery = start();
  recovery->append(test::ramp(1600), test::ramp(1600, 0.2f), std::vector<float>(1600, -0.5f));
  recovery->append(test::ramp(400), test::ramp(400), test::ramp(400));
  recovery->drainNow();
  const TrackHandle mix = recovery->track(TrackKind::mix, 0, 2000);
  ASSERT_EQ(mix->size(), 2000);
  const QVector<float> window = mix->read(1590, 1610);
  ASSERT_EQ(window.size(), 20);
  EXPECT_NEAR(window[0], test::ramp(1600)[1590], 1e-4);
  EXPECT_NEAR(window[10], test::ramp(400)[0], 1e-4);
  EXPECT_EQ(mix->read(1990, 5000).size(), 10) << "reads stop at the track's end";
  EXPECT_NEAR(recovery->track(TrackKind::system, 0, 2000)->read(0, 1)[0], -0.5f, 1e-4);
  // A view that starts later leaves the samples before it out.
  const TrackHandle later = recovery->track(TrackKind::mic, 1600, 400);
  EXPECT_EQ(later->size(), 400);
  EXPECT_NEAR(later->read(0, 1)[0], test::ramp(400)[0], 1e-4);
}

TEST_F(InsuranceWriter, APreRollIsWrittenWholeHoweverLongAndLiveChunksBehindItAreKept) {
  const auto recovery = start();
  LogCapture log;
  const size_t preRoll = size_t(MeetingRecovery::kMaxQueuedSamples);  // 180 s on each of three tracks
  recovery->appendWhole(std::vector<float>(preRoll, 0.1f), std::vector<float>(preRoll, 0.1f),
                        std::vector<float>(preRoll, 0.0f));
  recovery->append(std::vector<float>(800, 0.3f), std::vector<float>(800, 0.3f), std::vector<float>(800, 0.0f));
  recovery->drainNow();
  EXPECT_TRUE(log.lines().filter(QStringLiteral("insurance appends dropped")).isEmpty());
  const TrackHandle mix = recovery->track(TrackKind::mix, 0, qint64(preRoll) + 800);
  EXPECT_NEAR(mix->read(0, 1)[0], 0.1f, 1e-4);
  EXPECT_NEAR(mix->read(qint64(preRoll), qint64(preRoll) + 1)[0], 0.3f, 1e-4);
}

TEST_F(InsuranceWriter, ATrackTheDiskLeftShortReadsOnAsSilence) {
  const auto recovery = start();
  recovery->append(std::vector<float>(100, 0.5f), std::vector<float>(100, 0.5f), std::vector<float>(100, 0.5f));
  recovery->drainNow();
  // The mixer counted 300 samples; the file holds the first 100.
  const QVector<float> samples = recovery->track(TrackKind::mix, 0, 300)->read(50, 300);
  ASSERT_EQ(samples.size(), 250);
  EXPECT_NEAR(samples[49], 0.5f, 1e-4);
  EXPECT_EQ(samples[50], 0.0f);
}

TEST_F(InsuranceWriter, AnInterruptedSessionOpensItsTracksWithoutReadingThem) {
  QString folder;
  {
    const auto recovery = start();
    folder = recovery->sessionDir();
    recovery->append(test::ramp(4000), test::ramp(4000), test::ramp(4000));
  }
  const auto tracks = MeetingRecovery::openTracks(folder);
  ASSERT_TRUE(tracks);
  EXPECT_EQ(tracks->mix->size(), 4000);
  EXPECT_EQ(tracks->mic->size(), 4000);
  ASSERT_TRUE(tracks->system);
  EXPECT_NEAR((*tracks->system)->read(3999, 4000)[0], test::ramp(4000)[3999], 1e-4);
  QFile::remove(folder + QStringLiteral("/sys.caf"));
  EXPECT_FALSE(MeetingRecovery::openTracks(folder)->system);
  QFile::remove(folder + QStringLiteral("/mix.caf"));
  EXPECT_FALSE(MeetingRecovery::openTracks(folder)) << "no mix: nothing to recover";
}

}  // namespace
}  // namespace brevio
