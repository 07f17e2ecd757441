// A teammate pulling 1,000 shared notes from the team service over loopback
// HTTP: the listing page by page, one fetch per note, opening each under its
// data key, and writing every note into the shared section with its index,
// exactly as a sync pass does. The notes are published once, in process;
// each run pulls them into a fresh slot.

#include "support/FakeTeamService.h"
#include "support/StallWatch.h"
#include "team/TeamStore.h"
#include "team/TeamSyncCoordinator.h"
#include "team/TeamTransport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <list>

#include <benchmark/benchmark.h>

using namespace brevio;
namespace {

constexpr int kNotes = 1000;

// Every step here succeeds against the fake service.
template <typename T>
T awaitTask(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}
void awaitTask(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }

QString temporaryFolder() {
  static std::list<QTemporaryDir> folders;
  return folders.emplace_back().path();
}

struct PublishedTeam {
  std::shared_ptr<test::FakeTeamService> service = std::make_shared<test::FakeTeamService>();
  test::FakeTeamServiceServer server{*service};
  TeamPaths adminPaths{temporaryFolder(), true, QString()};
  std::shared_ptr<TeamStore> admin =
      std::make_shared<TeamStore>(std::make_shared<TeamSyncAPI>(QUrl("https://team.example"), service), adminPaths);

  PublishedTeam() {
    server.listen();
    const DeviceKeyPair device = awaitTask(admin->ensureDeviceKeyPairWhenAnswered());
    const TeamStore::PreparedTeam prepared =
        TeamStore::makeCreateTeamRequest(device, "Bench", "Laptop", QStringLiteral("Ada"));
    awaitTask(admin->createTeam(prepared.request, "Bench", QString::fromLatin1(prepared.teamKey.rawRepresentation.toBase64()),
                                prepared.recoveryKey.text()));
    for (int i = 0; i < kNotes; ++i) {
      const QString body = QStringLiteral("# Weekly sync %1\n\n## Decisions\n\n- Ship the beta on Friday.\n- Review on Monday.\n\n"
                                          "## Action items\n\n- [ ] Ana drafts the release notes\n- [ ] Ben checks the crash reports\n")
                               .arg(i);
      awaitTask(admin->publish(QStringLiteral("note-%1").arg(i), body, {"@team"}, QDateTime::currentDateTimeUtc(), {}));
    }
  }

  // A member that joined and was approved, whose client talks HTTP.
  std::shared_ptr<TeamStore> freshMember() {
    const TeamPaths paths{temporaryFolder(), true, QString()};
    auto store = std::make_shared<TeamStore>(
        std::make_shared<TeamSyncAPI>(server.baseUrl(), std::make_shared<NetworkTeamTransport>()), paths);
    const InviteToken invite = awaitTask(admin->createInvite(InvitePurpose::Teammate));
    awaitTask(store->join(invite.token, "Desktop", std::nullopt, invite.secret, QStringLiteral("Grace")));
    awaitTask(admin->approveDevicesByInviteLink(store->state()->deviceId));
    awaitTask(store->refreshTeamKey());
    return store;
  }
};

// longest_stall_ms: the longest the interface thread's loop waited between
// two turns during a pull; the interface must never wait 100 ms.
void BM_PullThousandSharedNotesOverLoopback(benchmark::State& state) {
  static PublishedTeam team;
  qint64 longestStall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::shared_ptr<TeamStore> member = team.freshMember();
    TeamSyncCoordinator sync(member, member->paths());
    state.ResumeTiming();
    qint64 unhandled = 0;
    {
      const test::StallWatch stalls;
      unhandled = awaitTask(sync.pullShared());
      longestStall = std::max(longestStall, stalls.longestStallMs());
    }
    state.PauseTiming();
    if (unhandled != 0 || sync.shared().entries().size() != kNotes) state.SkipWithError("not every note arrived");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
  state.counters["longest_stall_ms"] = static_cast<double>(longestStall);
}
BENCHMARK(BM_PullThousandSharedNotesOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
