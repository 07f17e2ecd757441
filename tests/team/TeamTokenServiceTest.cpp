#include "team/TeamStore.h"
#include "team/TeamSyncCoordinator.h"

#include "support/AwaitTask.h"
#include "support/FakeTeamService.h"
#include "support/TestSupport.h"
#include "team/TeamSyncError.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace brevio;
using test::FakeTeamService;

namespace {

const QUrl kFirst(QStringLiteral("https://team.example"));
const QUrl kSecond(QStringLiteral("https://other.example"));

// Two services behind one client: each request goes to the one its host names.
class TwoServices final : public TeamTransport {
 public:
  std::shared_ptr<FakeTeamService> first = std::make_shared<FakeTeamService>();
  std::shared_ptr<FakeTeamService> second = std::make_shared<FakeTeamService>();
  QCoro::Task<TeamHttpAnswer> exchange(TeamHttpRequest request) override {
    const auto service = request.url.host() == kSecond.host() ? second : first;
    co_return co_await service->exchange(std::move(request));
  }
};

struct Slot {
  std::shared_ptr<TwoServices> services = std::make_shared<TwoServices>();
  TeamPaths paths{test::makeTempFolder("token-service"), true, QString()};
  std::shared_ptr<TeamSyncAPI> api = std::make_shared<TeamSyncAPI>(kFirst, services);
  std::shared_ptr<TeamStore> store = std::make_shared<TeamStore>(api, paths);

  void createTeam() {
    const DeviceKeyPair device = test::awaitTask(store->ensureDeviceKeyPairWhenAnswered());
    const auto prepared = TeamStore::makeCreateTeamRequest(device, "Design Crew", "Laptop", QString("Ada"));
    test::awaitTask(store->createTeam(prepared.request, "Design Crew",
                                      QString::fromLatin1(prepared.teamKey.rawRepresentation.toBase64()),
                                      prepared.recoveryKey.text()));
  }
  QJsonObject stateFile() const {
    QFile file(paths.stateFile());
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
  }
};

}  // namespace

TEST(TeamTokenService, OneServiceHasOneSpelling) {
  const struct {
    const char* url;
    const char* service;
  } cases[] = {
      {"https://team.example.com", "https://team.example.com"},
      {"HTTPS://Team.Example.COM/", "https://team.example.com"},
      {"https://team.example.com:443", "https://team.example.com"},
      {"https://team.example.com:8443", "https://team.example.com:8443"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8081", "http://127.0.0.1:8081"},
  };
  for (const auto& item : cases)
    EXPECT_EQ(TeamSyncAPI::serviceAddress(QUrl(QString::fromUtf8(item.url))), QString::fromUtf8(item.service))
        << item.url;
}

TEST(TeamTokenService, AnotherServiceGetsNeitherTheTokenNorTheTeamAndGoingBackResumes) {
  Slot slot;
  slot.createTeam();
  EXPECT_EQ(slot.stateFile().value("serviceAddress").toString(), "https://team.example");
  const int firstBefore = slot.services->first->requests().size();

  slot.api->setBaseURL(kSecond);
  EXPECT_EQ(slot.store->enrolledElsewhere(), QString("https://team.example"));
  const QString teamId = slot.store->state()->teamId;
  const std::function<void()> calls[] = {
      [&] { test::awaitTask(slot.store->devices()); },
      [&] { test::awaitTask(slot.store->pull(0)); },
      [&] { test::awaitTask(slot.store->createInvite(InvitePurpose::Device)); },
      [&] { test::awaitTask(slot.api->teamInfo(teamId)); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "a call reached the other service";
    } catch (const TeamSyncError& error) {
      EXPECT_EQ(error.kind(), TeamSyncError::Kind::OtherService);
    }
  }
  EXPECT_TRUE(slot.services->second->requests().isEmpty()) << "the other service heard from this computer";
  EXPECT_EQ(slot.services->first->requests().size(), firstBefore);

  // A fresh process at the other address finds the team where it was made.
  auto reopened = std::make_shared<TeamStore>(std::make_shared<TeamSyncAPI>(kSecond, slot.services), slot.paths);
  test::awaitTask(reopened->loadWhenAnswered());
  EXPECT_EQ(reopened->enrolledElsewhere(), QString("https://team.example"));
  EXPECT_THROW(test::awaitTask(reopened->devices()), TeamSyncError);
  EXPECT_TRUE(slot.services->second->requests().isEmpty());

  slot.api->setBaseURL(QUrl("HTTPS://TEAM.example:443/"));
  EXPECT_EQ(slot.store->enrolledElsewhere(), std::nullopt);
  EXPECT_EQ(test::awaitTask(slot.store->devices()).size(), 1);
}

TEST(TeamTokenService, AStateKeptBeforeTheServiceWasRecordedBelongsToTheAddressOfItsFirstLoad) {
  Slot slot;
  slot.createTeam();
  QJsonObject old = slot.stateFile();
  old.remove("serviceAddress");
  QFile file(slot.paths.stateFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QJsonDocument(old).toJson());
  file.close();

  auto reopened = std::make_shared<TeamStore>(std::make_shared<TeamSyncAPI>(kFirst, slot.services), slot.paths);
  test::awaitTask(reopened->loadWhenAnswered());
  EXPECT_EQ(slot.stateFile().value("serviceAddress").toString(), "https://team.example");
  reopened->api().setBaseURL(kSecond);
  EXPECT_EQ(reopened->enrolledElsewhere(), QString("https://team.example"));
  EXPECT_THROW(test::awaitTask(reopened->devices()), TeamSyncError);
  EXPECT_TRUE(slot.services->second->requests().isEmpty());
}

TEST(TeamTokenService, AJoinBelongsToTheServiceThatTookTheInvite) {
  Slot admin;
  admin.createTeam();
  const InviteToken invite = test::awaitTask(admin.store->createInvite(InvitePurpose::Teammate));
  TeamPaths paths{test::makeTempFolder("token-join"), true, QString()};
  auto api = std::make_shared<TeamSyncAPI>(kFirst, admin.services);
  auto member = std::make_shared<TeamStore>(api, paths);
  test::awaitTask(member->join(invite.token, "Desktop", std::nullopt, invite.secret, QString("Grace")));
  EXPECT_EQ(member->state()->serviceAddress, QString("https://team.example"));
  api->setBaseURL(kSecond);
  EXPECT_THROW(test::awaitTask(member->refreshTeamKey()), TeamSyncError);
  EXPECT_TRUE(admin.services->second->requests().isEmpty());
}

// The pass refused at the other address says so until the address is the
// team's service again: from then on the status no longer speaks of it,
// without waiting for the next pass.
TEST(TeamTokenService, TheRefusalForAnotherServiceGoesWithTheAddressThatCausedIt) {
  Slot slot;
  slot.createTeam();
  TeamSyncCoordinator sync(slot.store, slot.paths);
  slot.api->setBaseURL(kSecond);
  test::awaitTask(sync.requestSync());
  ASSERT_TRUE(sync.status().refusedForOtherService);
  ASSERT_TRUE(sync.currentStatus().lastError.has_value());
  EXPECT_TRUE(sync.currentStatus().lastError->contains(QStringLiteral("another team service")));

  slot.api->setBaseURL(kFirst);
  EXPECT_TRUE(sync.status().lastError.has_value()) << "no pass ran since";
  EXPECT_EQ(sync.currentStatus().lastError, std::nullopt);
  EXPECT_FALSE(sync.currentStatus().refusedForOtherService);
  test::awaitTask(sync.requestSync());
  EXPECT_EQ(sync.status().lastError, std::nullopt);
  EXPECT_FALSE(sync.status().refusedForOtherService);
}
