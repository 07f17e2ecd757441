#include "TeamHomes.h"

#include "team/EnrollProof.h"
#include "team/FingerprintWords.h"
#include "team/TeamBase64.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitFailure;
using test::awaitTask;

TEST(TeamCreation, CreateRequestSealsTheNameAndWrapsTheKeyForThisDeviceAndTheRecoveryKit) {
  TeamHome home(std::make_shared<FakeTeamService>());
  const DeviceKeyPair pair = awaitTask(home.store->ensureDeviceKeyPairWhenAnswered());
  const auto prepared = TeamStore::makeCreateTeamRequest(pair, "Design Crew", "Laptop", QStringLiteral("  Ada  "));
  const CreateTeamRequest& request = prepared.request;
  EXPECT_EQ(openEnvelope(request.teamName, prepared.teamKey.rawRepresentation, QString(), 1), "Design Crew");
  const DeviceKeyPair device = *home.store->deviceKeyPair();
  EXPECT_EQ(request.devicePubKey, toBase64Text(device.publicKeyData()));
  EXPECT_EQ(unwrapTeamKey(*WrappedTeamKey::fromText(request.wrappedTeamKeyForDevice), device),
            prepared.teamKey.rawRepresentation);
  EXPECT_EQ(request.recoveryVerifier, recoveryVerifierText(prepared.recoveryKey.secret));
  EXPECT_EQ(request.recoveryVerifierVersion, 2);
  EXPECT_EQ(request.memberName, QStringLiteral("Ada"));
  EXPECT_EQ(home.paths.readSecret("team-device-key"), toBase64Text(device.privateKeyData()));
  EXPECT_FALSE(home.store->state()) << "nothing but the key pair is stored";
}

TEST(TeamCreation, MemberNamesAreTrimmedAndCutToSixtyFourCharactersAsPeopleCountThem) {
  EXPECT_EQ(normalizedMemberName(std::nullopt), std::nullopt);
  EXPECT_EQ(normalizedMemberName(QStringLiteral(" \n\t ")), std::nullopt);
  EXPECT_EQ(normalizedMemberName(QString(70, 'x')), QString(64, 'x'));
  // An accented letter written as two code points counts once.
  QString accented;
  for (int index = 0; index < 70; ++index) accented += QStringLiteral("e\u0301");
  EXPECT_EQ(normalizedMemberName(accented)->size(), 128);
}

TEST(TeamCreation, ACreatedTeamIsAdministeredHereWithItsRosterSeeded) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  const RecoveryKey recovery = admin.createTeam("Design Crew");
  const TeamState& state = admin.state();
  EXPECT_TRUE(state.isAdmin);
  EXPECT_FALSE(state.pending);
  EXPECT_EQ(state.epoch, 1);
  EXPECT_EQ(state.teamNamePlaintext, QStringLiteral("Design Crew"));
  EXPECT_TRUE(state.rosterBootstrapped);
  EXPECT_FALSE(state.recoveryWrapStale);
  EXPECT_EQ(admin.paths.readSecret("team-recovery-key"), recovery.text());
  const KeyTable table = admin.keyTable();
  EXPECT_EQ(table.devices, (QMap<QString, QString>{
                               {admin.deviceId(), toBase64Text(admin.store->deviceKeyPair()->publicKeyData())}}));
  EXPECT_TRUE(table.entries.isEmpty());
  // The sealed name opens under the first key once the team id is known.
  EXPECT_EQ(awaitTask(admin.store->readTeamName(*admin.store->teamKey())), "Design Crew");
  EXPECT_TRUE(awaitTask(admin.reopened()->isEnrolled()));
}

TEST(TeamCreation, RefusedBeforeAnyRequestWhenTheKeyIsNotAKeyOrATeamIsHeld) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome home(service);
  const DeviceKeyPair pair = awaitTask(home.store->ensureDeviceKeyPairWhenAnswered());
  const auto prepared = TeamStore::makeCreateTeamRequest(pair, "Crew", "Laptop", std::nullopt);
  const auto notKey = awaitFailure<TeamCryptoError>(
      home.store->createTeam(prepared.request, "Crew", "not base64!", prepared.recoveryKey.text()));
  EXPECT_EQ(notKey.kind(), TeamCryptoError::Kind::InvalidKeyLength);
  EXPECT_EQ(notKey.actual(), 0);
  EXPECT_EQ(awaitFailure<TeamCryptoError>(home.store->createTeam(prepared.request, "Crew",
                                                                 toBase64Text(prepared.teamKey.rawRepresentation),
                                                                 "T1-NOTAKEY"))
                .kind(),
            TeamCryptoError::Kind::MalformedRecoveryKey);
  EXPECT_TRUE(service->requests().isEmpty());
  home.createTeam();
  service->clearRequests();
  EXPECT_EQ(awaitFailure<TeamStoreError>(home.store->createTeam(prepared.request, "Crew",
                                                                toBase64Text(prepared.teamKey.rawRepresentation),
                                                                prepared.recoveryKey.text()))
                .kind(),
            TeamStoreError::Kind::AlreadyEnrolled);
  EXPECT_TRUE(service->requests().isEmpty());
}

TEST(TeamCreation, ALostRosterSeedOrRecoveryKeyDoesNotUndoTheTeam) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  service->failNext("PUT", "/blobs/key-table", 500, FakeTeamService::errorBody("internal"));
  const RecoveryKey recovery = admin.createTeam();
  EXPECT_FALSE(admin.state().rosterBootstrapped);
  EXPECT_FALSE(recovery.secret.isEmpty());

  TeamHome noKeyring(service);
  const DeviceKeyPair pair = awaitTask(noKeyring.store->ensureDeviceKeyPairWhenAnswered());
  const auto prepared = TeamStore::makeCreateTeamRequest(pair, "Crew", "Laptop", std::nullopt);
  const EnrollmentResponse enrolled = awaitTask(noKeyring.api->createTeam(prepared.request));
  // A folder where the recovery key's file belongs makes its write fail.
  QDir().mkpath(noKeyring.paths.root + "/keys/team-recovery-key/blocked");
  awaitTask(noKeyring.store->finishEnrollment(enrolled, "Crew", prepared.teamKey, prepared.recoveryKey));
  EXPECT_TRUE(noKeyring.state().recoveryWrapStale);
  EXPECT_TRUE(noKeyring.state().isAdmin);
}

TEST(TeamJoining, JoinSendsAProofMadeFromThePaddedSecretAndWaitsForApproval) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  admin.createTeam();
  TeamHome joiner(service, "joiner");
  const InviteToken invite = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  ASSERT_NE(invite.secret.size() % 4, 0);
  const QStringList words =
      awaitTask(joiner.store->join(invite.token, "Desktop", std::nullopt, invite.secret, QStringLiteral("Grace")));
  const QString pubKey = toBase64Text(joiner.store->deviceKeyPair()->publicKeyData());
  EXPECT_EQ(words, fingerprintWords(joiner.store->deviceKeyPair()->publicKeyData()));
  const auto listed = service->device(admin.teamId(), joiner.deviceId());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->enrollProof, makeEnrollProof(*inviteSecretBytes(invite.secret), pubKey));
  EXPECT_EQ(listed->memberName, QStringLiteral("Grace"));
  EXPECT_TRUE(joiner.state().pending);
  EXPECT_FALSE(joiner.state().isAdmin);
  EXPECT_FALSE(joiner.store->teamKey());
  EXPECT_FALSE(joiner.state().teamNamePlaintext);
  EXPECT_EQ(awaitFailure<TeamStoreError>(joiner.store->refreshTeamKey()).kind(), TeamStoreError::Kind::NoTeamKeyYet);
  EXPECT_EQ(awaitFailure<TeamStoreError>(joiner.store->join(invite.token, "Desktop", std::nullopt, std::nullopt,
                                                            std::nullopt))
                .kind(),
            TeamStoreError::Kind::AlreadyEnrolled);
}

TEST(TeamJoining, AGivenProofWinsAnUndecodableSecretSendsNoneAndTokensArePercentEncoded) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  admin.createTeam();
  const InviteToken first = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  TeamHome given(service, "given");
  awaitTask(given.store->join(first.token, "A", QStringLiteral("cafe"), first.secret, std::nullopt));
  EXPECT_EQ(service->device(admin.teamId(), given.deviceId())->enrollProof, QStringLiteral("cafe"));

  const InviteToken second = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  TeamHome broken(service, "broken");
  awaitTask(broken.store->join(second.token, "B", std::nullopt, QStringLiteral("a"), std::nullopt));
  EXPECT_FALSE(service->device(admin.teamId(), broken.deviceId())->enrollProof);

  TeamHome spaced(service, "spaced");
  EXPECT_EQ(awaitFailure<TeamSyncError>(spaced.store->join("to ken-_9", "C", std::nullopt, std::nullopt, std::nullopt))
                .kind(),
            TeamSyncError::Kind::NotFound);
  EXPECT_EQ(service->requests().last().path, QByteArray("/v1/invites/to%20ken-_9/accept"));
  EXPECT_FALSE(spaced.store->state()) << "a refused join stores nothing";
}

TEST(TeamJoining, HistoryUnlockIsSeenOnceAndNeverAskedForByAdminsOrPendingDevices) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  admin.createTeam();
  TeamHome member(service, "member");
  member.joinThrough(admin);
  service->clearRequests();
  EXPECT_FALSE(awaitTask(admin.store->checkHistoryUnlock()));
  EXPECT_FALSE(awaitTask(member.store->checkHistoryUnlock()));
  EXPECT_TRUE(service->requests().isEmpty());

  awaitTask(admin.store->approveDevicesByInviteLink(member.deviceId()));
  awaitTask(member.store->refreshTeamKey());
  TeamState advanced = member.state();
  advanced.cursor = 40;
  member.store->setState(advanced);
  EXPECT_FALSE(awaitTask(member.store->checkHistoryUnlock()));
  awaitTask(admin.api->unlockHistory(admin.teamId(), service->device(admin.teamId(), member.deviceId())->memberId));
  EXPECT_TRUE(awaitTask(member.store->checkHistoryUnlock()));
  EXPECT_EQ(member.state().cursor, 0);
  EXPECT_EQ(member.state().historyAccess, true);
  EXPECT_EQ(awaitTask(member.reopened()->isEnrolled()), true);
  service->clearRequests();
  EXPECT_FALSE(awaitTask(member.store->checkHistoryUnlock()));
  EXPECT_TRUE(service->requests().isEmpty());
}

TEST(InvitePreview, ShowsTheNameOnlyWithTheRightSecretAndTellsDeviceInvitesApart) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  admin.createTeam("Design Crew");
  const InviteToken teammate = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  const InviteToken device = awaitTask(admin.store->createInvite(InvitePurpose::Device));
  TeamHome stranger(service, "stranger");
  using Preview = TeamStore::InvitePreview;
  EXPECT_EQ(awaitTask(stranger.store->previewInvite(teammate.token, teammate.secret)), (Preview{"Design Crew", false}));
  EXPECT_EQ(awaitTask(stranger.store->previewInvite(teammate.token, std::nullopt)), (Preview{std::nullopt, false}));
  EXPECT_EQ(awaitTask(stranger.store->previewInvite(teammate.token, device.secret)), (Preview{std::nullopt, false}));
  EXPECT_EQ(awaitTask(stranger.store->previewInvite(device.token, device.secret)), (Preview{"Design Crew", true}));
  service->failNext("GET", "/invites/", 200, R"({"expiresAt":"2030-01-01T00:00:00Z"})");
  EXPECT_EQ(awaitTask(stranger.store->previewInvite(device.token, device.secret)), (Preview{std::nullopt, false}));
  EXPECT_EQ(awaitFailure<TeamSyncError>(stranger.store->previewInvite("unknown", std::nullopt)).kind(),
            TeamSyncError::Kind::NotFound);
  EXPECT_FALSE(stranger.store->state());
}

TEST(InvitePreview, ReadingTheNameWithAReplacedKeyFailsInsteadOfGuessing) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  admin.createTeam("Design Crew");
  const TeamKey first = *admin.store->teamKey();
  const QByteArray second = freshDataKey();
  service->setEpoch(admin.teamId(), 2);
  awaitTask(admin.api->renameTeam(admin.teamId(), sealEnvelope("Design Crew", second, 2, admin.teamId())));
  EXPECT_EQ(awaitTask(admin.store->readTeamName(TeamKey{second})), "Design Crew");
  EXPECT_EQ(awaitFailure<TeamCryptoError>(admin.store->readTeamName(first)).kind(),
            TeamCryptoError::Kind::DecryptionFailed);
  TeamHome lone(service, "lone");
  EXPECT_EQ(awaitFailure<TeamStoreError>(lone.store->readTeamName(first)).kind(), TeamStoreError::Kind::NotEnrolled);
}
