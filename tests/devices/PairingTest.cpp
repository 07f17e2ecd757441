#include "devices/DevicesLines.h"
#include "devices/DevicesSettingsModel.h"
#include "devices/PairingBeacon.h"
#include "devices/PairingPayload.h"
#include "devices/PersonalSpace.h"
#include "platform/core/Log.h"
#include "platform/core/SecretStore.h"
#include "screen/ScreenContextSession.h"
#include "support/AwaitTask.h"
#include "support/FakePhone.h"
#include "support/FakeTeamService.h"
#include "support/KeyringFailures.h"
#include "support/TestSupport.h"
#include "team/EnrollProof.h"
#include "team/TeamFailureMessage.h"
#include "team/TeamStoreError.h"
#include "team/TeamSyncError.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QUrl kBase(QStringLiteral("https://team.example"));

// Records what the beacon advertises instead of talking to a daemon, and
// answers as the daemon would: published at once unless told to hold or fail.
struct AdvertiserLog {
  enum class Answer { publish, hold, fail };
  QList<ServiceAdvertisement> published;
  int withdrawn = 0;
  Answer answer = Answer::publish;
  AdvertisementEvents events;  // of the last publish, for a held answer
};
class FakeAdvertiser final : public ServiceAdvertiser {
 public:
  explicit FakeAdvertiser(std::shared_ptr<AdvertiserLog> log) : m_log(std::move(log)) {}
  void publish(const ServiceAdvertisement& advertisement, AdvertisementEvents events) override {
    m_log->published.append(advertisement);
    m_log->events = events;
    // The daemon answers later, on the main thread.
    if (m_log->answer == AdvertiserLog::Answer::publish) QTimer::singleShot(0, events.published);
    if (m_log->answer == AdvertiserLog::Answer::fail)
      QTimer::singleShot(0, [failed = events.failed] { failed(QStringLiteral("Daemon not running")); });
  }
  void withdraw() override { ++m_log->withdrawn; }

 private:
  std::shared_ptr<AdvertiserLog> m_log;
};

template <typename Condition>
bool waitFor(Condition condition, int ms = 8000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

class PairingTest : public ::testing::Test {
 protected:
  PairingTest()
      : service(std::make_shared<test::FakeTeamService>()),
        api(std::make_shared<TeamSyncAPI>(kBase, service)),
        store(std::make_shared<TeamStore>(api, TeamPaths{test::makeTempFolder(QStringLiteral("personal")), true, {}})),
        space(std::make_shared<PersonalSpace>(store)),
        advertised(std::make_shared<AdvertiserLog>()) {}

  std::unique_ptr<DevicesSettingsModel> model() {
    DevicesSettingsModel::Services services;
    services.advertiser = [log = advertised] { return std::make_unique<FakeAdvertiser>(log); };
    return std::make_unique<DevicesSettingsModel>(space, kBase, services);
  }
  test::FakePhone phone(const QString& name = QStringLiteral("Ada's iPhone")) {
    return test::FakePhone(std::make_shared<TeamSyncAPI>(kBase, service), name);
  }
  // Connects on a new space: the kit shows first, then pairing starts.
  void connectAndConfirm(DevicesSettingsModel& devices) {
    test::awaitTask(devices.connectPhone());
    ASSERT_TRUE(devices.showingKit());
    test::awaitTask(devices.confirmRecoveryKit());
    ASSERT_TRUE(devices.showingPairing());
  }

  std::shared_ptr<test::FakeTeamService> service;
  std::shared_ptr<TeamSyncAPI> api;
  std::shared_ptr<TeamStore> store;
  std::shared_ptr<PersonalSpace> space;
  std::shared_ptr<AdvertiserLog> advertised;
};

TEST(PairingPayloadText, IsUrlSafeAndReadsBack) {
  const PairingPayload payload{1, QStringLiteral("https://team.example/?a=b"), QStringLiteral("team-1"),
                               QStringLiteral("tok>>??"), QString::fromLatin1(QByteArray(32, '\xfb').toBase64())};
  const QString text = payload.text();
  for (const char forbidden : {'+', '/', '='}) EXPECT_FALSE(text.contains(QLatin1Char(forbidden))) << forbidden;
  EXPECT_EQ(PairingPayload::fromText(text), payload);
  EXPECT_TRUE(payload.secret->endsWith(QLatin1Char('=')));
  EXPECT_TRUE(payload.toJson().startsWith("{\"v\":1,\"url\":"));

  PairingPayload beacon = payload;
  beacon.secret.reset();
  EXPECT_FALSE(beacon.toJson().contains("secret"));

  const auto kindOf = [](const QString& candidate) {
    try {
      PairingPayload::fromText(candidate);
    } catch (const PersonalSpaceError& error) {
      return std::optional(error.kind());
    }
    return std::optional<PersonalSpaceError::Kind>();
  };
  const auto encoded = [](const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  EXPECT_EQ(kindOf(encoded(R"({"v":2,"url":"u","space":"s","invite":"i"})")),
            PersonalSpaceError::Kind::unsupportedPayloadVersion);
  EXPECT_EQ(kindOf(encoded(R"({"v":1,"url":"u","space":"s"})")), PersonalSpaceError::Kind::malformedPayload);
  EXPECT_EQ(kindOf(QStringLiteral("not base64!")), PersonalSpaceError::Kind::malformedPayload);
}

TEST(DevicesLines, WordTheFiguresAndTheFailures) {
  const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
  EXPECT_EQ(syncedLine(PersonalSyncStatus{1, 0, std::nullopt, std::nullopt}, now), QStringLiteral("1 note synced"));
  EXPECT_EQ(syncedLine(PersonalSyncStatus{12, 0, now.addSecs(-300), now.addDays(-1)}, now),
            QStringLiteral("12 notes synced · 5 minutes ago"));
  EXPECT_EQ(syncedLine(PersonalSyncStatus{0, 3, now, now}, now), std::nullopt);
  EXPECT_EQ(oversizeLine(PersonalSyncStatus{0, 1, {}, {}}), QStringLiteral("1 note is too large to sync"));
  EXPECT_EQ(oversizeLine(PersonalSyncStatus{0, 2, {}, {}}), QStringLiteral("2 notes are too large to sync"));
  EXPECT_EQ(oversizeLine(std::nullopt), std::nullopt);
  const QString refused = teamFailureMessage(TeamStoreError::foreignKeys({}));
  EXPECT_EQ(syncProblemLine(PersonalSyncStatus{3, 0, {}, {}, refused}), refused);
  EXPECT_EQ(syncProblemLine(PersonalSyncStatus{3, 0, {}, {}, std::nullopt}), std::nullopt);

  const auto line = [](auto error) { return pairingFailureMessage(std::make_exception_ptr(error)); };
  EXPECT_EQ(line(TeamSyncError(TeamSyncError::Kind::InviteExpired, {})), QStringLiteral("That pairing code expired. Try again."));
  EXPECT_EQ(line(TeamSyncError(TeamSyncError::Kind::Forbidden, {})), QStringLiteral("This computer is no longer allowed to sync."));
  EXPECT_EQ(line(TeamSyncError::transport({})), QStringLiteral("Couldn't reach Tavlin sync. Check your connection and try again."));
  EXPECT_EQ(line(TeamSyncError(TeamSyncError::Kind::Server, {})), QStringLiteral("Tavlin sync is busy right now. Try again in a moment."));
  EXPECT_EQ(line(PersonalSpaceError(PersonalSpaceError::Kind::enrolledInSharedTeam)),
            QStringLiteral("This computer is on a shared team, so it can't sync your devices too."));
  EXPECT_EQ(line(PersonalSpaceError(PersonalSpaceError::Kind::unsupportedPayloadVersion, 3)),
            QStringLiteral("That code came from a newer version of Tavlin."));
  EXPECT_EQ(line(TeamStoreError(TeamStoreError::Kind::NotEnrolled)), QStringLiteral("That didn't work. Try again in a moment."));
  EXPECT_EQ(line(TeamStoreError::foreignKeys({})),
            QStringLiteral("The sync service sent keys this computer didn't make, so nothing was sent to it. Check the "
                           "service address in Settings › Team."));
}

// A pairing the keyring turned away says what the keyring met and what the
// user can do about it, not one sentence for every case.
TEST(PairingLines, AKeyringFailureIsToldByWhatTheKeyringMet) {
  ScopedInMemorySecretStore keyring;
  for (const test::KeyringFailure& failure : test::kKeyringFailures) {
    SCOPED_TRACE(secretStatusName(failure.met).toStdString());
    keyring->failWrites(failure.met);
    ASSERT_EQ(SecretStore::shared().write(QStringLiteral("personal-device-key"), "key"), failure.met);
    for (const TeamStoreError& error : {TeamStoreError::secretWriteFailed(QStringLiteral("personal-device-key")),
                                        TeamStoreError::secretUnreadable(QStringLiteral("personal-device-key"))}) {
      const QString line = pairingFailureMessage(std::make_exception_ptr(error));
      EXPECT_TRUE(line.contains(QLatin1String(failure.words))) << line.toStdString();
      EXPECT_FALSE(line.contains(QLatin1String("locked or didn't answer"))) << line.toStdString();
    }
  }
}

TEST(PairingQRImage, DecodesBackToTheText) {
  const QString text = PairingPayload{1, QStringLiteral("https://team.example"), QStringLiteral("team-1"),
                                      QStringLiteral("invite-token-0123456789"),
                                      QString::fromLatin1(QByteArray(32, 'k').toBase64())}.text();
  const auto image = pairingQRImage(text);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 512);
  const QString file = test::makeTempFolder(QStringLiteral("qr")) + QStringLiteral("/code.png");
  ASSERT_TRUE(image->save(file));
  EXPECT_EQ(test::FakePhone::readQrCode(file), text);
  EXPECT_FALSE(pairingQRImage(QString(8000, u'x'))) << "longer than any QR code holds";
}

TEST_F(PairingTest, SetUpCreatesThePersonalSpaceOnceAndRefusesASharedTeam) {
  const auto key = test::awaitTask(space->setUp(QStringLiteral("Laptop")));
  ASSERT_TRUE(key);
  EXPECT_TRUE(store->paths().holdsPersonalMarker());
  EXPECT_EQ(service->team(store->state()->teamId)->kind, QStringLiteral("personal"));
  const auto kit = test::awaitTask(space->recoveryKit());
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->key, key->text());
  EXPECT_EQ(kit->teamName, QStringLiteral("Personal devices"));

  const qsizetype requests = service->requests().size();
  EXPECT_FALSE(test::awaitTask(space->setUp(QStringLiteral("Laptop"))));
  EXPECT_EQ(service->requests().size(), requests) << "an existing space asks the service nothing";

  store->paths().removePersonalMarker();
  EXPECT_THROW(test::awaitTask(space->setUp(QStringLiteral("Laptop"))), PersonalSpaceError);
  EXPECT_FALSE(test::awaitTask(space->recoveryKit()));
}

TEST(PersonalSpaceKeyring, TheRecoveryKitIsReadWithoutHoldingTheInterface) {
  ScopedInMemorySecretStore keyring;
  auto store = std::make_shared<TeamStore>(std::make_shared<TeamSyncAPI>(kBase, std::make_shared<test::FakeTeamService>()),
                                           TeamPaths{test::makeTempFolder(QStringLiteral("personal")), false,
                                                     QStringLiteral("personal-")});
  auto space = std::make_shared<PersonalSpace>(store);
  const auto key = test::awaitTask(space->setUp(QStringLiteral("Laptop")));
  ASSERT_TRUE(key);

  keyring->holdAnswers();
  std::optional<RecoveryKitInfo> kit;
  bool read = false;
  auto reader = [&]() -> QCoro::Task<void> {
    QCoro::Task<std::optional<RecoveryKitInfo>> reading = space->recoveryKit();
    kit = co_await reading;
    read = true;
  };
  QCoro::Task<void> reading = reader();
  bool eventLoopRan = false;
  QTimer::singleShot(0, [&eventLoopRan] { eventLoopRan = true; });
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(eventLoopRan);
  EXPECT_FALSE(read) << "read before the keyring answered";
  keyring->releaseAnswers();
  test::awaitTask(std::move(reading));
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->key, key->text());
  EXPECT_EQ(kit->teamId, store->state()->teamId);
}

TEST_F(PairingTest, APhoneThatReadTheCodeIsAdmittedByItsProofAndOthersWaitForTheUser) {
  const PersonalSpace::Pairing first = test::awaitTask(space->pairingInvite(kBase));
  const PersonalSpace::Pairing second = test::awaitTask(space->pairingInvite(kBase));
  EXPECT_NE(first.secret, second.secret);
  EXPECT_NE(first.inviteToken, second.inviteToken);

  test::FakePhone proven = phone();
  proven.enrol(PersonalSpace::qrPayload(first));
  test::FakePhone asking = phone(QStringLiteral("Grace's iPhone"));
  asking.enrol(PersonalSpace::beaconPayload(first, second.inviteToken));
  test::FakePhone shouting = phone(QStringLiteral("Upper case"));
  const InviteResponse third =
      test::awaitTask(store->api().createInvite(first.teamId, InvitePurpose::Pairing, std::nullopt));
  test::awaitTask(shouting.store().join(third.inviteToken, shouting.name(),
                                        makeEnrollProof(first.secret, shouting.publicKeyText()).toUpper(), std::nullopt,
                                        std::nullopt));

  const auto names = [](const QList<TeamDevice>& rows) {
    QStringList list;
    for (const auto& row : rows) list.append(row.name);
    return list;
  };
  EXPECT_EQ(names(test::awaitTask(space->pendingRequests(first))),
            (QStringList{QStringLiteral("Grace's iPhone"), QStringLiteral("Upper case")}));
  EXPECT_EQ(names(test::awaitTask(space->approveProvenDevices(second))), QStringList()) << "a proof of an older secret";
  EXPECT_EQ(names(test::awaitTask(space->approveProvenDevices(first))), QStringList{QStringLiteral("Ada's iPhone")});
  EXPECT_FALSE(service->device(first.teamId, proven.deviceId())->pending);
  EXPECT_TRUE(service->device(first.teamId, asking.deviceId())->pending);
}

TEST_F(PairingTest, ConnectingShowsTheKitThenTheCodeAndAScanningPhoneIsConnected) {
  auto devices = model();
  connectAndConfirm(*devices);
  ASSERT_TRUE(devices->qrImage());
  EXPECT_TRUE(ScreenContextSession::pairingCodeOnScreen());

  // The phone reads the code off a picture, as a camera would.
  const QString file = test::makeTempFolder(QStringLiteral("qr")) + QStringLiteral("/card.png");
  ASSERT_TRUE(devices->qrImage()->save(file));
  const auto text = test::FakePhone::readQrCode(file);
  ASSERT_TRUE(text);
  const PairingPayload payload = PairingPayload::fromText(*text);
  ASSERT_TRUE(payload.secret);
  test::FakePhone scanning = phone();
  scanning.enrol(payload);

  ASSERT_TRUE(waitFor([&] { return devices->pairedName().has_value(); }));
  EXPECT_EQ(*devices->pairedName(), QStringLiteral("Ada's iPhone"));
  // The list is read again after the approval, its invites on the keyring's strand.
  EXPECT_TRUE(waitFor([&] { return devices->phones().size() == 1; })) << devices->phones().size();
  EXPECT_FALSE(service->device(payload.space, scanning.deviceId())->pending);

  devices->setShowingPairing(false);
  devices->stopPairing();
  EXPECT_FALSE(ScreenContextSession::pairingCodeOnScreen());
  EXPECT_FALSE(devices->beacon());
  EXPECT_FALSE(devices->qrImage());

  // A confirmed kit is not asked for again.
  test::awaitTask(devices->connectPhone());
  EXPECT_FALSE(devices->showingKit());
  EXPECT_TRUE(devices->showingPairing());
  devices->setShowingPairing(false);
  devices->stopPairing();
}

TEST_F(PairingTest, APhoneThatAskedOverTheNetworkIsConnectedOnlyWhenItsWordsAreTheOnesShown) {
  auto devices = model();
  connectAndConfirm(*devices);
  ASSERT_TRUE(devices->beacon());
  ASSERT_TRUE(waitFor([&] { return devices->beacon()->isListening(); }));
  ASSERT_EQ(advertised->published.size(), 1);
  const ServiceAdvertisement& ad = advertised->published.first();
  EXPECT_EQ(ad.type, QStringLiteral("_brevio-pair._tcp"));
  QStringList keys;
  for (const auto& [key, value] : ad.txt) keys.append(key);
  EXPECT_EQ(keys, (QStringList{QStringLiteral("app"), QStringLiteral("name"), QStringLiteral("device"), QStringLiteral("v")}));

  const auto text = test::FakePhone::readBeacon(devices->beacon()->port());
  ASSERT_TRUE(text);
  const PairingPayload payload = PairingPayload::fromText(*text);
  EXPECT_FALSE(payload.secret) << "the beacon never carries the secret";
  EXPECT_FALSE(test::FakePhone::readBeacon(devices->beacon()->port())) << "each payload serves one phone";

  test::FakePhone declined = phone(QStringLiteral("Stranger"));
  const QStringList strangerWords = declined.enrol(payload);
  ASSERT_TRUE(waitFor([&] { return devices->pairingRequest().has_value(); }));
  EXPECT_EQ(devices->pairingRequest()->fingerprint, strangerWords);
  test::awaitTask(devices->declinePairingRequest());
  const auto renewed = test::FakePhone::readBeacon(devices->beacon()->port());
  ASSERT_TRUE(renewed) << "declining offers a fresh invite";

  test::FakePhone asking = phone(QStringLiteral("Grace's iPhone"));
  const QStringList words = asking.enrol(PairingPayload::fromText(*renewed));
  ASSERT_TRUE(waitFor([&] { return devices->pairingRequest() && devices->pairingRequest()->name == asking.name(); }));
  // The service swaps the phone's key after the words were shown: refused.
  TeamDevice shown = *devices->pairingRequest();
  EXPECT_EQ(shown.fingerprint, words);
  test::FakePhone impostor = phone(QStringLiteral("Impostor"));
  auto swapped = *service->device(payload.space, asking.deviceId());
  service->setDevicePublicKey(payload.space, asking.deviceId(), impostor.publicKeyText());
  test::awaitTask(devices->acceptPairingRequest());
  EXPECT_EQ(devices->failure(), QStringLiteral("That didn't work. Try again in a moment."));
  EXPECT_TRUE(service->device(payload.space, asking.deviceId())->pending);
  service->setDevicePublicKey(payload.space, asking.deviceId(), swapped.pubKey);

  ASSERT_TRUE(waitFor([&] { return devices->pairingRequest().has_value(); }));
  test::awaitTask(devices->acceptPairingRequest());
  EXPECT_EQ(devices->pairedName(), QStringLiteral("Grace's iPhone"));
  EXPECT_FALSE(service->device(payload.space, asking.deviceId())->pending);
  devices->stopPairing();
  EXPECT_GE(advertised->withdrawn, 1);
}

TEST_F(PairingTest, TheBeaconServesABoundedNumberOfPhonesAndNothingOnceStopped) {
  PairingBeacon beacon([] {}, [log = advertised] { return std::make_unique<FakeAdvertiser>(log); });
  EXPECT_EQ(PairingBeacon::frame(QStringLiteral("abc")), QByteArray("\0\0\0\3abc", 7));
  for (int n = 0; n < PairingBeacon::kMaxServed; ++n) {
    beacon.start(QStringLiteral("payload-%1").arg(n), QStringLiteral("Laptop"));
    EXPECT_EQ(test::FakePhone::readBeacon(beacon.port()), QStringLiteral("payload-%1").arg(n));
  }
  EXPECT_EQ(advertised->published.size(), 1) << "one advertisement while it listens";
  beacon.start(QStringLiteral("one too many"), QStringLiteral("Laptop"));
  EXPECT_FALSE(test::FakePhone::readBeacon(beacon.port(), 1500));
  const quint16 port = beacon.port();
  beacon.stop();
  EXPECT_FALSE(beacon.isListening());
  QTcpSocket late;
  late.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_FALSE(late.waitForConnected(500) && late.waitForReadyRead(500));
}

TEST_F(PairingTest, TheBeaconTakesConnectionsOnlyWhileItsAdvertisementIsPublished) {
  const auto factory = [log = advertised] { return std::make_unique<FakeAdvertiser>(log); };

  // No daemon to advertise it: the listener goes, and a stranger on the
  // port gets nothing.
  advertised->answer = AdvertiserLog::Answer::fail;
  {
    PairingBeacon beacon([] {}, factory);
    LogCapture log;
    beacon.start(QStringLiteral("invite-without-secret"), QStringLiteral("Laptop"));
    const quint16 port = beacon.port();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(test::FakePhone::readBeacon(port, 1500));
    EXPECT_TRUE(waitFor([&] { return !beacon.isListening(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("pairing beacon not advertised (Daemon not running)")));
  }

  // Until the advertisement is published nothing is handed out; then the
  // phone that found it gets the payload.
  advertised->answer = AdvertiserLog::Answer::hold;
  PairingBeacon beacon([] {}, factory);
  beacon.start(QStringLiteral("invite-without-secret"), QStringLiteral("Laptop"));
  EXPECT_FALSE(beacon.isAdvertising());
  QTcpSocket early;
  early.connectToHost(QHostAddress::LocalHost, beacon.port());
  ASSERT_TRUE(early.waitForConnected(2000));
  EXPECT_FALSE(early.waitForReadyRead(800)) << "nothing before the advertisement is published";
  advertised->events.published();
  EXPECT_TRUE(beacon.isAdvertising());
  EXPECT_TRUE(waitFor([&] { return early.bytesAvailable() > 0 || early.state() != QAbstractSocket::ConnectedState; }));
  early.abort();

  // A published advertisement that is later lost closes the listener too.
  beacon.start(QStringLiteral("fresh"), QStringLiteral("Laptop"));
  advertised->events.failed(QStringLiteral("host name collision"));
  EXPECT_FALSE(beacon.isListening());
}

TEST_F(PairingTest, WithoutASpaceConnectingSaysWhereToNameTheTeamService) {
  DevicesSettingsModel devices(nullptr, kBase);
  test::awaitTask(devices.connectPhone());
  EXPECT_EQ(devices.failure(), QStringLiteral("Phones connect through your team service: enter its address under Team "
                                              "service in Settings › iPhone."));
  EXPECT_FALSE(devices.busy());
  test::awaitTask(devices.reload());
  EXPECT_FALSE(devices.loading());
  EXPECT_TRUE(devices.devices().isEmpty());
}

}  // namespace
}  // namespace brevio
