#include "team/TeamSyncAPI.h"

#include "platform/core/UserDefaults.h"
#include "support/FakeTeamService.h"
#include "support/AwaitTask.h"
#include "support/TestSupport.h"
#include "team/TeamSyncError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace brevio;
using test::FakeTeamService;

namespace {

CreateTeamRequest creation() {
  CreateTeamRequest request;
  request.teamName = "sealed-name";
  request.devicePubKey = "cHVi";
  request.wrappedTeamKeyForDevice = "d3JhcA==";
  request.wrappedTeamKeyForRecovery = "cmVjb3Zlcnk=";
  request.recoveryVerifier = "dmVyaWZpZXI=";
  request.deviceName = "Laptop";
  return request;
}

struct Client {
  std::shared_ptr<FakeTeamService> service = std::make_shared<FakeTeamService>();
  TeamSyncAPI api{QUrl("https://team.example/api"), service};

  QString enrol() {
    const EnrollmentResponse enrolled = test::awaitTask(api.createTeam(creation()));
    api.setAuthToken(enrolled.authToken);
    return *enrolled.teamId;
  }
};

}  // namespace

TEST(TeamServiceRecords, OptionalMembersAreLeftOutAndNullReadsAsAbsent) {
  EXPECT_EQ(QJsonDocument(CreateInviteBody{InvitePurpose::Device, std::nullopt}.toJson()).toJson(QJsonDocument::Compact),
            R"({"purpose":"device"})");
  const QJsonObject put = PutBlobRequest{"c", "1-d", std::nullopt, false, {}}.toJson();
  EXPECT_FALSE(put.contains("baseVersion"));
  EXPECT_EQ(put.value("sharedWith"), QJsonArray());
  RecoveryWrapBody rekey{"w", 3, std::nullopt, std::nullopt, QString("old")};
  EXPECT_EQ(rekey.toJson().keys(), (QStringList{"epoch", "expectedRecoveryVerifier", "wrappedTeamKey"}));

  const auto preview = InvitePreviewResponse::fromJson(
      QJsonDocument::fromJson(R"({"nameBox":null,"expiresAt":"2030-01-01T00:00:00Z","extra":1})").object());
  ASSERT_TRUE(preview);
  EXPECT_FALSE(preview->nameBox);
  EXPECT_FALSE(InvitePreviewResponse::fromJson(QJsonDocument::fromJson(R"({"expiresAt":null})").object()));
  EXPECT_FALSE(BlobListResponse::fromJson(QJsonDocument::fromJson(R"({"blobs":[]})").object()));
  const auto enrolment =
      EnrollmentResponse::fromJson(QJsonDocument::fromJson(R"({"deviceId":"d","authToken":"t","epoch":1})").object());
  ASSERT_TRUE(enrolment);
  EXPECT_FALSE(enrolment->teamId);
  EXPECT_FALSE(invitePurposeFromText("friend"));
}

TEST(TeamServiceRecords, IntegersBeyondTwoToTheFiftyThirdAreRefused) {
  EXPECT_TRUE(EpochResponse::fromJson(QJsonDocument::fromJson(R"({"epoch":9007199254740992})").object()));
  EXPECT_FALSE(EpochResponse::fromJson(QJsonDocument::fromJson(R"({"epoch":9007199254740993})").object()));
  EXPECT_FALSE(EpochResponse::fromJson(QJsonDocument::fromJson(R"({"epoch":9223372036854775807})").object()));
  EXPECT_FALSE(EpochResponse::fromJson(QJsonDocument::fromJson(R"({"epoch":1.5})").object()));
}

TEST(TeamSyncAPI, AnswersOfTheFakeServiceDecodeIntoRecords) {
  Client client;
  const QString team = client.enrol();
  const TeamInfoResponse info = test::awaitTask(client.api.teamInfo(team));
  EXPECT_EQ(info.teamName, "sealed-name");
  EXPECT_EQ(info.epoch, 1);
  const QList<DeviceRecord> devices = test::awaitTask(client.api.devices(team));
  ASSERT_EQ(devices.size(), 1);
  EXPECT_EQ(devices[0].deviceName, "Laptop");
  EXPECT_EQ(test::awaitTask(client.api.wrappedKey(team)).wrappedTeamKey, "d3JhcA==");
  EXPECT_EQ(test::awaitTask(client.api.bumpEpoch(team, 1)), 2);
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.bumpEpoch(team, 1)).kind(), TeamSyncError::Kind::Conflict);
}

TEST(TeamSyncAPI, RequestsCarryExactlyTheirHeadersAndBodies) {
  Client client;
  const QString team = client.enrol();
  client.service->clearRequests();
  test::awaitTask(client.api.unlockHistory(team, test::awaitTask(client.api.devices(team))[0].memberOf));
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.removeDevice(team, "d-none")).kind(), TeamSyncError::Kind::NotFound);
  const auto requests = client.service->requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_FALSE(requests[0].body);
  EXPECT_FALSE(requests[0].headers.contains("content-type"));
  EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer " + client.api.authToken()->toUtf8());
  EXPECT_EQ(requests[1].body, QByteArray("{}"));
  EXPECT_EQ(requests[1].headers.value("content-type"), "application/json");
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_FALSE(requests[2].body);
}

TEST(TeamSyncAPI, WithoutATokenAuthenticatedCallsFailLocallyAndOthersSendNone) {
  Client client;
  const TeamSyncError error = test::awaitFailure<TeamSyncError>(client.api.teamInfo("t-1"));
  EXPECT_EQ(error, TeamSyncError(TeamSyncError::Kind::Unauthorized, "no auth token held"));
  EXPECT_TRUE(client.service->requests().isEmpty());
  client.api.setAuthToken(QString("held"));
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.invitePreview("inv-missing")).kind(), TeamSyncError::Kind::NotFound);
  EXPECT_FALSE(client.service->requests().last().headers.contains("authorization"));
}

TEST(TeamSyncAPI, PathParametersAreEncodedAndUnencodableOnesNeverSent) {
  Client client;
  const QString team = client.enrol();
  client.service->clearRequests();
  test::awaitFailure<TeamSyncError>(client.api.blob(team, "a b/c?d"));
  ASSERT_EQ(client.service->requests().size(), 1);
  EXPECT_TRUE(client.service->requests()[0].path.endsWith("/blobs/a%20b%2Fc%3Fd")) << client.service->requests()[0].path.toStdString();
  for (const QString& bad : {QString(), QString("."), QString(".."), QString(QChar(0xd800))})
    EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.blob(team, bad)).kind(), TeamSyncError::Kind::Transport);
  EXPECT_EQ(client.service->requests().size(), 1);
  test::awaitTask(client.api.blobs(team, -4));
  EXPECT_TRUE(client.service->requests().last().path.endsWith("/blobs?since=-4"));
  EXPECT_TRUE(client.service->requests().last().path.startsWith("/v1/teams/"));
}

TEST(TeamSyncAPI, ErrorAnswersMapByTheirCodeAlone) {
  Client client;
  const QString team = client.enrol();
  const QByteArray html = "<html>" + QByteArray(5000, 'x');
  const struct {
    int status;
    QByteArray body;
    TeamSyncError expected;
  } cases[] = {
      {409, FakeTeamService::errorBody("conflict", "moved"), TeamSyncError(TeamSyncError::Kind::Conflict, "moved")},
      {409, R"({"error":"conflict","message":null})", TeamSyncError(TeamSyncError::Kind::Conflict, "")},
      {500, FakeTeamService::errorBody("conflict"), TeamSyncError(TeamSyncError::Kind::Conflict, "")},
      {409, FakeTeamService::errorBody("teapot", "m"), TeamSyncError::server(409, "teapot", "m")},
      {502, html, TeamSyncError::server(502, "unknown", QString::fromLatin1(html.left(200)))},
      {400, R"({"error":"bad_request","message":5})", TeamSyncError::server(400, "unknown", R"({"error":"bad_request","message":5})")},
      {403, FakeTeamService::errorBody("rekey_pending"), TeamSyncError(TeamSyncError::Kind::RekeyPending, "")},
      {200, "", TeamSyncError::malformedResponse("could not decode TeamInfoResponse")},
      {200, R"({"teamName":"x"})", TeamSyncError::malformedResponse("could not decode TeamInfoResponse")},
  };
  for (const auto& item : cases) {
    client.service->failNext("GET", "/v1/teams/" + team, item.status, item.body);
    EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.teamInfo(team)), item.expected) << item.body.left(60).toStdString();
  }
  client.service->failNext("GET", "/devices", 200, R"({"devices":[]})");
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.devices(team)).message(), "could not decode Array<DeviceRecord>");
  client.service->failNext("POST", "/rekey-done", 204, "");
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.rekeyDone(team, 1)).message(), "could not decode EpochResponse");
}

TEST(TeamSyncAPI, BlobsSwapOnlyFromTheirBaseVersionAndListInFeedOrder) {
  Client client;
  const QString team = client.enrol();
  EXPECT_EQ(test::awaitTask(client.api.putBlob(team, "n1", {"YQ==", "1-d", std::nullopt, false, {"@team"}})), "1-d");
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.putBlob(team, "n1", {"Yg==", "2-d", std::nullopt, false, {}})).kind(),
            TeamSyncError::Kind::Conflict);
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.putBlob(team, "n1", {"Yg==", "2-d", QString("0-d"), false, {}})).kind(),
            TeamSyncError::Kind::Conflict);
  EXPECT_EQ(test::awaitTask(client.api.blob(team, "n1")).ciphertext, "YQ==");
  test::awaitTask(client.api.putBlob(team, "n2", {"Yw==", "1-e", std::nullopt, false, {}}));
  test::awaitTask(client.api.putBlob(team, "n1", {"", "3-d", QString("1-d"), true, {}}));
  client.service->setPageSize(1);
  const BlobListResponse first = test::awaitTask(client.api.blobs(team, 0));
  ASSERT_EQ(first.blobs.size(), 1);
  EXPECT_EQ(first.blobs[0].blobId, "n2");
  const BlobListResponse second = test::awaitTask(client.api.blobs(team, first.nextCursor));
  ASSERT_EQ(second.blobs.size(), 1);
  EXPECT_EQ(second.blobs[0].blobId, "n1");
  EXPECT_TRUE(second.blobs[0].deleted);
  EXPECT_TRUE(test::awaitTask(client.api.blobs(team, second.nextCursor)).blobs.isEmpty());
}

TEST(TeamSyncAPI, InvitesExpireAndAreSpentOnAcceptance) {
  Client client;
  const QString team = client.enrol();
  const InviteResponse invite = test::awaitTask(client.api.createInvite(team, InvitePurpose::Teammate, QString("box")));
  const InvitePreviewResponse preview = test::awaitTask(client.api.invitePreview(invite.inviteToken));
  EXPECT_EQ(preview.nameBox, "box");
  EXPECT_EQ(preview.purpose, "teammate");
  const EnrollmentResponse joined = test::awaitTask(client.api.acceptInvite(invite.inviteToken, {"cHVi2", "Desk", std::nullopt, QString("Ann")}));
  EXPECT_EQ(joined.teamId, team);
  EXPECT_TRUE(client.service->device(team, joined.deviceId)->pending);
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.acceptInvite(invite.inviteToken, {"k", "n", {}, {}})).kind(), TeamSyncError::Kind::NotFound);

  const InviteResponse later = test::awaitTask(client.api.createInvite(team, InvitePurpose::Device, std::nullopt));
  client.service->setNow(QDateTime::currentDateTimeUtc().addDays(8));
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(client.api.invitePreview(later.inviteToken)).kind(), TeamSyncError::Kind::InviteExpired);
}

TEST(TeamSyncAPI, TheBaseAddressIsASettingThatMustKeepTheTokenOffTheWire) {
  UserDefaults defaults(test::makeTempFolder() + "/defaults.json");
  UserDefaults::overrideStandard(&defaults);
  EXPECT_FALSE(TeamSyncAPI::defaultBaseURL());
  const std::pair<QString, bool> cases[] = {
      {"https://team.example", true}, {"https://team.example/api", true}, {"http://127.0.0.1:8080", true},
      {"http://localhost:9", true},   {"http://team.example", false},     {"ftp://team.example", false},
      {"not a url", false},           {"", false}};
  for (const auto& [text, usable] : cases) {
    defaults.set(TeamSyncAPI::kBaseURLKey, text);
    EXPECT_EQ(TeamSyncAPI::defaultBaseURL().has_value(), usable) << text.toStdString();
  }
  UserDefaults::overrideStandard(nullptr);
}

TEST(TeamSyncAPI, TheLoopbackServerServesTheSameModelOverHttp) {
  FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());
  TeamSyncAPI api(QUrl(server.baseUrl().toString() + "/ignored/path"), std::make_shared<NetworkTeamTransport>());
  const EnrollmentResponse enrolled = test::awaitTask(api.createTeam(creation()));
  api.setAuthToken(enrolled.authToken);
  EXPECT_EQ(test::awaitTask(api.teamInfo(*enrolled.teamId)).epoch, 1);
  EXPECT_EQ(service.requests().last().path, "/v1/teams/" + enrolled.teamId->toUtf8());
  EXPECT_EQ(service.requests().last().headers.value("accept"), "application/json");
  service.failNext("GET", "/devices", 502, "<html>bad gateway</html>");
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(api.devices(*enrolled.teamId)), TeamSyncError::server(502, "unknown", "<html>bad gateway</html>"));
  api.setAuthToken(QString("forged"));
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(api.teamInfo(*enrolled.teamId)).kind(), TeamSyncError::Kind::Unauthorized);
}

TEST(TeamSyncAPI, AnUnreachableServiceIsATransportFailure) {
  FakeTeamService service;
  quint16 closedPort = 0;
  {
    test::FakeTeamServiceServer server(service);
    ASSERT_TRUE(server.listen());
    closedPort = server.port();
  }
  TeamSyncAPI api(QUrl(QString("http://127.0.0.1:%1").arg(closedPort)), std::make_shared<NetworkTeamTransport>());
  EXPECT_EQ(test::awaitFailure<TeamSyncError>(api.invitePreview("x")).kind(), TeamSyncError::Kind::Transport);
}
