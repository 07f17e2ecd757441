// A team made through one team service keeps its sign-in for that service
// alone: when the person types another address into Settings › Team, the
// new service is asked nothing with the team's token, both tabs say the
// team is with another service, and typing that address back on the Team
// tab lets the team sync again.

#include "e2e/Desktop.h"
#include "e2e/Keyring.h"
#include "e2e/ScreenText.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/FakeTeamService.h"

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

QRect around(const QRect& card) { return card.adjusted(-20, -20, 20, 20); }

qsizetype signedRequests(const test::FakeTeamService& service) {
  const QList<test::FakeTeamService::Request> requests = service.requests();
  return std::count_if(requests.cbegin(), requests.cend(), [](const test::FakeTeamService::Request& request) {
    return request.headers.contains("authorization");
  });
}

// The service the team is made with, the one the person names later, and
// the app started with the first, its Settings open at the Team tab.
class E2ETeamServiceMove : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(firstServer.listen() && secondServer.listen());
    ASSERT_TRUE(world.ready()) << world.problem().toStdString();
    keyring = startKeyring(world);
    ASSERT_TRUE(keyring);
    card = openTeamTab(world, firstServer.baseUrl());
    ASSERT_TRUE(card) << world.appLog().toStdString();
  }

  test::FakeTeamService first, second;
  test::FakeTeamServiceServer firstServer{first}, secondServer{second};
  World world;
  std::unique_ptr<ChildProcess> keyring;
  std::optional<QRect> card;
};

TEST_F(E2ETeamServiceMove, AnotherAddressGetsNoTokenAndTheTabsSayWhereTheTeamIs) {
  const QString firstAddress = firstServer.baseUrl().toString();
  ASSERT_TRUE(createTeamSkippingTheKit(world, *card, QStringLiteral("Design Crew"), QStringLiteral("Ada")))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  ASSERT_GT(signedRequests(first), 0) << "the team signs its calls to its own service";

  // The person names another service where the field shows while the team
  // is joined, on the iPhone tab, as they would type it.
  ASSERT_TRUE(clickText(world, QStringLiteral("iPhone"), settingsSidebar(*card)));
  ASSERT_TRUE(enterTeamService(world, *card, secondServer.baseUrl().toString()))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Tavlin reaches the team service"), *card, 30000))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  world.screenshot(QStringLiteral("iphone-new-address"), around(*card));
  ASSERT_TRUE(clickText(world, QStringLiteral("Team"), settingsSidebar(*card)));
  // The title and its sentence wrap: each is found by a line of its own.
  ASSERT_TRUE(waitForText(world, QStringLiteral("another team service"), *card, 30000))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  world.screenshot(QStringLiteral("team-other-service"), around(*card));
  // Its last words show: the explanation is not cut short.
  ASSERT_TRUE(waitForText(world, QStringLiteral("create or join a team there"), *card, 10000))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Remove team from this computer"), *card, 10000));

  // A sync pass runs every minute; the new service sees none of the team's
  // signed calls in that time, whatever the tabs asked of it.
  ASSERT_TRUE(world.waitForLog(QStringLiteral("other_service"), 90000)) << world.appLog().toStdString();
  EXPECT_EQ(signedRequests(second), 0) << "the team's token went to a service that did not issue it";

  // The first address again: the team is back, and syncs there.
  // The field is the one under the explanation, which names the service too.
  const qsizetype signedBefore = signedRequests(first);
  const std::optional<QRect> explanationEnd = waitForText(world, QStringLiteral("create or join a team there"), *card);
  ASSERT_TRUE(explanationEnd) << world.desktop().readText(*card).toStdString();
  const QRect underExplanation(card->left(), explanationEnd->bottom(), card->width(), card->bottom() - explanationEnd->bottom());
  ASSERT_TRUE(enterTeamService(world, underExplanation, firstAddress));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Your computers"), *card, 30000))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  // The tab follows the address at once: the last pass's refusal is not
  // shown until the next pass clears it.
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("another team service"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("team-back-home"), around(*card));
  // The iPhone tab too.
  ASSERT_TRUE(clickText(world, QStringLiteral("iPhone"), settingsSidebar(*card)));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Team service"), *card, 30000)) << world.desktop().readText(*card).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("another team service"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("iphone-team-back-home"), around(*card));
  EXPECT_TRUE(waitUntil([&] { return signedRequests(first) > signedBefore; }, 90000))
      << "the team did not sync with its own service again";
  EXPECT_EQ(signedRequests(second), 0);
}

// The personal space's sign-in, too, stays with the service that made it:
// the address typed into Settings › Team's field sends it nowhere else, and
// the iPhone tab says where the phones are and offers to start over.
TEST_F(E2ETeamServiceMove, APersonalSpaceStaysWithItsServiceWhenTheAddressChanges) {
  ASSERT_TRUE(clickText(world, QStringLiteral("iPhone"), settingsSidebar(*card)));
  ASSERT_TRUE(connectIPhonePastTheKit(world, *card))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  ASSERT_GT(signedRequests(first), 0) << "the space signs its calls to its own service";

  // No phone scans the code; the person turns to the Team tab and types
  // another service there.
  ASSERT_TRUE(clickText(world, QStringLiteral("Cancel"), *card));
  ASSERT_TRUE(clickText(world, QStringLiteral("Team"), settingsSidebar(*card)));
  ASSERT_TRUE(enterTeamService(world, *card, secondServer.baseUrl().toString()));
  ASSERT_TRUE(waitForText(world, QStringLiteral("Tavlin reaches the team service"), *card, 30000))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  world.screenshot(QStringLiteral("team-new-address"), around(*card));
  ASSERT_TRUE(clickText(world, QStringLiteral("iPhone"), settingsSidebar(*card)));
  const std::optional<QRect> startOver = waitForText(world, QStringLiteral("Start over here"), *card, 30000);
  world.screenshot(QStringLiteral("iphone-other-service"), around(*card));
  ASSERT_TRUE(startOver) << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  // No phone was ever let in: the tab speaks of the pairing, not of phones to keep.
  ASSERT_TRUE(waitForText(world, QStringLiteral("Phone pairing is with another team"), *card, 10000))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("personal space was set up with the team"), *card, 10000))
      << world.desktop().readText(*card).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("To keep your phones"), *card))
      << world.desktop().readText(*card).toStdString();

  ASSERT_TRUE(world.waitForLog(QStringLiteral("other_service"), 90000)) << world.appLog().toStdString();
  EXPECT_EQ(signedRequests(second), 0) << "the space's token went to a service that did not issue it";

  // The space's own address again, typed on this tab: the tab is the plain
  // iPhone tab at once, and nothing there speaks of the other service.
  const QRect underStartOver(card->left(), startOver->bottom(), card->width(), card->bottom() - startOver->bottom());
  ASSERT_TRUE(enterTeamService(world, underStartOver, firstServer.baseUrl().toString()))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Connect iPhone"), *card, 30000))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("another team service"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("iphone-back-home"), around(*card));
}

}  // namespace
}  // namespace brevio::e2e
