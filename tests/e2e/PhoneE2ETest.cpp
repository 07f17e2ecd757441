// Pairing the user's phone as a person does it, with the team service on
// loopback: Settings › iPhone, "Connect iPhone", the Recovery Kit confirmed,
// then the pairing card. The phone (a test client) reads the code from a
// screenshot of the card, joins the personal space with the pairing proof
// and is let in without a question; it also finds the local-network beacon
// on loopback, which hands it the invite without the secret.

#include "devices/PairingPayload.h"
#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Keyring.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/FakePhone.h"
#include "support/FakeTeamService.h"
#include "team/TeamTransport.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

std::optional<quint16> beaconPort(const QString& log) {
  const auto match = QRegularExpression(QStringLiteral("pairing beacon listening on port (\\d+)")).match(log);
  if (!match.hasMatch()) return std::nullopt;
  return quint16(match.captured(1).toUInt());
}

TEST(E2EPhone, APhoneReadsTheCodeOnTheCardAndIsConnected) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  auto keyring = startKeyring(world);
  ASSERT_TRUE(keyring);
  world.setDefault(QStringLiteral("teamSyncBaseURL"), server.baseUrl().toString());
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…")));
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window);
  const QRect card = settingsCard(*window);
  const QRect sidebar(card.left(), card.top(), 170, card.height() - 60);
  ASSERT_TRUE(clickText(world, QStringLiteral("iPhone"), sidebar)) << world.desktop().readText(sidebar).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Your iPhone"), card, 30000)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("phone-iphone-tab"), card.adjusted(-20, -20, 20, 20));

  ASSERT_TRUE(clickText(world, QStringLiteral("Connect iPhone"), card));
  const std::optional<QRect> kitTitle = waitForText(world, QStringLiteral("Save your Recovery Kit"), card, 30000);
  world.screenshot(QStringLiteral("phone-recovery-kit"), card.adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(kitTitle) << world.desktop().readText(card).toStdString() << world.appLog().toStdString();
  const std::optional<QRect> saved = waitForText(world, QStringLiteral("somewhere safe"), card);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(world.desktop().click(QPoint(kitTitle->left() + 7, saved->center().y())));
  QThread::msleep(500);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("space")));  // "Done" takes the focus once ticked

  ASSERT_TRUE(waitForText(world, QStringLiteral("Point your iPhone"), card, 30000))
      << world.desktop().readText(card).toStdString() << world.appLog().toStdString();
  QThread::msleep(500);
  const QString picture = world.screenshot(QStringLiteral("phone-pairing-card"), card.adjusted(-20, -20, 20, 20));

  // The beacon on loopback hands out the invite without the secret.
  const auto port = beaconPort(world.appLog());
  ASSERT_TRUE(port) << world.appLog().toStdString();
  const auto offered = test::FakePhone::readBeacon(*port);
  ASSERT_TRUE(offered);
  const PairingPayload beaconPayload = PairingPayload::fromText(*offered);
  EXPECT_FALSE(beaconPayload.secret);
  EXPECT_EQ(beaconPayload.url, server.baseUrl().toString());

  // The phone reads the code on the card.
  const auto scanned = test::FakePhone::readQrCode(picture);
  ASSERT_TRUE(scanned) << picture.toStdString();
  const PairingPayload payload = PairingPayload::fromText(*scanned);
  ASSERT_TRUE(payload.secret);
  EXPECT_EQ(payload.space, beaconPayload.space);
  test::FakePhone phone(std::make_shared<TeamSyncAPI>(QUrl(payload.url), std::make_shared<NetworkTeamTransport>()));
  phone.enrol(payload);

  ASSERT_TRUE(waitForText(world, QStringLiteral("iPhone connected"), card, 30000)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("phone-connected"), card.adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(waitUntil([&] { return service.device(payload.space, phone.deviceId()) &&
                                     !service.device(payload.space, phone.deviceId())->pending; }, 10000));
  EXPECT_EQ(service.team(payload.space)->kind, QStringLiteral("personal"));

  ASSERT_TRUE(world.desktop().key(QStringLiteral("space")));  // "Done" has the focus
  ASSERT_TRUE(waitForText(world, QStringLiteral("1 device connected"), card, 30000)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("phone-one-device"), card.adjusted(-20, -20, 20, 20));
  EXPECT_FALSE(test::FakePhone::readBeacon(*port, 1500)) << "the beacon stops with the card";
}

}  // namespace
}  // namespace brevio::e2e
