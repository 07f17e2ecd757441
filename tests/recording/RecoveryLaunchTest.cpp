#include "recording/CafFile.h"
#include "recording/MeetingRecovery.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"

#include "RecordingTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::readBytes;
using test::writeBytes;

constexpr int64_t kDayMs = 86'400'000;

class RecoveryAtLaunch : public test::FreshDataFolder {
 protected:
  QString recovery() const { return MeetingRecovery::recoveryFolder(); }

  // A session as a crash leaves it: tracks with audio and metadata.
  QString makeMeeting(int64_t name, const QString& transcript = QStringLiteral("hello"), bool withAudio = true,
                      bool withMeta = true) {
    const QString folder = recovery() + QLatin1Char('/') + QString::number(name);
    EXPECT_TRUE(QDir().mkpath(folder));
    auto mix = CafWriter::create(folder + QStringLiteral("/mix.caf"));
    if (withAudio) mix->append(test::ramp(1600));
    if (withMeta) {
      RecoveryMeta meta;
      meta.startedAt = QDateTime::fromMSecsSinceEpoch(name, Qt::UTC);
      meta.transcript = transcript;
      writeBytes(folder + QStringLiteral("/meta.json"), meta.toJson());
    }
    return folder;
  }

  QString makeImport(int64_t name) {
    const QString folder = makeMeeting(name, QString());
    RecoveryMeta meta = *MeetingRecovery::readMeta(folder);
    meta.source = QStringLiteral("import");
    writeBytes(folder + QStringLiteral("/meta.json"), meta.toJson());
    return folder;
  }

  int64_t nowMs() { return clock->now().toMSecsSinceEpoch(); }

  ScopedVirtualClock clock;
};

TEST_F(RecoveryAtLaunch, OffersTheNewestUnfinishedMeeting) {
  EXPECT_FALSE(MeetingRecovery::unfinishedSession());
  const QString older = makeMeeting(1'000, QStringLiteral("older"));
  const QString newer = makeMeeting(2'000, QStringLiteral("newer"));
  makeImport(3'000);

  auto found = MeetingRecovery::unfinishedSession();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->folder, newer);
  EXPECT_EQ(found->meta.transcript, QStringLiteral("newer"));

  EXPECT_EQ(MeetingRecovery::unfinishedSession(newer)->folder, older);
  MeetingRecovery::removeRecovered(newer);
  EXPECT_EQ(MeetingRecovery::unfinishedSession()->folder, older);
  EXPECT_FALSE(MeetingRecovery::unfinishedSession(older));
}

TEST_F(RecoveryAtLaunch, NeverOffersSessionsWithoutAudioOrMetadata) {
  makeMeeting(1'000, {}, /*withAudio=*/false);
  makeMeeting(2'000, {}, true, /*withMeta=*/false);
  const QString broken = makeMeeting(3'000);
  writeBytes(broken + QStringLiteral("/meta.json"), R"({"startedAt":"2025-03-04T09:30:00.5Z"})");
  EXPECT_FALSE(MeetingRecovery::unfinishedSession());
}

TEST_F(RecoveryAtLaunch, ASessionWhoseNoteWasWrittenIsNeverOfferedAgain) {
  const QString older = makeMeeting(1'000);
  const QString noted = makeMeeting(2'000);
  MeetingRecovery::markNoted(noted);
  EXPECT_EQ(MeetingRecovery::unfinishedSession()->folder, older);
  MeetingRecovery::markNoted(older);
  EXPECT_FALSE(MeetingRecovery::unfinishedSession());
}

TEST_F(RecoveryAtLaunch, TightensTheRecoveryFolderOnFirstUse) {
  const QString session = makeMeeting(1'000);
  QFile::setPermissions(recovery(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther);
  QFile::setPermissions(session + QStringLiteral("/meta.json"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  MeetingRecovery::unfinishedSession();
  EXPECT_EQ(permissionBits(recovery()), 0700);
  EXPECT_EQ(permissionBits(session), 0700);
  EXPECT_EQ(permissionBits(session + QStringLiteral("/meta.json")), 0600);
}

TEST_F(RecoveryAtLaunch, MovesTheOlderSingleSessionLayoutIntoAFolder) {
  QDir().mkpath(recovery());
  RecoveryMeta meta;
  meta.startedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);
  meta.transcript = QStringLiteral("legacy");
  const QByteArray bytes = meta.toJson() + " ";  // moved as written, never re-encoded
  writeBytes(recovery() + QStringLiteral("/meta.json"), bytes);
  CafWriter::create(recovery() + QStringLiteral("/mix.caf"))->append(test::ramp(100));
  CafWriter::create(recovery() + QStringLiteral("/mic.caf"))->append(test::ramp(80));

  const auto found = MeetingRecovery::unfinishedSession();
  ASSERT_TRUE(found);
  const QString target = recovery() + QLatin1Char('/') + QString::number(meta.startedAt.toMSecsSinceEpoch());
  EXPECT_EQ(found->folder, target);
  EXPECT_EQ(readBytes(target + QStringLiteral("/meta.json")), bytes);
  EXPECT_EQ(permissionBits(target), 0700);
  EXPECT_EQ(permissionBits(target + QStringLiteral("/meta.json")), 0600);
  EXPECT_EQ(MeetingRecovery::loadAudio(target)->mic.size(), 80u);
  for (const char* name : {"meta.json", "mix.caf", "mic.caf"})
    EXPECT_FALSE(QFileInfo::exists(recovery() + QLatin1Char('/') + QLatin1String(name))) << name;
}

TEST_F(RecoveryAtLaunch, LegacyFilesStayWhenTheyCannotMove) {
  QDir().mkpath(recovery());
  const QString top = recovery() + QLatin1Char('/');

  // Unreadable metadata: nothing moves, at every launch.
  writeBytes(top + QStringLiteral("meta.json"), "{not json");
  CafWriter::create(top + QStringLiteral("mix.caf"))->append(test::ramp(100));
  MeetingRecovery::migrateLegacyLayout();
  MeetingRecovery::migrateLegacyLayout();
  EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("mix.caf")));
  EXPECT_EQ(QDir(recovery()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);

  // The target already holds a session: the top level stays for a later scan.
  RecoveryMeta meta;
  meta.startedAt = QDateTime::fromMSecsSinceEpoch(5'000, Qt::UTC);
  writeBytes(top + QStringLiteral("meta.json"), meta.toJson());
  const QString occupied = makeMeeting(5'000, QStringLiteral("occupant"));
  MeetingRecovery::migrateLegacyLayout();
  EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("meta.json")));
  EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("mix.caf")));
  EXPECT_EQ(MeetingRecovery::readMeta(occupied)->transcript, QStringLiteral("occupant"));
}

TEST_F(RecoveryAtLaunch, AFailedLegacyMoveIsRolledBack) {
  QDir().mkpath(recovery());
  const QString top = recovery() + QLatin1Char('/');
  RecoveryMeta meta;
  meta.startedAt = QDateTime::fromMSecsSinceEpoch(7'000, Qt::UTC);
  writeBytes(top + QStringLiteral("meta.json"), meta.toJson());
  CafWriter::create(top + QStringLiteral("mic.caf"))->append(test::ramp(10));
  // No top-level mix.caf: its move fails.
  MeetingRecovery::migrateLegacyLayout();
  EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("meta.json")));
  EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("mic.caf")));
  EXPECT_FALSE(QFileInfo::exists(top + QStringLiteral("7000")));
}

TEST_F(RecoveryAtLaunch, SweepsStagingLeftovers) {
  EXPECT_NO_FATAL_FAILURE(MeetingRecovery::sweepStaging());  // nothing to list
  const auto staging = MeetingRecovery::makeImportStaging();
  ASSERT_TRUE(staging);
  EXPECT_TRUE(QFileInfo(*staging).fileName().startsWith(QStringLiteral(".staging-")));
  EXPECT_EQ(QFileInfo(*staging).fileName().size(), 9 + 36);
  EXPECT_EQ(permissionBits(*staging), 0700);
  writeBytes(*staging + QStringLiteral("/mix.caf"), "partial");
  const QString session = makeMeeting(1'000);

  MeetingRecovery::sweepStaging();
  EXPECT_FALSE(QFileInfo::exists(*staging));
  EXPECT_TRUE(QFileInfo::exists(session));
}

TEST_F(RecoveryAtLaunch, PrunesByTheAgeOfTheFolderName) {
  const int64_t now = nowMs();
  const QString completeYoung = makeMeeting(now - 13 * kDayMs);
  const QString completeOld = makeMeeting(now - 15 * kDayMs);
  const QString incompleteThreeDays = makeMeeting(now - 3 * kDayMs, {}, /*withAudio=*/false);
  const QString incompleteOneDay = makeMeeting(now - 1 * kDayMs, {}, false);
  const QString undecodableOld = makeMeeting(now - 15 * kDayMs + 1);
  writeBytes(undecodableOld + QStringLiteral("/meta.json"), "{}");
  const QString excludedOld = makeMeeting(now - 30 * kDayMs, {}, false);

  LogCapture log;
  MeetingRecovery::pruneNeverRecovered(excludedOld);
  EXPECT_TRUE(QFileInfo::exists(completeYoung));
  EXPECT_FALSE(QFileInfo::exists(completeOld));
  EXPECT_FALSE(QFileInfo::exists(incompleteThreeDays));
  EXPECT_TRUE(QFileInfo::exists(incompleteOneDay));
  EXPECT_FALSE(QFileInfo::exists(undecodableOld)) << "metadata exists, so it goes with the 14-day rule";
  EXPECT_TRUE(QFileInfo::exists(excludedOld));
  EXPECT_EQ(log.lines().filter(QStringLiteral("pruning a never-recovered meeting older than 14 days")).size(), 2);

  // A day later the one-day-old incomplete session is old enough to go.
  clock->advance(std::chrono::hours(25));
  MeetingRecovery::pruneNeverRecovered(std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(incompleteOneDay));
  EXPECT_FALSE(QFileInfo::exists(excludedOld));
}

TEST_F(RecoveryAtLaunch, PublishesImportsUnderTheNextFreeName) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'741'080'615'123, Qt::UTC);
  RecoveryMeta meta;
  meta.startedAt = at;
  meta.source = QStringLiteral("import");
  meta.originalName = QStringLiteral("call.m4a");

  const auto first = MeetingRecovery::publishImport(*MeetingRecovery::makeImportStaging(), meta, at);
  const auto second = MeetingRecovery::publishImport(*MeetingRecovery::makeImportStaging(), meta, at);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("1741080615123"));
  EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("1741080615124"));
  EXPECT_EQ(permissionBits(*first + QStringLiteral("/meta.json")), 0600);
  EXPECT_EQ(MeetingRecovery::readMeta(*first)->originalName, QStringLiteral("call.m4a"));
}

TEST_F(RecoveryAtLaunch, PublishingFailsWhenEveryNameIsTaken) {
  const int64_t m = 50'000;
  for (int k = 0; k < 1000; ++k) QDir().mkpath(recovery() + QLatin1Char('/') + QString::number(m + k));
  RecoveryMeta meta;
  meta.startedAt = QDateTime::fromMSecsSinceEpoch(m, Qt::UTC);
  const QString staging = *MeetingRecovery::makeImportStaging();
  QString error;
  EXPECT_FALSE(MeetingRecovery::publishImport(staging, meta, QDateTime::fromMSecsSinceEpoch(m, Qt::UTC), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/meta.json")));
}

TEST_F(RecoveryAtLaunch, ListsImportsOldestFirstAndNeverMeetings) {
  const QString late = makeImport(9'000);
  makeMeeting(5'000);
  const QString early = makeImport(1'000);
  const auto imports = MeetingRecovery::importSessions();
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].folder, early);
  EXPECT_EQ(imports[1].folder, late);
  EXPECT_EQ(MeetingRecovery::sessionFolders().first(), late);
}

}  // namespace
}  // namespace brevio
