#include "TeamHomes.h"

#include "platform/core/Clock.h"
#include "platform/core/ReferenceDate.h"
#include "team/EnrollProof.h"
#include "team/InviteNameBox.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;
using test::TeamHome;
using test::awaitFailure;
using test::awaitTask;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

HeldInvite heldInvite(const QByteArray& secret, const QString& token, const QDateTime& expires,
                      InvitePurpose purpose = InvitePurpose::Teammate) {
  return HeldInvite{token, inviteSecretText(secret), purpose, expires};
}

InviteClaim claimWith(const QByteArray& secret, const QString& pubKey = QStringLiteral("a2V5LW9mLWRldmljZQ==")) {
  return InviteClaim{QStringLiteral("d-7"), true, pubKey, makeEnrollProof(secret, pubKey)};
}

struct VirtualTime {
  VirtualClock clock{kNow};
  VirtualTime() { Clock::overrideShared(&clock); }
  ~VirtualTime() { Clock::overrideShared(nullptr); }
};

}  // namespace

TEST(HeldInviteCheck, VerifiesOnlyAPendingUnrefusedDeviceWithALiveUnspentInvite) {
  const QByteArray secret(32, '\x11');
  const QByteArray other(32, '\x22');
  const InviteClaim device = claimWith(secret);
  const HeldInvite live = heldInvite(secret, "tok-1", kNow.addSecs(60));
  struct Case {
    const char* name;
    InviteClaim device;
    QList<HeldInvite> held;
    SpentInvites spent;
    std::optional<QString> expectedToken;
  };
  InviteClaim notPending = device;
  notPending.pending = false;
  InviteClaim noProof = device;
  noProof.enrollProof.reset();
  InviteClaim upperCase = device;
  upperCase.enrollProof = device.enrollProof->toUpper();
  SpentInvites refusedById;
  refusedById.refused = {DeviceIdentity{"d-7", std::nullopt}};
  SpentInvites refusedByKey;
  refusedByKey.refused = {DeviceIdentity{"d-other", device.pubKey}};
  SpentInvites spentToken;
  spentToken.tokens = {{"tok-1", kNow}};
  SpentInvites reservedForIt = spentToken;
  reservedForIt.reserved = {{"tok-1", DeviceIdentity{"d-7", device.pubKey}}};
  SpentInvites reservedOtherKey = spentToken;
  reservedOtherKey.reserved = {{"tok-1", DeviceIdentity{"d-7", QStringLiteral("b3RoZXI=")}}};
  SpentInvites reservedNoKey = spentToken;
  reservedNoKey.reserved = {{"tok-1", DeviceIdentity{"d-7", std::nullopt}}};
  HeldInvite broken = live;
  broken.token = "tok-broken";
  broken.secret = "!not base64!";
  const std::vector<Case> cases{
      {"live invite", device, {live}, {}, QStringLiteral("tok-1")},
      {"not pending", notPending, {live}, {}, std::nullopt},
      {"refused by id", device, {live}, refusedById, std::nullopt},
      {"refused by key", device, {live}, refusedByKey, std::nullopt},
      {"no proof", noProof, {live}, {}, std::nullopt},
      {"no held invites", device, {}, {}, std::nullopt},
      {"proof of another secret", device, {heldInvite(other, "tok-2", kNow.addSecs(60))}, {}, std::nullopt},
      {"proof in capitals", upperCase, {live}, {}, std::nullopt},
      {"expires exactly now", device, {heldInvite(secret, "tok-1", kNow)}, {}, std::nullopt},
      {"spent", device, {live}, spentToken, std::nullopt},
      {"spent but reserved for it", device, {live}, reservedForIt, QStringLiteral("tok-1")},
      {"reserved for another key", device, {live}, reservedOtherKey, std::nullopt},
      {"reserved without a key", device, {live}, reservedNoKey, std::nullopt},
      {"undecodable secret skipped", device, {broken, live}, {}, QStringLiteral("tok-1")},
      {"first match decides even when expired",
       device,
       {heldInvite(secret, "tok-old", kNow.addSecs(-1)), live},
       {},
       std::nullopt},
  };
  for (const Case& testCase : cases) {
    const auto match = matchingHeldInvite(testCase.device, testCase.held, testCase.spent, kNow);
    EXPECT_EQ(match ? std::optional<QString>(match->token) : std::nullopt, testCase.expectedToken) << testCase.name;
  }
}

TEST(HeldInviteRecords, FilesReadStrictlyAndRoundTrip) {
  const HeldInvite invite = heldInvite(QByteArray(32, '\x01'), "tok", kNow, InvitePurpose::Device);
  EXPECT_EQ(decodeHeldInvites(encodeHeldInvites({invite, invite})), (QList<HeldInvite>{invite, invite}));
  QByteArray badPurpose = encodeHeldInvites({invite, invite});
  badPurpose.replace("\"device\"", "\"phone\"");
  EXPECT_EQ(decodeHeldInvites(badPurpose), std::nullopt);
  EXPECT_EQ(decodeHeldInvites(R"([{"token":"t","secret":"s","purpose":"device"}])"), std::nullopt);

  const auto onlyTokens = SpentInvites::fromJson(QJsonDocument::fromJson(R"({"tokens":{"t":12.5}})").object());
  ASSERT_TRUE(onlyTokens);
  EXPECT_TRUE(onlyTokens->refused.isEmpty());
  EXPECT_TRUE(onlyTokens->reserved.isEmpty());
  EXPECT_DOUBLE_EQ(referenceSeconds(onlyTokens->tokens.value("t")), 12.5);
  SpentInvites spent;
  spent.refused = {DeviceIdentity{"d-1", std::nullopt}, DeviceIdentity{"d-2", QStringLiteral("a2V5")}};
  const QJsonObject written = spent.toJson();
  EXPECT_FALSE(written.value("refused").toArray().at(0).toObject().contains("pubKey"));
  EXPECT_EQ(SpentInvites::fromJson(written), spent);
  EXPECT_EQ(SpentInvites::fromJson(QJsonDocument::fromJson(R"({"refused":{}})").object()), std::nullopt);
}

TEST(TeamStoreInvites, HeldExpiryIsTheEarlierOfTheServicesAndTheLocalLifetime) {
  VirtualTime time;
  auto service = std::make_shared<FakeTeamService>();
  service->setNow(kNow);
  TeamHome admin(service);
  admin.createTeam();
  service->setInviteLifetimeSeconds(3 * 86400);
  const InviteToken teammate = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  service->setInviteLifetimeSeconds(2 * 3600);
  const InviteToken device = awaitTask(admin.store->createInvite(InvitePurpose::Device));
  const QList<HeldInvite> held = admin.heldInvites();
  ASSERT_EQ(held.size(), 2);
  EXPECT_EQ(held[0].expiresAt, kNow.addSecs(86400));
  EXPECT_EQ(held[0].purpose, InvitePurpose::Teammate);
  EXPECT_EQ(held[1].expiresAt, kNow.addSecs(2 * 3600));
  EXPECT_EQ(teammate.expiresAt, kNow.addSecs(3 * 86400).toString(Qt::ISODateWithMs));
  EXPECT_EQ(held[0].secret, teammate.secret);
  EXPECT_EQ(teammate.secret.size(), 43);
  EXPECT_NE(teammate.secret, device.secret);
  EXPECT_EQ(held[1].token, device.token);
}

TEST(TeamStoreInvites, ExpiryTextWithoutFractionsParsesAndUnreadableTextGivesTheLocalLifetime) {
  VirtualTime time;
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  admin.createTeam();
  const struct {
    QByteArray expires;
    QDateTime held;
  } cases[] = {{"2026-03-02T11:00:00Z", kNow.addSecs(7200)}, {"next tuesday", kNow.addSecs(604800)}};
  for (const auto& testCase : cases) {
    service->failNext("POST", "/invites", 200,
                      R"({"inviteToken":"tok-x","expiresAt":")" + testCase.expires + R"("})");
    const InviteToken token = awaitTask(admin.store->createInvite(InvitePurpose::Pairing));
    EXPECT_EQ(token.expiresAt, QString::fromLatin1(testCase.expires));
    EXPECT_EQ(admin.heldInvites().last().expiresAt, testCase.held) << testCase.expires.toStdString();
  }
}

TEST(TeamStoreInvites, NameBoxCarriesTheTeamNameAndExpiredInvitesLeaveInTheSameSave) {
  VirtualTime time;
  auto service = std::make_shared<FakeTeamService>();
  TeamHome admin(service);
  admin.createTeam("Design Crew");
  const InviteToken first = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  const auto body = service->requests().last().json();
  const auto secret = inviteSecretBytes(first.secret);
  ASSERT_TRUE(secret);
  EXPECT_EQ(openInviteName(body.value("nameBox").toString(), *secret), QStringLiteral("Design Crew"));

  time.clock.advance(std::chrono::hours(25));
  const InviteToken second = awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  const QList<HeldInvite> held = admin.heldInvites();
  ASSERT_EQ(held.size(), 1);
  EXPECT_EQ(held[0].token, second.token);

  TeamState nameless = admin.state();
  nameless.teamNamePlaintext.reset();
  admin.store->setState(nameless);
  awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  EXPECT_FALSE(service->requests().last().json().contains("nameBox"));
}

TEST(TeamStoreInvites, MintingWithoutATeamSendsNothingAndAServiceRefusalStoresNothing) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome lone(service);
  const auto error = awaitFailure<TeamStoreError>(lone.store->createInvite(InvitePurpose::Teammate));
  EXPECT_EQ(error.kind(), TeamStoreError::Kind::NotEnrolled);
  EXPECT_TRUE(service->requests().isEmpty());

  TeamHome admin(service);
  admin.createTeam();
  service->failNext("POST", "/invites", 403, FakeTeamService::errorBody("forbidden"));
  EXPECT_EQ(awaitFailure<TeamSyncError>(admin.store->createInvite(InvitePurpose::Teammate)).kind(),
            TeamSyncError::Kind::Forbidden);
  EXPECT_TRUE(admin.heldInvites().isEmpty());
}

TEST(TeamStoreInvites, SavingRemovingAndPruningTouchTheFileOnlyWhenTheyMust) {
  VirtualTime time;
  auto service = std::make_shared<FakeTeamService>();
  TeamHome home(service);
  const QString file = home.paths.root + "/keys/team-invite-secrets";
  const auto fileText = [&file] {
    QFile handle(file);
    handle.open(QIODevice::ReadOnly);
    return handle.readAll();
  };
  awaitTask(home.store->removeHeldInvitesWhenAnswered({}));
  EXPECT_FALSE(QFile::exists(file));

  // Written by hand in another layout, so a rewrite shows.
  const HeldInvite live = heldInvite(QByteArray(32, '\x03'), "tok-live", kNow.addSecs(3600));
  const QByteArray handWritten = QJsonDocument::fromJson(encodeHeldInvites({live})).toJson(QJsonDocument::Indented);
  home.paths.writeSecret("team-invite-secrets", QString::fromUtf8(handWritten));
  EXPECT_EQ(awaitTask(home.store->pruneExpiredHeldInvitesWhenAnswered()), QList<HeldInvite>{live});
  EXPECT_EQ(fileText(), handWritten) << "nothing to prune, nothing written";
  awaitTask(home.store->removeHeldInvitesWhenAnswered({{"tok-unknown", kNow}}));
  EXPECT_EQ(fileText(), encodeHeldInvites({live})) << "a removal rewrites the list even when nothing goes";

  time.clock.advance(std::chrono::hours(2));
  EXPECT_TRUE(awaitTask(home.store->pruneExpiredHeldInvitesWhenAnswered()).isEmpty());
  EXPECT_FALSE(QFile::exists(file)) << "an emptied list deletes the file";
  EXPECT_TRUE(home.heldInvites().isEmpty());
}

TEST(TeamStoreInvites, DamagedFilesReadAsNoInvitesButADamagedSpentRecordBlocksChecks) {
  auto service = std::make_shared<FakeTeamService>();
  TeamHome home(service);
  home.paths.writeSecret("team-invite-secrets", "[{\"token\":1}]");
  EXPECT_TRUE(home.heldInvites().isEmpty());
  home.paths.writeSecret("team-invite-spent", "{not json");
  EXPECT_FALSE(TeamStore::spentInvitesIn(home.paths));
  const QByteArray secret(32, '\x05');
  home.paths.writeSecret("team-invite-secrets",
                         QString::fromUtf8(encodeHeldInvites({heldInvite(secret, "tok-5", QDateTime::currentDateTimeUtc().addSecs(3600))})));
  EXPECT_EQ(awaitFailure<TeamStoreError>(home.store->heldInviteForWhenAnswered(claimWith(secret))).kind(),
            TeamStoreError::Kind::UnverifiedDevice);
}
