#include "settings/team/LiveTeamBackend.h"
#include "settings/team/TeamSyncStatusLine.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Outcome = TeamSyncSnapshot::Outcome;

TeamSyncSnapshot snapshot(Outcome outcome, qint64 queued, qint64 conflicts, qint64 blocked, bool syncing,
                          std::optional<qint64> secondsAgo) {
  TeamSyncSnapshot sync;
  sync.outcome = outcome;
  sync.failedText = outcome == Outcome::Failed ? QStringLiteral("The team service could not be reached.") : QString();
  sync.queueDepth = queued;
  sync.conflictCount = conflicts;
  sync.conflictBlockedCount = blocked;
  sync.isSyncing = syncing;
  const QDateTime now(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
  if (secondsAgo) sync.lastSyncAt = now.addSecs(-*secondsAgo);
  return sync;
}

TEST(TeamSyncStatus, OneLineAndToneForEachState) {
  const QDateTime now(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
  EXPECT_EQ(teamSyncLine(std::nullopt, now), QStringLiteral("Not syncing"));
  EXPECT_EQ(teamSyncTone(std::nullopt), StatusTone::quiet);
  const struct {
    TeamSyncSnapshot sync;
    const char* line;
    StatusTone tone;
  } cases[] = {
      {snapshot(Outcome::Failed, 3, 2, 1, false, 10), "Sync problem", StatusTone::bad},
      {snapshot(Outcome::FinishingSetup, 0, 0, 0, true, std::nullopt), "Finishing setup\u2026", StatusTone::pending},
      {snapshot(Outcome::Ok, 0, 3, 1, false, 10), "1 note conflicted, not syncing until you resolve the copy", StatusTone::bad},
      {snapshot(Outcome::Ok, 0, 3, 2, false, 10), "2 notes conflicted, not syncing until you resolve the copies", StatusTone::bad},
      {snapshot(Outcome::Ok, 0, 1, 0, false, 10), "1 note conflicted, kept as a copy in Shared", StatusTone::bad},
      {snapshot(Outcome::Ok, 0, 2, 0, false, 10), "2 notes conflicted, kept as copies in Shared", StatusTone::bad},
      {snapshot(Outcome::Ok, 5, 0, 0, true, 10), "Syncing\u2026", StatusTone::pending},
      {snapshot(Outcome::Ok, 1, 0, 0, false, 10), "1 waiting to sync", StatusTone::pending},
      {snapshot(Outcome::Ok, 5, 0, 0, false, 10), "5 waiting to sync", StatusTone::pending},
      {snapshot(Outcome::Ok, 0, 0, 0, false, std::nullopt), "Not synced yet", StatusTone::quiet},
      {snapshot(Outcome::Ok, 0, 0, 0, false, 59), "Synced just now", StatusTone::ok},
      {snapshot(Outcome::Ok, 0, 0, 0, false, -30), "Synced just now", StatusTone::ok},
      {snapshot(Outcome::Ok, 0, 0, 0, false, 60), "Synced 1 min. ago", StatusTone::ok},
      {snapshot(Outcome::Ok, 0, 0, 0, false, 2 * 3600), "Synced 2 hr. ago", StatusTone::ok},
      {snapshot(Outcome::Ok, 0, 0, 0, false, 3 * 86400), "Synced 3 days ago", StatusTone::ok},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(teamSyncLine(c.sync, now), QString::fromUtf8(c.line)) << c.line;
    EXPECT_EQ(teamSyncTone(c.sync), c.tone) << c.line;
  }
}

TEST(TeamSyncStatus, TheCoordinatorsStatusBecomesTheTabsSnapshot) {
  TeamSyncCoordinator::Status status;
  status.queueDepth = 2;
  EXPECT_EQ(syncSnapshotOf(status).outcome, Outcome::Ok);
  EXPECT_EQ(syncSnapshotOf(status).queueDepth, 2);
  status.lastError = QStringLiteral("A note couldn't be shared. It is too large.");
  EXPECT_EQ(syncSnapshotOf(status).outcome, Outcome::Failed);
  EXPECT_EQ(syncSnapshotOf(status).failedText, *status.lastError);
  status.awaitingTeamKey = true;
  EXPECT_EQ(syncSnapshotOf(status).outcome, Outcome::FinishingSetup);
}

}  // namespace
}  // namespace brevio
