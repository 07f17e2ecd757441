// A team service turned hostile: it swaps the personal space's key, lists
// devices that never enrolled, floods the feed, sends answers without end,
// and names notes no file can hold.
#include "TeamHomes.h"

#include "support/PumpUntil.h"

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "team/BlobVersion.h"
#include "team/SharedNotesStore.h"
#include "team/SyncQueue.h"
#include "team/TeamBase64.h"
#include "team/TeamFailureMessage.h"
#include "team/TeamSyncCoordinator.h"
#include "team/TeamTransport.h"
#include "team/VaultPublisher.h"
#include "vault/VaultGit.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::TwoMembers;
using test::awaitFailure;
using test::awaitTask;

namespace {

const QDateTime kNow(QDate(2026, 3, 4), QTime(9, 15, 0), Qt::UTC);

// This computer's personal space with a vault of one meeting note, swept
// by the pass.
struct PersonalSpaceWithVault {
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamHome home{service, "personal"};
  QString vault = test::makeTempFolder("vault");
  std::shared_ptr<VaultPublisher> publisher;
  std::unique_ptr<TeamSyncCoordinator> sync;

  PersonalSpaceWithVault() {
    home.paths.writePersonalMarker();
    home.createTeam("Personal devices");
    QFile note(vault + "/standup.md");
    EXPECT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("---\ntitle: Standup\nsyncId: n-standup\n---\n\nThe roadmap slips a week.\n");
    note.close();
    publisher = std::make_shared<VaultPublisher>(home.paths, vault, PhoneNotesAccess{});
    sync = std::make_unique<TeamSyncCoordinator>(home.store, home.paths, [] { return kNow; }, publisher);
  }
  ~PersonalSpaceWithVault() { VaultGit::queue().drain(); }

  int notePuts() const { return home.requestsMatching("PUT", "/blobs/n-"); }

  // The service's own key at a raised epoch, wrapped to this computer's
  // public key, with a key table sealed under it that pins a device of its own.
  void swapTheKey(const QString& intruder) {
    const QByteArray theirs = freshDataKey();
    const qint64 epoch = home.state().epoch + 1;
    service->setEpoch(home.teamId(), epoch);
    service->setWrappedKeyRow(
        home.teamId(), home.deviceId(), epoch,
        wrapTeamKeyForDevice(theirs, home.store->deviceKeyPair()->publicKeyData(), epoch).toText());
    KeyTable table;
    table.devices.insert(home.deviceId(), toBase64Text(home.store->deviceKeyPair()->publicKeyData()));
    table.devices.insert(intruder, toBase64Text(DeviceKeyPair::generate().publicKeyData()));
    serveTable(table, theirs, epoch, "90-" + intruder);
  }
  void serveTable(const KeyTable& table, const QByteArray& key, qint64 epoch, const QString& version) {
    const QByteArray associated = teamAssociatedData(
        {QString::fromLatin1(TeamLabels::kPurposeAssociatedData), home.teamId(), "key-table", version});
    FakeTeamService::Blob blob;
    blob.ciphertext = base64JsonText(sealKeyTable(table, key, epoch, associated).toJson());
    blob.version = version;
    service->setBlob(home.teamId(), "key-table", blob);
  }
};

QueuedOperation share(const QString& id, const QString& noteId) {
  QueuedOperation op;
  op.id = id;
  op.noteId = noteId;
  op.markdown = QStringLiteral("# ") + noteId;
  op.sharedWith = {QStringLiteral("@team")};
  op.queuedAt = kNow;
  return op;
}

}  // namespace

TEST(HostileService, APersonalSpaceRefusesAKeyItDidNotMakeAndSendsNothing) {
  PersonalSpaceWithVault space;
  const QString intruder =
      space.service->listDeviceThatNeverEnrolled(space.home.teamId(), toBase64Text(DeviceKeyPair::generate().publicKeyData()));
  const QByteArray ours = space.home.store->teamKey()->rawRepresentation;
  space.swapTheKey(intruder);

  LogCapture log;
  awaitTask(space.sync->requestSync());
  EXPECT_EQ(space.notePuts(), 0) << "a note went out under the service's key";
  ASSERT_TRUE(space.sync->status().lastError);
  EXPECT_EQ(*space.sync->status().lastError, teamFailureMessage(TeamStoreError::foreignKeys({})));
  EXPECT_TRUE(log.contains("that this computer did not make"));
  EXPECT_EQ(space.home.state().epoch, 1);
  EXPECT_EQ(space.home.store->teamKey()->rawRepresentation, ours);
  EXPECT_EQ(awaitFailure<TeamStoreError>(space.home.reopened()->refreshTeamKey()).kind(),
            TeamStoreError::Kind::ForeignKeys) << "a fresh launch took the service's key";
}

TEST(HostileService, APersonalSpaceStillFollowsItsOwnRekey) {
  PersonalSpaceWithVault space;
  awaitTask(space.home.store->rekey());
  ASSERT_EQ(space.home.state().epoch, 2);
  const QByteArray made = space.home.store->teamKey()->rawRepresentation;
  // As if the rekey had stopped before its state was written: the service
  // is at the new epoch, the state still at the old one.
  TeamState stopped = space.home.state();
  stopped.epoch = 1;
  space.home.store->setState(stopped);
  space.home.store->saveState();
  auto relaunched = space.home.reopened();
  EXPECT_EQ(awaitTask(relaunched->refreshTeamKey()).rawRepresentation, made);
  EXPECT_NO_THROW(awaitTask(relaunched->readKeyTable(TeamKey{made})));
}

TEST(HostileService, NotesGoOnlyToDevicesThisComputerPinned) {
  PersonalSpaceWithVault space;
  const QString listed =
      space.service->listDeviceThatNeverEnrolled(space.home.teamId(), toBase64Text(DeviceKeyPair::generate().publicKeyData()));
  LogCapture log;
  awaitTask(space.sync->requestSync());
  EXPECT_FALSE(space.sync->status().lastError);
  EXPECT_EQ(space.notePuts(), 0) << "a note went to a device the service merely lists";
  EXPECT_TRUE(log.contains("never pinned"));
  for (const auto& request : space.service->requests())
    EXPECT_FALSE(request.path.contains("/devices/" + listed.toUtf8() + "/wrap")) << "a key was wrapped for it";
}

TEST(HostileService, APersonalSpaceWithoutARosterPinsOnlyItselfNotTheServicesList) {
  PersonalSpaceWithVault space;
  const QString listed =
      space.service->listDeviceThatNeverEnrolled(space.home.teamId(), toBase64Text(DeviceKeyPair::generate().publicKeyData()));
  // A space whose first roster was never sealed (its seeding failed).
  const TeamKey key = awaitTask(space.home.store->refreshTeamKey());
  awaitTask(space.home.store->updateKeyTable(key, [&key](KeyTable& table) {
    table.devices.clear();
    table.entries.insert("n-old", WrappedDataKey{1, 1, wrapDataKey(freshDataKey(), key.rawRepresentation), {}});
  }));
  TeamState unseeded = space.home.state();
  unseeded.rosterBootstrapped = false;
  unseeded.ownPins.reset();
  space.home.store->setState(unseeded);
  awaitTask(space.home.store->publish("n-first", "# First", {space.home.deviceId()}, std::nullopt, {}));
  const KeyTable table = awaitTask(space.home.store->readKeyTable(key)).table;
  EXPECT_FALSE(table.devices.contains(listed)) << "the service's list was pinned";
  EXPECT_EQ(table.devices.value(space.home.deviceId()), toBase64Text(space.home.store->deviceKeyPair()->publicKeyData()));
}

TEST(HostileService, APersonalKeyTableThatDropsThisComputersPinsIsRefused) {
  PersonalSpaceWithVault space;
  const TeamKey key = awaitTask(space.home.store->refreshTeamKey());
  const QString phone = "d-phone";
  const QString phoneKey = toBase64Text(DeviceKeyPair::generate().publicKeyData());
  awaitTask(space.home.store->pinDevice(phone, phoneKey, key, 1));

  KeyTable swapped;
  swapped.devices.insert(space.home.deviceId(), toBase64Text(space.home.store->deviceKeyPair()->publicKeyData()));
  swapped.devices.insert(phone, toBase64Text(DeviceKeyPair::generate().publicKeyData()));
  space.serveTable(swapped, key.rawRepresentation, 1, "80-d-phone");
  EXPECT_EQ(awaitFailure<TeamStoreError>(space.home.store->readKeyTable(key)).kind(), TeamStoreError::Kind::ForeignKeys);

  KeyTable withoutUs;
  withoutUs.devices.insert(phone, phoneKey);
  space.serveTable(withoutUs, key.rawRepresentation, 1, "81-d-phone");
  EXPECT_EQ(awaitFailure<TeamStoreError>(space.home.store->readKeyTable(key)).kind(), TeamStoreError::Kind::ForeignKeys);

  KeyTable kept = withoutUs;
  kept.devices.insert(space.home.deviceId(), toBase64Text(space.home.store->deviceKeyPair()->publicKeyData()));
  kept.entries.insert("capture-1", WrappedDataKey{1, 1, wrapDataKey(freshDataKey(), key.rawRepresentation), {}});
  space.serveTable(kept, key.rawRepresentation, 1, "82-d-phone");
  EXPECT_EQ(awaitTask(space.home.store->readKeyTable(key)).table, kept) << "a phone's entry with every pin kept";
}

TEST(HostileService, AQueuedShareThatCannotBeOpenedIsSetAsideAndTheRestGoOut) {
  TwoMembers team;
  const TeamKey key = awaitTask(team.ada.store->refreshTeamKey());
  awaitTask(team.ada.store->updateKeyTable(key, [](KeyTable& table) {
    table.entries.insert("note-a", WrappedDataKey{1, 1, wrapDataKey(freshDataKey(), freshDataKey()), {}});
  }));
  awaitTask(team.adaSync->enqueue(share("OP-A", "note-a"), false));
  awaitTask(team.adaSync->enqueue(share("OP-B", "note-b"), false));
  LogCapture log;
  awaitTask(team.adaSync->requestSync());
  EXPECT_EQ(team.ada.requestsMatching("PUT", "/blobs/note-b"), 1) << "one bad operation held the queue";
  const QList<QueuedOperation> left = team.adaSync->queue().pending();
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(left[0].id, "OP-A") << "the operation was not kept";
  ASSERT_TRUE(team.adaSync->status().lastError);
  EXPECT_TRUE(team.adaSync->status().lastError->startsWith("A note couldn't be shared yet"));
  EXPECT_TRUE(log.contains("set aside the queued operation for note-a"));
}

TEST(HostileService, ANoteWhoseIdCannotNameAFileIsSetAsideAndTheFeedMovesOn) {
  TwoMembers team;
  team.service->setPageSize(1);
  const QString longId = QString(300, u'x');
  awaitTask(team.ada.store->publish(longId, "# Too long", {"@team"}, std::nullopt, {}));
  for (int i = 0; i < 3; ++i)
    awaitTask(team.ada.store->publish(QStringLiteral("later-%1").arg(i), "# Later", {"@team"}, std::nullopt, {}));
  LogCapture log;
  awaitTask(team.graceSync->requestSync());
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(team.graceSync->shared().entry(QStringLiteral("later-%1").arg(i))) << i;
  EXPECT_TRUE(log.contains("set aside a shared note whose id cannot name a file"));
  EXPECT_EQ(team.graceSync->status().lastError, "1 shared note(s) could not be read this sync");
  awaitTask(team.graceSync->requestSync());
  EXPECT_FALSE(team.graceSync->status().lastError) << "the cursor stayed before it";
}

TEST(HostileService, AFeedPageOfTooManyEntriesIsRefused) {
  TwoMembers team;
  QJsonArray entries;
  for (int i = 0; i < 1001; ++i)
    entries.append(QJsonObject{{"blobId", QStringLiteral("n-%1").arg(i)}, {"version", "1-d-x"}, {"size", 40}, {"deleted", false},
                               {"updatedAt", "2026-03-04T09:00:00Z"}, {"sharedWith", QJsonArray{"@team"}}});
  const QByteArray page = QJsonDocument(QJsonObject{{"blobs", entries}, {"nextCursor", 1001}}).toJson();
  team.service->failNext("GET", "/blobs?since=", 200, page);
  LogCapture log;
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.grace.store->pull(0)).kind(), TeamStoreError::Kind::StaleServerData);
  EXPECT_TRUE(log.contains("refused a feed page of 1001 entries"));
  EXPECT_FALSE(team.grace.state().deferred) << "the refused page left work behind";
}

TEST(HostileService, DeferredWorkStaysBounded) {
  TwoMembers team;
  team.service->setPageSize(100);
  // Blobs no key-table entry opens: each would wait in the state for its key.
  for (int i = 0; i < 1100; ++i) {
    FakeTeamService::Blob blob;
    blob.ciphertext = toBase64Text(QByteArray(40, 'x'));
    blob.version = QStringLiteral("%1-d-x").arg(i + 1);
    blob.sharedWith = {"@team"};
    team.service->setBlob(team.ada.teamId(), QStringLiteral("n-%1").arg(i, 4, 10, QLatin1Char('0')), blob);
  }
  LogCapture log;
  awaitTask(team.graceSync->requestSync());
  ASSERT_TRUE(team.grace.state().deferred);
  EXPECT_EQ(team.grace.state().deferred->size(), 1000);
  EXPECT_TRUE(log.contains("the deferred work is full"));
  EXPECT_EQ(TeamState::read(team.grace.paths)->deferred->size(), 1000);
}

// Ada's computer floods the feed with `count` sealed notes ("f-00000" …)
// holding `markdown`, each with its data key in the key table.
void floodTheFeed(TwoMembers& team, qsizetype count, const QByteArray& markdown) {
  const TeamKey key = awaitTask(team.ada.store->refreshTeamKey());
  QMap<QString, QByteArray> dataKeys;
  for (qsizetype i = 0; i < count; ++i) dataKeys.insert(QStringLiteral("f-%1").arg(i, 5, 10, QLatin1Char('0')), freshDataKey());
  awaitTask(team.ada.store->updateKeyTable(key, [&](KeyTable& table) {
    for (auto it = dataKeys.cbegin(); it != dataKeys.cend(); ++it)
      table.entries.insert(it.key(), WrappedDataKey{1, 1, wrapDataKey(it.value(), key.rawRepresentation), {}});
  }));
  qint64 counter = 100;
  for (auto it = dataKeys.cbegin(); it != dataKeys.cend(); ++it) {
    const QString version = makeVersion(++counter, team.ada.deviceId());
    FakeTeamService::Blob blob;
    blob.ciphertext =
        toBase64Text(sealData(markdown, it.value(), noteAssociatedData(team.ada.teamId(), it.key(), version, false)));
    blob.version = version;
    blob.sharedWith = {"@team"};
    team.service->setBlob(team.ada.teamId(), it.key(), blob);
  }
}

qsizetype floodNotesIn(const TeamPaths& paths) {
  return QDir(paths.root + "/shared").entryList({"f-*.md"}, QDir::Files).size();
}

TEST(HostileService, OnePullTakesABoundedShareOfAFloodingFeed) {
  TwoMembers team;
  team.service->setPageSize(100);
  const qsizetype flood = TeamSyncCoordinator::kMaxNotesPerPull + 300;
  floodTheFeed(team, flood, "# Flood");
  LogCapture log;
  awaitTask(team.graceSync->requestSync());
  const qsizetype kept = floodNotesIn(team.grace.paths);
  // The pass stops at the first page that reaches the bound.
  EXPECT_GE(kept, TeamSyncCoordinator::kMaxNotesPerPull);
  EXPECT_LE(kept, TeamSyncCoordinator::kMaxNotesPerPull + 100);
  EXPECT_TRUE(log.contains("the rest follow next pass"));
  awaitTask(team.graceSync->requestSync());
  EXPECT_EQ(floodNotesIn(team.grace.paths), flood);
}

// Counts the service's answers as the interface thread takes them in.
class CountingTransport final : public TeamTransport {
 public:
  explicit CountingTransport(std::shared_ptr<TeamTransport> network) : m_network(std::move(network)) {}
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) override {
    TeamHttpAnswer answer = co_await m_network->exchange(std::move(request));
    ++m_taken;
    co_return answer;
  }
  int taken() const { return m_taken; }

 private:
  std::shared_ptr<TeamTransport> m_network;
  int m_taken = 0;
};

// How many of the flood's notes are on disk, told by a few looks at single
// files: the pull writes them in the feed's order, f-00000 first.
qsizetype floodNotesWrittenSoFar(const TeamPaths& paths, qsizetype flood) {
  const auto written = [&](qsizetype i) {
    return QFileInfo::exists(paths.root + QStringLiteral("/shared/f-%1.md").arg(i, 5, 10, QLatin1Char('0')));
  };
  qsizetype low = 0, high = flood;  // notes [0, low) are there, [high, flood) are not
  while (low < high) {
    const qsizetype middle = (low + high) / 2;
    if (written(middle)) low = middle + 1;
    else high = middle;
  }
  return low;
}

// What the interface thread's event loop saw at each of its turns.
struct LoopTurn {
  int answersTaken = 0;
  qsizetype notesOnDisk = 0;
};

// The pull decrypts, writes each note and its index and saves the state:
// none of it may hold the interface while a full pull's worth arrives over
// the network, as the app's do. The interface's loop turns between any two
// answers (each note's blob is opened before the next is asked for), and
// turns while a page's notes are being written (so they are written
// elsewhere). How long a turn may take is a figure of the team pull benchmark.
TEST(HostileService, APullOfManyNotesLeavesTheInterfaceFree) {
  TwoMembers team;
  test::FakeTeamServiceServer server(*team.service);
  ASSERT_TRUE(server.listen());
  constexpr int kPage = 250;
  team.service->setPageSize(kPage);
  const qsizetype flood = TeamSyncCoordinator::kMaxNotesPerPull;
  floodTheFeed(team, flood, "# Flood\n\n" + QByteArray(2000, 'w'));
  // The same service, reached over the loopback now: the team is its own.
  TeamState moved = *TeamState::read(team.grace.paths);
  moved.serviceAddress = TeamSyncAPI::serviceAddress(server.baseUrl());
  ASSERT_TRUE(writeFileAtomically(team.grace.paths.stateFile(), QJsonDocument(moved.toJson()).toJson()).ok);
  const auto transport = std::make_shared<CountingTransport>(std::make_shared<NetworkTeamTransport>());
  auto store = std::make_shared<TeamStore>(std::make_shared<TeamSyncAPI>(server.baseUrl(), transport), team.grace.paths);
  TeamSyncCoordinator sync(store, team.grace.paths, &TwoMembers::now);
  std::vector<LoopTurn> turns;
  {
    // The dispatcher wakes once at each turn of the loop; the timer wakes it
    // while it waits on a worker, so that a page being written is seen.
    QObject context;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &context,
                     [&] { turns.push_back({transport->taken(), floodNotesWrittenSoFar(team.grace.paths, flood)}); });
    QTimer keepTurning;
    keepTurning.start(2);
    awaitTask(sync.requestSync());
  }
  EXPECT_FALSE(sync.status().lastError) << sync.status().lastError->toStdString();
  EXPECT_EQ(floodNotesIn(team.grace.paths), flood);
  EXPECT_EQ(TeamState::read(team.grace.paths)->blobVersions.size(), flood) << "the state on disk is behind";
  EXPECT_EQ(sync.shared().entries().size(), flood);

  ASSERT_GT(turns.size(), 1u);
  int mostAnswersInOneTurn = 0;
  for (size_t i = 1; i < turns.size(); ++i)
    mostAnswersInOneTurn = std::max(mostAnswersInOneTurn, turns[i].answersTaken - turns[i - 1].answersTaken);
  EXPECT_GE(transport->taken(), flood) << "every note comes in its own answer";
  EXPECT_LE(mostAnswersInOneTurn, 1) << "the pull took several answers in without letting the interface turn";
  const bool sawAPartPage = std::any_of(turns.cbegin(), turns.cend(), [](const LoopTurn& turn) {
    return turn.notesOnDisk % kPage != 0;
  });
  EXPECT_TRUE(sawAPartPage) << "a page's notes were all written in one turn of the interface's loop";
}

TEST(HostileService, AnAnswerLongerThanItsBoundIsRefusedBeforeItIsReadWhole) {
  FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());
  TeamSyncAPI api(server.baseUrl(), std::make_shared<NetworkTeamTransport>());
  api.setAuthToken(QStringLiteral("token"));
  const QByteArray endless = "{\"padding\":\"" + QByteArray(kMaxTeamAnswerBytes + 1024, 'x') + "\"}";
  service.failNext("GET", "/v1/teams/t-1", 200, endless);
  LogCapture log;
  const TeamSyncError refused = awaitFailure<TeamSyncError>(api.teamInfo("t-1"));
  EXPECT_EQ(refused.kind(), TeamSyncError::Kind::AnswerTooLong);
  EXPECT_TRUE(teamFailureMessage(refused).startsWith("The sync service sent more than Tavlin reads in one answer"));
  EXPECT_TRUE(refused.message().contains("longer than")) << refused.what();
  EXPECT_TRUE(log.contains("refused an answer from the team service longer than"));

  // A note's blob may be longer than a listing, up to its own bound.
  service.failNext("GET", "/blobs/n-1", 200, endless);
  const TeamSyncError blob = awaitFailure<TeamSyncError>(api.blob("t-1", "n-1"));
  EXPECT_FALSE(blob.message().contains("longer than")) << blob.what();
}

// The network thread reads on while the interface's thread is busy: an
// answer that never ends must stop being read near its bound all the same,
// not only once the busy thread gets to see how much came.
TEST(HostileService, AnEndlessAnswerIsNotReadOnWhileTheInterfaceIsBusy) {
  FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());
  TeamSyncAPI api(server.baseUrl(), std::make_shared<NetworkTeamTransport>());
  api.setAuthToken(QStringLiteral("token"));
  server.streamNext("GET", "/blobs?since=", 600LL * 1000 * 1000);
  QCoro::Task<BlobListResponse> listing = api.blobs("t-1", 0);
  ASSERT_TRUE(test::pumpUntil([&] { return server.streamedBytes() > 0; }, 30000)) << "the answer never started";
  QThread::msleep(1500);
  const TeamSyncError refused = awaitFailure<TeamSyncError>(std::move(listing));
  EXPECT_TRUE(refused.message().contains("longer than")) << refused.what();
  EXPECT_TRUE(test::pumpUntil([&] { return server.streamEnded(); }, 30000)) << "the app did not hang up";
  EXPECT_LT(server.streamedBytes(), 32LL * 1024 * 1024) << "read on past its bound";
}

