#include "TeamHomes.h"

#include "platform/core/Crypto.h"
#include "platform/core/Log.h"
#include "platform/core/SecretStore.h"
#include "support/KeyringCalls.h"
#include "support/SilentKeyring.h"
#include "team/BlobVersion.h"
#include "team/EnrollProof.h"
#include "team/TeamBase64.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <QJsonDocument>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitFailure;
using test::awaitTask;

namespace {

// An admin's team with one approved teammate.
struct TeamOfTwo {
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamHome admin;
  TeamHome member;
  RecoveryKey recovery;
  explicit TeamOfTwo(test::SecretsIn secrets = test::SecretsIn::Files)
      : admin(service, "admin", secrets), member(service, "member", secrets) {
    recovery = admin.createTeam("Design Crew");
    member.joinThrough(admin);
    awaitTask(admin.store->approveDevicesByInviteLink(member.deviceId()));
    awaitTask(member.store->refreshTeamKey());
  }
  QString memberId() const { return service->device(admin.teamId(), member.deviceId())->memberId; }
  int bumps() const { return admin.requestsMatching("POST", "/epoch"); }
};

// The team key the service's recovery copy holds, opened as someone holding
// only the Recovery Kit would.
QByteArray openRecoveryCopy(const FakeTeamService::Team& team, const RecoveryKey& recovery) {
  const auto object = jsonObjectFromBase64Text(team.recoveryWrap);
  const qint64 epoch = object->value("epoch").toInteger();
  const QByteArray box = *fromBase64Text(object->value("ciphertext").toString());
  const QByteArray key = deriveTeamSubkey(recovery.secret, TeamLabels::kRecoveryWrapInfo);
  const auto opened =
      crypto::open(crypto::Aead::ChaCha20Poly1305, key, box,
                   teamAssociatedData({QString::fromLatin1(TeamLabels::kEpochAssociatedData), decimalText(epoch)}));
  return opened.plaintext.value_or(QByteArray());
}

// A note of the admin's, sealed under a data key the table wraps.
void addNote(TeamHome& home, const QString& noteId, const QString& text) {
  const TeamKey key = awaitTask(home.store->refreshTeamKey());
  const QByteArray dataKey = freshDataKey();
  const qint64 epoch = home.state().epoch;
  awaitTask(home.store->updateKeyTable(key, [&](KeyTable& table) {
    table.entries.insert(noteId, WrappedDataKey{epoch, epoch, wrapDataKey(dataKey, key.rawRepresentation), {}});
  }));
  TeamState state = home.state();
  state.lamport += 1;
  const QString version = makeVersion(state.lamport, state.deviceId);
  PutBlobRequest request;
  request.ciphertext = toBase64Text(sealData(text.toUtf8(), dataKey, noteAssociatedData(home.teamId(), noteId, version, false)));
  request.version = version;
  request.sharedWith = {"@team"};
  awaitTask(home.api->putBlob(home.teamId(), noteId, request));
  state.blobVersions.insert(noteId, version);
  state.blobShares.insert(noteId, {"@team"});
  home.store->setState(state);
  home.store->saveState();
}

// Hands every request to the fake service a moment later, so that
// concurrent operations really interleave at their service calls.
class LaterTransport final : public TeamTransport {
 public:
  explicit LaterTransport(std::shared_ptr<FakeTeamService> service) : m_service(std::move(service)) {}
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) override {
    co_await test::pauseFor(1);
    co_return co_await m_service->exchange(std::move(request));
  }

 private:
  std::shared_ptr<FakeTeamService> m_service;
};

}  // namespace

TEST(TeamRekey, RemovingAMemberMovesTheTeamToANewKeyTheLeaverNeverGets) {
  TeamOfTwo team;
  const TeamKey oldKey = *team.admin.store->teamKey();
  awaitTask(team.admin.store->removeMember(team.memberId()));
  const auto service = *team.service->team(team.admin.teamId());
  EXPECT_EQ(service.epoch, 2);
  EXPECT_FALSE(service.rekeyNeeded);
  EXPECT_EQ(team.admin.state().epoch, 2);
  const TeamKey newKey = *team.admin.store->teamKey();
  EXPECT_NE(newKey, oldKey);
  EXPECT_FALSE(team.admin.state().recoveryWrapStale);
  EXPECT_EQ(openRecoveryCopy(service, team.recovery), newKey.rawRepresentation);
  EXPECT_EQ(awaitTask(team.admin.store->readTeamName(newKey)), "Design Crew");
  EXPECT_EQ(awaitTask(team.admin.store->storedTeamKeysWhenAnswered())->key, newKey.rawRepresentation);
  EXPECT_FALSE(awaitTask(team.admin.store->storedTeamKeysWhenAnswered())->previousKey);

  // A note shared after the removal opens under the new key only.
  addNote(team.admin, "n-after", "Only for those who stayed");
  const KeyTable table = team.admin.keyTable();
  EXPECT_FALSE(table.devices.contains(team.member.deviceId()));
  EXPECT_THROW(unwrapDataKey(table.entries.value("n-after").ciphertext, oldKey.rawRepresentation), TeamCryptoError);
  EXPECT_EQ(awaitFailure<TeamSyncError>(team.member.store->refreshTeamKey()).kind(), TeamSyncError::Kind::Unauthorized);
  const auto sealedTable = jsonObjectFromBase64Text(service.blobs.value("key-table").ciphertext);
  EXPECT_TRUE(sealedTable);
  EXPECT_THROW(awaitTask(team.member.store->readKeyTable(oldKey)), std::exception);
  // Refused for good: no invite lets the removed device in again.
  const SpentInvites spent = team.admin.spentInvites();
  EXPECT_TRUE(spent.refused.contains(DeviceIdentity{team.member.deviceId(),
                                                    toBase64Text(team.member.store->deviceKeyPair()->publicKeyData())}));
}

TEST(TeamRekey, TheNewKeyReachesOnlyDevicesWhoseListedKeyIsThePinnedOne) {
  TeamOfTwo team;
  TeamHome unpinned(team.service, "unpinned");
  unpinned.joinThrough(team.admin);
  // The service approves a device itself; nobody pinned it.
  const DeviceKeyPair joinerPair = *unpinned.store->deviceKeyPair();
  WrapBody body;
  body.wrappedTeamKey =
      wrapTeamKeyForDevice(team.admin.store->teamKey()->rawRepresentation, joinerPair.publicKeyData(), 1).toText();
  body.epoch = 1;
  awaitTask(team.admin.api->wrapTeamKey(team.admin.teamId(), unpinned.deviceId(), body));
  TeamHome swapped(team.service, "swapped");
  swapped.joinThrough(team.admin);
  awaitTask(team.admin.store->approveDevicesByInviteLink(swapped.deviceId()));
  team.service->setDevicePublicKey(team.admin.teamId(), swapped.deviceId(),
                                   toBase64Text(DeviceKeyPair::generate().publicKeyData()));

  LogCapture log;
  awaitTask(team.admin.store->rekeyUnderGate());
  EXPECT_EQ(team.admin.state().unpinnedDevices, (QStringList{unpinned.deviceId(), swapped.deviceId()}));
  EXPECT_TRUE(log.contains("is not in the sealed roster — not wrapping"));
  EXPECT_TRUE(log.contains("presents a different public key than the roster pinned — not wrapping"));
  EXPECT_EQ(awaitTask(team.member.store->refreshTeamKey()), *team.admin.store->teamKey());
  EXPECT_FALSE(team.service->device(team.admin.teamId(), unpinned.deviceId())->wraps.contains(2));
  EXPECT_FALSE(team.service->device(team.admin.teamId(), swapped.deviceId())->wraps.contains(2));
}

TEST(TeamRekey, AServiceOneEpochAheadIsResumedWithoutABump) {
  TeamOfTwo team;
  team.service->setEpoch(team.admin.teamId(), 2);
  LogCapture log;
  awaitTask(team.admin.store->rekeyUnderGate());
  EXPECT_EQ(team.bumps(), 0);
  EXPECT_TRUE(log.contains("resuming an interrupted rekey at epoch 2"));
  EXPECT_EQ(team.admin.state().epoch, 2);
  EXPECT_EQ(awaitTask(team.member.store->refreshTeamKey()), *team.admin.store->teamKey());
}

TEST(TeamRekey, TheBumpIsTriedFiveTimesAndThenGivenUpWithNothingSent) {
  {
    TeamOfTwo team;
    team.service->failNext("POST", "/epoch", 409, FakeTeamService::errorBody("conflict"), 4);
    awaitTask(team.admin.store->rekeyUnderGate());
    EXPECT_EQ(team.bumps(), 5);
    EXPECT_EQ(team.admin.state().epoch, 2);
  }
  TeamOfTwo team;
  const auto material = awaitTask(team.admin.store->storedTeamKeysWhenAnswered());
  team.service->failNext("POST", "/epoch", 409, FakeTeamService::errorBody("conflict"), 5);
  team.service->clearRequests();
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.admin.store->rekeyUnderGate()).kind(),
            TeamStoreError::Kind::RekeyGaveUp);
  EXPECT_EQ(team.bumps(), 5);
  EXPECT_EQ(team.admin.requestsMatching("POST", "/wrap"), 0);
  EXPECT_EQ(awaitTask(team.admin.store->storedTeamKeysWhenAnswered()), material);
  EXPECT_EQ(team.admin.state().epoch, 1);
  EXPECT_FALSE(team.admin.store->membershipGate().isBusy());
}

TEST(TeamRekey, ConcurrentCallersShareOneRekeyAndItsFailure) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service, "admin");
  admin.createTeam();
  auto slowApi = std::make_shared<TeamSyncAPI>(QUrl("https://team.example"), std::make_shared<LaterTransport>(service));
  auto store = std::make_shared<TeamStore>(slowApi, admin.paths);
  awaitTask(store->loadWhenAnswered());
  service->failNext("POST", "/epoch", 500, FakeTeamService::errorBody("internal"));
  auto both = [](std::shared_ptr<TeamStore> shared) -> QCoro::Task<int> {
    int failures = 0;
    auto first = shared->rekeyUnderGate();
    auto second = shared->rekeyUnderGate();
    try {
      co_await std::move(first);
    } catch (const TeamSyncError&) {
      ++failures;
    }
    try {
      co_await std::move(second);
    } catch (const TeamSyncError&) {
      ++failures;
    }
    co_return failures;
  };
  EXPECT_EQ(awaitTask(both(store)), 2);
  EXPECT_EQ(admin.requestsMatching("POST", "/epoch"), 1);
  awaitTask(store->rekeyUnderGate());
  EXPECT_EQ(admin.requestsMatching("POST", "/epoch"), 2);
  EXPECT_EQ(store->state()->epoch, 2);
}

TEST(TeamRekey, ARevocationLeftWithoutARekeyIsFinishedOnAnAdminsComputerOnly) {
  TeamOfTwo team;
  team.service->clearRequests();
  awaitTask(team.member.store->rotateIfRevokedWithoutRekey());
  EXPECT_TRUE(team.service->requests().isEmpty());
  awaitTask(team.admin.store->rotateIfRevokedWithoutRekey());
  EXPECT_EQ(team.bumps(), 0) << "nothing was revoked";

  TeamHome extra(team.service, "extra");
  extra.joinThrough(team.admin);
  awaitTask(team.admin.api->removeDevice(team.admin.teamId(), extra.deviceId()));
  ASSERT_TRUE(team.service->team(team.admin.teamId())->rekeyNeeded);
  awaitTask(team.admin.store->rotateIfRevokedWithoutRekey());
  EXPECT_EQ(team.bumps(), 1);
  EXPECT_FALSE(team.service->team(team.admin.teamId())->rekeyNeeded);
  EXPECT_EQ(awaitTask(team.member.store->refreshTeamKey()), *team.admin.store->teamKey());
}

TEST(TeamRemoval, AContendedKeyTableIsRetriedFourTimesAndTheFifthConflictGivesUp) {
  {
    TeamOfTwo team;
    team.service->failNext("PUT", "/blobs/key-table", 409, FakeTeamService::errorBody("conflict"), 4);
    awaitTask(team.admin.store->removeDevice(team.member.deviceId()));
    EXPECT_EQ(team.admin.state().epoch, 2);
  }
  TeamOfTwo team;
  team.service->failNext("PUT", "/blobs/key-table", 409, FakeTeamService::errorBody("conflict"), 5);
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.admin.store->removeDevice(team.member.deviceId())).kind(),
            TeamStoreError::Kind::KeyTableContended);
  EXPECT_FALSE(team.service->device(team.admin.teamId(), team.member.deviceId())) << "the service removed it already";
  EXPECT_EQ(team.bumps(), 0);
  EXPECT_FALSE(team.admin.store->membershipGate().isBusy());
}

TEST(TeamRemoval, ADeviceNobodyListsIsRefusedByIdAndSpendsEveryHeldInvite) {
  TeamOfTwo team;
  awaitTask(team.admin.store->createInvite(InvitePurpose::Teammate));
  awaitTask(team.admin.store->createInvite(InvitePurpose::Device));
  // The service knows no such device, so the removal stops there; the
  // refusal was recorded before it asked.
  EXPECT_EQ(awaitFailure<TeamSyncError>(team.admin.store->removeDevice("d-ghost")).kind(),
            TeamSyncError::Kind::NotFound);
  const SpentInvites spent = team.admin.spentInvites();
  EXPECT_TRUE(spent.refused.contains(DeviceIdentity{"d-ghost", std::nullopt}));
  EXPECT_EQ(spent.tokens.size(), 3) << "the member's spent token and both held invites";
  for (const HeldInvite& invite : team.admin.heldInvites())
    EXPECT_FALSE(matchingHeldInvite(InviteClaim{"d-ghost", true, "a2V5", makeEnrollProof(*inviteSecretBytes(invite.secret), "a2V5")},
                                    {invite}, spent, QDateTime::currentDateTimeUtc()));
}

TEST(TeamLeave, AMemberLeavesAndEveryTraceOfTheTeamIsErased) {
  TeamOfTwo team;
  const QString memberDevice = team.member.deviceId();
  EXPECT_FALSE(awaitTask(team.member.store->leaveTeam()));
  EXPECT_FALSE(team.service->device(team.admin.teamId(), memberDevice));
  EXPECT_FALSE(team.member.store->state());
  EXPECT_FALSE(team.member.store->teamKey());
  EXPECT_FALSE(team.member.store->deviceKeyPair());
  EXPECT_FALSE(team.member.api->authToken());
  EXPECT_FALSE(QFileInfo::exists(team.member.paths.root));
  for (const QString& name : TeamPaths::secretNames()) EXPECT_FALSE(team.member.paths.readSecret(name)) << name.toStdString();
  EXPECT_FALSE(team.admin.keyTable().devices.contains(memberDevice)) << "unpinned before leaving";
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.member.store->leaveTeam()).kind(), TeamStoreError::Kind::NotEnrolled);
}

TEST(TeamLeave, AnAdminCannotLeaveAndAPendingDeviceOnlyTakesItselfOut) {
  TeamOfTwo team;
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.admin.store->leaveTeam()).kind(), TeamStoreError::Kind::AdminCannotLeave);
  EXPECT_TRUE(team.admin.store->state());
  TeamHome waiting(team.service, "waiting");
  waiting.joinThrough(team.admin);
  team.service->clearRequests();
  EXPECT_FALSE(awaitTask(waiting.store->leaveTeam()));
  EXPECT_EQ(team.service->requests().size(), 1);
  EXPECT_EQ(team.service->requests().first().method, QByteArray("DELETE"));
  EXPECT_FALSE(waiting.store->state());
}

TEST(TeamLeave, APassingUnauthorizedAnswerWipesNothing) {
  TeamOfTwo team;
  team.service->failNext("DELETE", "/members/", 401, FakeTeamService::errorBody("unauthorized"));
  EXPECT_EQ(awaitFailure<TeamSyncError>(team.member.store->leaveTeam()).kind(), TeamSyncError::Kind::Unauthorized);
  EXPECT_TRUE(team.member.store->state());
  EXPECT_TRUE(team.member.paths.readSecret("team-device-key"));
  EXPECT_TRUE(team.member.paths.readSecret("team-key-material"));
  EXPECT_TRUE(QFileInfo::exists(team.member.paths.stateFile()));
  EXPECT_FALSE(team.member.store->membershipGate().isBusy());
  EXPECT_FALSE(awaitTask(team.member.store->leaveTeam()));
}

TEST(TeamLeave, WhenTheServiceAlreadyLetThisComputerGoTheLeaveFinishesHere) {
  TeamOfTwo team;
  awaitTask(team.admin.store->removeMember(team.memberId()));
  LogCapture log;
  EXPECT_TRUE(awaitTask(team.member.store->leaveTeam()));
  EXPECT_TRUE(log.contains("the server already let this computer go"));
  EXPECT_FALSE(team.member.store->state());

  // Even an admin's computer is wiped when the service no longer knows it.
  team.service->failNext("GET", "/devices", 404, FakeTeamService::errorBody("not_found"), 2);
  EXPECT_TRUE(awaitTask(team.admin.store->leaveTeam()));
  EXPECT_FALSE(team.admin.store->state());
}

TEST(KeyResolution, ATableStillSealedUnderTheReplacedKeyIsOpenedWithIt) {
  TeamOfTwo team;
  const TeamKey first = *team.admin.store->teamKey();
  const QByteArray second = freshDataKey();
  awaitTask(team.admin.store->persistTeamKeysWhenAnswered(second, 2, TeamStore::PreviousTeamKey::given(first.rawRepresentation, 1)));
  LogCapture log;
  const TeamStore::ResolvedKey resolved = awaitTask(team.admin.store->finishReplacedKeyRekey(TeamKey{second}, 2));
  EXPECT_EQ(resolved.key, first);
  EXPECT_EQ(resolved.epoch, 1);
  EXPECT_TRUE(log.contains("still sealed under the key this device replaced"));
}

TEST(KeyResolution, AServerRowIsAdoptedOnlyWhenItsEpochsAgree) {
  TeamOfTwo team;
  const TeamKey first = *team.admin.store->teamKey();
  const QByteArray stranger = freshDataKey();
  const QByteArray devicePublic = team.admin.store->deviceKeyPair()->publicKeyData();
  team.service->setWrappedKeyRow(team.admin.teamId(), team.admin.deviceId(), 3,
                                 wrapTeamKeyForDevice(first.rawRepresentation, devicePublic, 2).toText());
  const auto refused = awaitFailure<TeamCryptoError>(team.admin.store->finishReplacedKeyRekey(TeamKey{stranger}, 1));
  EXPECT_EQ(refused.kind(), TeamCryptoError::Kind::DecryptionFailed);

  team.service->setWrappedKeyRow(team.admin.teamId(), team.admin.deviceId(), 3,
                                 wrapTeamKeyForDevice(first.rawRepresentation, devicePublic, 3).toText());
  team.admin.store->setTeamKey(TeamKey{stranger});
  const TeamStore::ResolvedKey adopted = awaitTask(team.admin.store->finishReplacedKeyRekey(TeamKey{stranger}, 1));
  EXPECT_EQ(adopted.key, first);
  EXPECT_EQ(adopted.epoch, 3);
  EXPECT_EQ(awaitTask(team.admin.store->storedTeamKeysWhenAnswered())->epoch, 3);
  EXPECT_EQ(*team.admin.store->teamKey(), TeamKey{stranger}) << "a newer row does not replace the held key";
}

// The sync pass's key steps on the interface's thread, over a keyring that
// may keep its callers waiting: every keyring call goes to the keyring's
// strand, and the keys end where they did when the calls were made here.
TEST(TeamKeysOffTheInterface, ARekeyAfterARemovedDeviceAndTheTeammatesFollowUp) {
  ScopedInMemorySecretStore keyring;
  keyring->answerAsAKeyringWould();
  TeamOfTwo team(test::SecretsIn::Keyring);
  TeamHome extra(team.service, "extra", test::SecretsIn::Keyring);
  extra.joinThrough(team.admin);
  awaitTask(team.admin.api->removeDevice(team.admin.teamId(), extra.deviceId()));
  const TeamKey oldKey = *team.admin.store->teamKey();
  // As a sync pass after a launch finds the slots: nothing loaded yet.
  const auto admin = team.admin.reopened();
  const auto member = team.member.reopened();

  const test::KeyringCallsFromHereOn calls(keyring.store);
  awaitTask(admin->rotateIfRevokedWithoutRekey());
  const TeamKey memberKey = awaitTask(member->refreshTeamKey());
  EXPECT_EQ(calls.made(), "");

  EXPECT_EQ(team.bumps(), 1);
  ASSERT_TRUE(admin->state() && admin->teamKey());
  EXPECT_EQ(admin->state()->epoch, 2);
  const TeamKey newKey = *admin->teamKey();
  EXPECT_NE(newKey, oldKey);
  EXPECT_EQ(awaitTask(admin->storedTeamKeysWhenAnswered()),
            (StoredTeamKeys{2, newKey.rawRepresentation, std::nullopt, std::nullopt}));
  EXPECT_FALSE(admin->state()->recoveryWrapStale) << "the Recovery Kit was not read";
  EXPECT_EQ(openRecoveryCopy(*team.service->team(team.admin.teamId()), team.recovery), newKey.rawRepresentation);
  EXPECT_EQ(memberKey, newKey);
  EXPECT_EQ(awaitTask(member->storedTeamKeysWhenAnswered()),
            (StoredTeamKeys{2, newKey.rawRepresentation, 1, oldKey.rawRepresentation}));
}

TEST(TeamKeysOffTheInterface, APullWhoseKeysDoNotOpenTheTableAdoptsTheServersRow) {
  ScopedInMemorySecretStore keyring;
  keyring->answerAsAKeyringWould();
  TeamOfTwo team(test::SecretsIn::Keyring);
  addNote(team.admin, "n-1", "Shared before the copy went bad");
  const TeamKey teamKey = *team.admin.store->teamKey();
  // This computer's copy of the team key is no longer the team's.
  ASSERT_TRUE(awaitTask(
      team.member.store->persistTeamKeysWhenAnswered(freshDataKey(), 1, TeamStore::PreviousTeamKey::none())));
  const auto member = team.member.reopened();

  const test::KeyringCallsFromHereOn calls(keyring.store);
  const PullResult pulled = awaitTask(member->pull(0));
  EXPECT_EQ(calls.made(), "");

  ASSERT_EQ(pulled.notes.size(), 1);
  EXPECT_EQ(pulled.notes.first().markdown, "Shared before the copy went bad");
  ASSERT_TRUE(member->teamKey());
  EXPECT_EQ(*member->teamKey(), teamKey);
  EXPECT_EQ(awaitTask(member->storedTeamKeysWhenAnswered()),
            (StoredTeamKeys{1, teamKey.rawRepresentation, std::nullopt, std::nullopt}));
}

// Inside a private session (the test below): the sync pass's rekey after a
// revocation meets the real keyring store over a Secret Service that never
// answers. No keyring call is made on the interface's thread: each would
// hold it until the keyring's deadline.
TEST(TeamKeysOffTheInterface, DISABLED_ARekeyOverTheRealKeyringThatNeverAnswers) {
  // The slots are made while an answering keyring holds their secrets.
  ScopedInMemorySecretStore answering;
  TeamOfTwo team(test::SecretsIn::Keyring);
  TeamHome extra(team.service, "extra");
  extra.joinThrough(team.admin);
  awaitTask(team.admin.api->removeDevice(team.admin.teamId(), extra.deviceId()));

  test::SilentKeyring silent;
  ASSERT_TRUE(silent.isServing());
  KeyringSecretStore keyring(1500);
  test::KeyringCallsOnThisThread onTheInterface(keyring);
  SecretStore::overrideShared(&onTheInterface);
  awaitTask(team.admin.store->rotateIfRevokedWithoutRekey());
  EXPECT_EQ(onTheInterface.made(), "") << "the interface waited on the keyring";
  EXPECT_EQ(team.admin.state().epoch, 2);
  EXPECT_TRUE(team.admin.state().recoveryWrapStale) << "the Recovery Kit could not be read";
  EXPECT_TRUE(team.service->device(team.admin.teamId(), team.admin.deviceId())->wraps.contains(2))
      << "the service keeps this computer's copy of the new key, which the keyring did not take";
  EXPECT_EQ(awaitTask(team.member.store->refreshTeamKey()), *team.admin.store->teamKey());
  secretCallers().drain();
  SecretStore::overrideShared(&answering.store);
}

TEST(TeamKeysOffTheInterface, ARekeyOverARealKeyringThatNeverAnswersNeverHoldsTheInterface) {
  test::expectPassesInPrivateSession(QStringLiteral("TeamKeysOffTheInterface.DISABLED_ARekeyOverTheRealKeyringThatNeverAnswers"));
}

TEST(KeyTableRewrap, EveryDataKeyMovesToTheNewKeyKeepingItsOwnEpochAndPrevious) {
  TeamOfTwo team;
  const TeamKey oldKey = *team.admin.store->teamKey();
  const QByteArray dataA = freshDataKey(), dataB = freshDataKey(), formerB = freshDataKey();
  KeyTable table = team.admin.keyTable();
  table.entries.insert("a", WrappedDataKey{1, 1, wrapDataKey(dataA, oldKey.rawRepresentation), std::nullopt});
  table.entries.insert("b", WrappedDataKey{1, 0, wrapDataKey(dataB, oldKey.rawRepresentation),
                                           wrapDataKey(formerB, oldKey.rawRepresentation)});
  const TeamKey newKey{freshDataKey()};
  const auto records = awaitTask(team.admin.api->devices(team.admin.teamId()));
  const auto version = team.admin.state().keyTableVersion;
  awaitTask(team.admin.store->rewrapKeyTable(oldKey, newKey, 2, records, table, version));
  const KeyTable written = awaitTask(team.admin.store->readKeyTable(newKey)).table;
  EXPECT_EQ(written.entries.value("a").epoch, 2);
  EXPECT_EQ(written.entries.value("a").keyEpoch, 1);
  EXPECT_FALSE(written.entries.value("a").previous);
  EXPECT_EQ(unwrapDataKey(written.entries.value("a").ciphertext, newKey.rawRepresentation), dataA);
  EXPECT_EQ(written.entries.value("b").keyEpoch, 0);
  EXPECT_EQ(unwrapDataKey(*written.entries.value("b").previous, newKey.rawRepresentation), formerB);
  EXPECT_EQ(written.devices, table.devices);

  KeyTable broken = written;
  broken.entries.insert("c", WrappedDataKey{2, 2, wrapDataKey(dataA, freshDataKey()), std::nullopt});
  team.service->clearRequests();
  EXPECT_EQ(awaitFailure<TeamCryptoError>(team.admin.store->rewrapKeyTable(newKey, TeamKey{freshDataKey()}, 3, records,
                                                                           broken, team.admin.state().keyTableVersion))
                .kind(),
            TeamCryptoError::Kind::DecryptionFailed);
  EXPECT_EQ(team.admin.requestsMatching("PUT", "/blobs/key-table"), 0);
}

TEST(DataKeyRotation, AfterARekeyOwnNotesAreSealedAgainUnderFreshDataKeys) {
  TeamOfTwo team;
  addNote(team.admin, "n-mine", "Quarterly plan");
  const WrappedDataKey before = team.admin.keyTable().entries.value("n-mine");
  const QByteArray oldDataKey = unwrapDataKey(before.ciphertext, team.admin.store->teamKey()->rawRepresentation);
  LogCapture log;
  awaitTask(team.admin.store->removeMember(team.memberId()));
  EXPECT_TRUE(log.contains("rotated 1 data keys after the rekey"));
  const TeamKey key = *team.admin.store->teamKey();
  const WrappedDataKey after = team.admin.keyTable().entries.value("n-mine");
  EXPECT_EQ(after.keyEpoch, 2);
  EXPECT_FALSE(after.previous);
  const QByteArray newDataKey = unwrapDataKey(after.ciphertext, key.rawRepresentation);
  EXPECT_NE(newDataKey, oldDataKey);
  const auto blob = team.service->team(team.admin.teamId())->blobs.value("n-mine");
  EXPECT_EQ(openSharedBlob(blob.ciphertext, newDataKey, noteAssociatedData(team.admin.teamId(), "n-mine", blob.version, false)),
            "Quarterly plan");
  EXPECT_THROW(openSharedBlob(blob.ciphertext, oldDataKey,
                              noteAssociatedData(team.admin.teamId(), "n-mine", blob.version, false)),
               TeamCryptoError);
  EXPECT_EQ(blob.sharedWith, QStringList{"@team"});
  EXPECT_EQ(awaitTask(team.admin.store->rotateDataKeys()), 0) << "nothing left to rotate";
}
