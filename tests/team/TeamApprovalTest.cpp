#include "TeamHomes.h"

#include "platform/core/Log.h"
#include "team/EnrollProof.h"
#include "team/FingerprintWords.h"
#include "team/TeamBase64.h"

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitFailure;
using test::awaitTask;

namespace {

TeamStore::FingerprintCheck always(bool answer) {
  return [answer](QStringList) -> QCoro::Task<bool> { co_return answer; };
}

// An admin's team with one teammate who joined through a link and waits.
struct TeamWithJoiner {
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamHome admin{service, "admin"};
  TeamHome joiner{service, "joiner"};
  InviteToken invite;
  TeamWithJoiner() {
    admin.createTeam("Design Crew");
    invite = joiner.joinThrough(admin);
  }
  QString joinerKey() const { return toBase64Text(joiner.store->deviceKeyPair()->publicKeyData()); }
};

}  // namespace

TEST(TeamMembership, CreateInviteJoinApproveAndBothHoldTheSameTeamKey) {
  TeamWithJoiner team;
  const QList<TeamDevice> before = awaitTask(team.admin.store->devices());
  ASSERT_EQ(before.size(), 2);
  EXPECT_TRUE(before[0].isSelf);
  EXPECT_TRUE(before[0].isAdmin);
  EXPECT_FALSE(before[0].linkVerified);
  EXPECT_TRUE(before[1].pending);
  EXPECT_TRUE(before[1].linkVerified);
  EXPECT_FALSE(before[1].isSelf);
  EXPECT_EQ(before[1].fingerprint, fingerprintWords(team.joiner.store->deviceKeyPair()->publicKeyData()));
  EXPECT_EQ(before[1].memberName, QStringLiteral("Grace"));

  LogCapture log;
  awaitTask(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId()));
  EXPECT_TRUE(log.contains("approved by its invite link"));
  const TeamKey joinerKey = awaitTask(team.joiner.store->refreshTeamKey());
  EXPECT_EQ(joinerKey, *team.admin.store->teamKey());
  EXPECT_FALSE(team.joiner.state().pending);
  EXPECT_EQ(team.joiner.state().teamNamePlaintext, QStringLiteral("Design Crew"));
  EXPECT_EQ(team.admin.keyTable().devices.value(team.joiner.deviceId()), team.joinerKey());
  EXPECT_TRUE(team.admin.heldInvites().isEmpty());
  const SpentInvites spent = team.admin.spentInvites();
  EXPECT_TRUE(spent.tokens.contains(team.invite.token));
  EXPECT_TRUE(spent.reserved.isEmpty());
  const QList<TeamDevice> after = awaitTask(team.admin.store->devices());
  EXPECT_FALSE(after[1].pending);
  EXPECT_FALSE(after[1].linkVerified);
}

TEST(TeamMembership, ASpentInviteLetsNoSecondDeviceInEvenWhileItIsStillHeld) {
  TeamWithJoiner team;
  const HeldInvite held = team.admin.heldInvites().value(0);
  awaitTask(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId()));
  ASSERT_TRUE(TeamStore::storeHeldInvites(team.admin.paths, {held}));
  // A second device that learned the same link enrols through a new token
  // the service hands out, with a proof made from the spent secret.
  const InviteResponse carrier = awaitTask(team.admin.api->createInvite(team.admin.teamId(), InvitePurpose::Teammate, {}));
  TeamHome copycat(team.service, "copycat");
  awaitTask(copycat.store->join(carrier.inviteToken, "Copy", std::nullopt, held.secret, std::nullopt));
  const QList<TeamDevice> rows = awaitTask(team.admin.store->devices());
  EXPECT_FALSE(rows.last().linkVerified);
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.admin.store->approveDevicesByInviteLink(copycat.deviceId())).kind(),
            TeamStoreError::Kind::UnverifiedDevice);
  EXPECT_FALSE(team.admin.keyTable().devices.contains(copycat.deviceId()));
  EXPECT_TRUE(team.service->device(team.admin.teamId(), copycat.deviceId())->wraps.isEmpty());
}

TEST(TeamMembership, ApprovingAnApprovedOrUnknownDeviceIsRefusedAndTheGateIsFreeAfterwards) {
  TeamWithJoiner team;
  awaitTask(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId()));
  for (const QString& id : {team.joiner.deviceId(), QStringLiteral("d-nobody")})
    EXPECT_EQ(awaitFailure<TeamStoreError>(team.admin.store->approveDevicesByInviteLink(id)).kind(),
              TeamStoreError::Kind::UnverifiedDevice);
  team.service->failNext("GET", "/devices", 502, "<html>bad gateway</html>");
  EXPECT_EQ(awaitFailure<TeamSyncError>(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId())).kind(),
            TeamSyncError::Kind::Server);
  EXPECT_FALSE(team.admin.store->membershipGate().isBusy());
}

TEST(TeamMembership, AWrapLostAfterThePinIsRepeatedForTheSameDeviceAndKeyOnly) {
  TeamWithJoiner team;
  team.service->failNext("POST", "/wrap", 503, FakeTeamService::errorBody("unavailable"));
  EXPECT_EQ(awaitFailure<TeamSyncError>(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId())).kind(),
            TeamSyncError::Kind::Server);
  EXPECT_EQ(team.admin.keyTable().devices.value(team.joiner.deviceId()), team.joinerKey()) << "the pin stays";
  const SpentInvites spent = team.admin.spentInvites();
  EXPECT_EQ(spent.reserved.value(team.invite.token), (DeviceIdentity{team.joiner.deviceId(), team.joinerKey()}));
  EXPECT_EQ(team.admin.heldInvites().size(), 1);

  awaitTask(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId()));
  EXPECT_EQ(awaitTask(team.joiner.store->refreshTeamKey()), *team.admin.store->teamKey());
  EXPECT_TRUE(team.admin.spentInvites().reserved.isEmpty());
}

TEST(TeamMembership, AReservationDoesNotCoverTheSameDeviceWithAnotherKey) {
  TeamWithJoiner team;
  team.service->failNext("POST", "/wrap", 503, FakeTeamService::errorBody("unavailable"));
  awaitFailure<TeamSyncError>(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId()));
  // The service now lists the reserved device under a key of its choosing.
  const DeviceKeyPair hostile = DeviceKeyPair::generate();
  team.service->setDevicePublicKey(team.admin.teamId(), team.joiner.deviceId(), toBase64Text(hostile.publicKeyData()));
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId())).kind(),
            TeamStoreError::Kind::UnverifiedDevice);
  EXPECT_TRUE(team.service->device(team.admin.teamId(), team.joiner.deviceId())->wraps.isEmpty());
}

TEST(DeviceApproval, AKeyThatChangedSinceTheCheckIsRefusedBeforeAnythingIsPinnedOrWrapped) {
  TeamWithJoiner team;
  const DeviceKeyPair hostile = DeviceKeyPair::generate();
  team.service->setDevicePublicKey(team.admin.teamId(), team.joiner.deviceId(), toBase64Text(hostile.publicKeyData()));
  LogCapture log;
  QStringList shownWords;
  const auto error = awaitFailure<TeamStoreError>(team.admin.store->approveDevice(
      team.joiner.deviceId(), team.joinerKey(), std::nullopt, always(true)));
  EXPECT_EQ(error.kind(), TeamStoreError::Kind::FingerprintRejected);
  EXPECT_TRUE(log.contains("changed its key between check and wrap — refused"));

  // Without a key to compare, the person compares words, and they differ.
  log.clear();
  const QStringList expected = fingerprintWords(team.joiner.store->deviceKeyPair()->publicKeyData());
  TeamStore::FingerprintCheck compare = [expected, &shownWords](QStringList words) -> QCoro::Task<bool> {
    shownWords = words;
    co_return fingerprintMatches(words, expected);
  };
  EXPECT_EQ(awaitFailure<TeamStoreError>(
                team.admin.store->approveDevice(team.joiner.deviceId(), std::nullopt, std::nullopt, compare))
                .kind(),
            TeamStoreError::Kind::FingerprintRejected);
  EXPECT_EQ(shownWords, fingerprintWords(hostile.publicKeyData()));
  EXPECT_FALSE(log.contains("changed its key"));
  EXPECT_FALSE(team.admin.keyTable().devices.contains(team.joiner.deviceId()));
  EXPECT_TRUE(team.service->device(team.admin.teamId(), team.joiner.deviceId())->wraps.isEmpty());
}

TEST(DeviceApproval, AnUnlistedDeviceIsNotFoundAndASecondLookThatFailsTakesThePinBack) {
  TeamWithJoiner team;
  const auto missing = awaitFailure<TeamStoreError>(
      team.admin.store->approveDevice("d-gone", std::nullopt, std::nullopt, always(true)));
  EXPECT_EQ(missing.kind(), TeamStoreError::Kind::DeviceNotFound);
  EXPECT_EQ(missing.text(), "d-gone");

  awaitTask(team.admin.store->pinDevice(team.joiner.deviceId(), "b2xkZXItcGlu", *team.admin.store->teamKey(), 1));
  TeamStore::SecondLook no = []() -> QCoro::Task<bool> { co_return false; };
  EXPECT_EQ(awaitFailure<TeamStoreError>(
                team.admin.store->approveDevice(team.joiner.deviceId(), team.joinerKey(), no, always(true)))
                .kind(),
            TeamStoreError::Kind::UnverifiedDevice);
  EXPECT_FALSE(team.admin.keyTable().devices.contains(team.joiner.deviceId())) << "the older pin went too";
  EXPECT_TRUE(team.service->device(team.admin.teamId(), team.joiner.deviceId())->wraps.isEmpty());
}

TEST(DeviceApproval, ThePostedWrapCarriesTheEpochReadAfterTheRefresh) {
  TeamWithJoiner team;
  const KeyTable roster = team.admin.keyTable();
  const QByteArray second = freshDataKey();
  team.service->setEpoch(team.admin.teamId(), 2);
  team.service->setWrappedKeyRow(team.admin.teamId(), team.admin.deviceId(), 2,
                                 wrapTeamKeyForDevice(second, team.admin.store->deviceKeyPair()->publicKeyData(), 2)
                                     .toText());
  // The roster moves to the new key, as the rekey that moved the epoch left it.
  const auto version = team.admin.state().keyTableVersion;
  awaitTask(team.admin.store->writeKeyTable(roster, TeamKey{second}, 2, version));
  awaitTask(team.admin.store->approveDevice(team.joiner.deviceId(), team.joinerKey(), std::nullopt, always(true)));
  const auto joiner = team.service->device(team.admin.teamId(), team.joiner.deviceId());
  ASSERT_TRUE(joiner->wraps.contains(2));
  EXPECT_EQ(WrappedTeamKey::fromText(joiner->wraps.value(2))->epoch, 2);
  EXPECT_EQ(awaitTask(team.joiner.store->refreshTeamKey()).rawRepresentation, second);
}

TEST(OwnComputers, LetsInOnlyThisMembersPendingComputersThatJoinedWithADeviceInvite) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service, "admin");
  admin.createTeam();
  service->clearRequests();
  EXPECT_TRUE(awaitTask(admin.store->letInOwnMacs()).isEmpty());
  EXPECT_TRUE(service->requests().isEmpty()) << "no device invite held: no list fetched";

  TeamHome ownByDevice(service, "own-device");
  ownByDevice.joinThrough(admin, InvitePurpose::Device);
  TeamHome ownByPairing(service, "own-pairing");
  ownByPairing.joinThrough(admin, InvitePurpose::Pairing);
  TeamHome teammate(service, "teammate");
  teammate.joinThrough(admin, InvitePurpose::Teammate);
  const QStringList admitted = awaitTask(admin.store->letInOwnMacs());
  EXPECT_EQ(admitted, QStringList{ownByDevice.deviceId()});
  EXPECT_NO_THROW(awaitTask(ownByDevice.store->refreshTeamKey()));
  EXPECT_TRUE(service->device(admin.teamId(), ownByPairing.deviceId())->pending);
  EXPECT_TRUE(service->device(admin.teamId(), teammate.deviceId())->pending);
  EXPECT_TRUE(awaitTask(ownByPairing.store->letInOwnMacs()).isEmpty()) << "a pending computer lets nobody in";
}

TEST(PendingWraps, OnlyDevicesPinnedWithTheKeyTheServiceListsGetTheTeamKey) {
  TeamWithJoiner team;
  // An approval pinned the joiner, then its wrap was lost on the way.
  team.service->failNext("POST", "/wrap", 503, FakeTeamService::errorBody("unavailable"));
  awaitFailure<TeamSyncError>(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId()));
  // The service invents a device of its own, never approved by anyone.
  TeamHome planted(team.service, "planted");
  const InviteResponse carrier = awaitTask(team.admin.api->createInvite(team.admin.teamId(), InvitePurpose::Teammate, {}));
  awaitTask(planted.store->join(carrier.inviteToken, "Planted", std::nullopt, std::nullopt, std::nullopt));

  LogCapture log;
  const QList<TeamDevice> rows = awaitTask(team.admin.store->wrapTeamKeyForPendingDevices());
  EXPECT_EQ(rows.size(), 3);
  EXPECT_FALSE(rows[1].pending);
  EXPECT_TRUE(rows[2].pending);
  EXPECT_EQ(awaitTask(team.joiner.store->refreshTeamKey()), *team.admin.store->teamKey());
  EXPECT_TRUE(team.service->device(team.admin.teamId(), planted.deviceId())->wraps.isEmpty());
  EXPECT_TRUE(log.contains("is not pinned in the sealed roster"));
  EXPECT_FALSE(team.admin.store->membershipGate().isBusy());
}

TEST(PendingWraps, ASwappedKeyOrAReplayedRosterGetsNothing) {
  TeamWithJoiner team;
  team.service->failNext("POST", "/wrap", 503, FakeTeamService::errorBody("unavailable"));
  awaitFailure<TeamSyncError>(team.admin.store->approveDevicesByInviteLink(team.joiner.deviceId()));
  const auto pinnedTable = team.service->team(team.admin.teamId())->blobs.value("key-table");

  const DeviceKeyPair hostile = DeviceKeyPair::generate();
  team.service->setDevicePublicKey(team.admin.teamId(), team.joiner.deviceId(), toBase64Text(hostile.publicKeyData()));
  LogCapture log;
  awaitTask(team.admin.store->wrapTeamKeyForPendingDevices());
  EXPECT_TRUE(log.contains("presents a different public key than the roster pinned — not wrapping"));
  EXPECT_TRUE(team.service->device(team.admin.teamId(), team.joiner.deviceId())->wraps.isEmpty());

  // The admin takes the pin back; the service then replays the table that
  // still held it, and lists the device under its pinned key again.
  awaitTask(team.admin.store->updateKeyTable(*team.admin.store->teamKey(),
                                             [&team](KeyTable& table) { table.devices.remove(team.joiner.deviceId()); }));
  team.service->setBlob(team.admin.teamId(), "key-table", pinnedTable);
  team.service->setDevicePublicKey(team.admin.teamId(), team.joiner.deviceId(), team.joinerKey());
  EXPECT_EQ(awaitFailure<TeamStoreError>(team.admin.store->wrapTeamKeyForPendingDevices()).kind(),
            TeamStoreError::Kind::StaleServerData);
  EXPECT_TRUE(team.service->device(team.admin.teamId(), team.joiner.deviceId())->wraps.isEmpty());
}
