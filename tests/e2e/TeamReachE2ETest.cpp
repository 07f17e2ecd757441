// Team sharing turned on from inside the app, as a new user does it: a
// fresh installation goes through onboarding, names the team's service in
// Settings › Team (after a wrong try) and creates a team; a second computer
// names the same service in its own field and joins through the invite link
// it was sent; a note shared from the first library arrives in the second.
// No settings file is edited and neither app restarts.

#include "e2e/Desktop.h"
#include "e2e/Keyring.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/ScreenText.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/FakeTeamService.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

// A note a person already keeps in their notes folder.
void writeMeeting(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("---\ntitle: \"Quarterly planning\"\ndate: 2026-12-17T10:00:00Z\nsummary: \"Plans.\"\n---\n\n"
             "# Quarterly planning\n\n## Notes\n\n- Hire two designers.\n");
  ASSERT_TRUE(file.commit());
}

QRect around(const QRect& card) { return card.adjusted(-20, -20, 20, 20); }

TEST(E2ETeamReach, ANewUserNamesTheTeamServiceInSettingsCreatesATeamAndATeammateJoinsByLink) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());
  const QString address = server.baseUrl().toString();

  World a;
  ASSERT_TRUE(a.ready()) << a.problem().toStdString();
  forgetEveryDefault(a);
  writeMeeting(a.vault() + QStringLiteral("/meetings/2026/12/planning.md"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(a.commitVaultAsIs());
  auto keyringA = startKeyring(a);
  ASSERT_TRUE(keyringA);
  auto accessibilityBus = startAccessibilityBus(a);
  ASSERT_TRUE(accessibilityBus) << "the accessibility bus did not start";
  ASSERT_TRUE(a.startApp());
  const qint64 pidA = a.app()->pid();
  ASSERT_TRUE(walkIntoTheLibrary(a)) << a.appLog().toStdString();

  // Without an address both tabs say what it is for and where it goes.
  const std::optional<QRect> cardA = openSettingsTab(a, QStringLiteral("Team"));
  ASSERT_TRUE(cardA) << a.desktop().readText().toStdString() << a.appLog().toStdString();
  ASSERT_TRUE(waitForText(a, QStringLiteral("team service that you or your team run"), *cardA))
      << a.desktop().readText(*cardA).toStdString();
  a.screenshot(QStringLiteral("team-no-address"), around(*cardA));
  ASSERT_TRUE(clickText(a, QStringLiteral("iPhone"), settingsSidebar(*cardA)));
  ASSERT_TRUE(waitForText(a, QStringLiteral("same team service as the Team tab"), *cardA))
      << a.desktop().readText(*cardA).toStdString();
  a.screenshot(QStringLiteral("iphone-no-address"), around(*cardA));
  EXPECT_FALSE(a.desktop().readText(*cardA).contains(QStringLiteral("off in this build")));

  // A wrong address first: it is refused as it is typed, and never stored.
  ASSERT_TRUE(clickText(a, QStringLiteral("Team"), settingsSidebar(*cardA)));
  ASSERT_TRUE(enterTeamService(a, *cardA, QStringLiteral("http://team.example.com")));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Use https:// for a service on another computer"), *cardA))
      << a.desktop().readText(*cardA).toStdString();
  a.screenshot(QStringLiteral("team-bad-address"), around(*cardA));
  EXPECT_FALSE(a.storedDefaults().contains(QStringLiteral("teamSyncBaseURL")));
  // Then the team's own.
  ASSERT_TRUE(enterTeamService(a, *cardA, address));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Tavlin reaches the team service"), *cardA, 30000))
      << a.desktop().readText(*cardA).toStdString() << a.appLog().toStdString();
  a.screenshot(QStringLiteral("team-with-address"), around(*cardA));
  EXPECT_EQ(a.storedDefaults().value(QStringLiteral("teamSyncBaseURL")).toString(), address);

  // A team, at once: no restart.
  ASSERT_TRUE(createTeamSkippingTheKit(a, *cardA, QStringLiteral("Design Crew"), QStringLiteral("Ada")))
      << a.desktop().readText(*cardA).toStdString() << a.appLog().toStdString();
  const QString link = copyInviteLink(a, *cardA);
  ASSERT_FALSE(link.isEmpty()) << a.desktop().readText(*cardA).toStdString();
  // The iPhone tab now knows the service as well.
  ASSERT_TRUE(clickText(a, QStringLiteral("iPhone"), settingsSidebar(*cardA)));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Tavlin reaches the team service"), *cardA, 30000))
      << a.desktop().readText(*cardA).toStdString();
  a.screenshot(QStringLiteral("iphone-with-address"), around(*cardA));

  // B has Tavlin set up but no team service named.
  World b;
  ASSERT_TRUE(b.ready()) << b.problem().toStdString();
  auto keyringB = startKeyring(b);
  ASSERT_TRUE(keyringB);
  ASSERT_TRUE(b.startApp());
  const qint64 pidB = b.app()->pid();
  const std::optional<QRect> cardB = openSettingsTab(b, QStringLiteral("iPhone"));
  ASSERT_TRUE(cardB) << b.appLog().toStdString();
  // An address nothing answers at says so.
  ASSERT_TRUE(enterTeamService(b, *cardB, QStringLiteral("http://127.0.0.1:9")));
  ASSERT_TRUE(waitForText(b, QStringLiteral("can't reach a team service"), *cardB, 30000))
      << b.desktop().readText(*cardB).toStdString();
  b.screenshot(QStringLiteral("iphone-unreachable"), around(*cardB));
  ASSERT_TRUE(clickText(b, QStringLiteral("Team"), settingsSidebar(*cardB)));
  ASSERT_TRUE(waitForText(b, QStringLiteral("can't reach a team service"), *cardB, 30000))
      << b.desktop().readText(*cardB).toStdString();
  b.screenshot(QStringLiteral("team-unreachable"), around(*cardB));
  ASSERT_TRUE(enterTeamService(b, *cardB, address));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Tavlin reaches the team service"), *cardB, 30000))
      << b.desktop().readText(*cardB).toStdString();
  // The link, opened as the desktop opens it: handed to the running app.
  ASSERT_EQ(b.run(QStringLiteral(TAVLIN_EXECUTABLE), {link}), 0);
  ASSERT_TRUE(waitForText(b, QStringLiteral("Join Design Crew"), *cardB, 30000))
      << b.desktop().readText(*cardB).toStdString() << b.appLog().toStdString();
  b.screenshot(QStringLiteral("team-join-from-link"), around(*cardB));
  // The link needs no field of its own: only the name is asked for.
  const std::optional<QRect> nameLabel = waitForText(b, QStringLiteral("Your name"), *cardB);
  ASSERT_TRUE(nameLabel) << b.desktop().readText(*cardB).toStdString();
  ASSERT_TRUE(b.desktop().click(QPoint(nameLabel->left() + 60, nameLabel->bottom() + 18)));
  ASSERT_TRUE(b.desktop().key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(b.desktop().typeText(QStringLiteral("Grace")));
  ASSERT_TRUE(b.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Waiting for approval"), *cardB, 30000)) << b.appLog().toStdString();

  // A approves from its Team tab.
  ASSERT_TRUE(clickText(a, QStringLiteral("Team"), settingsSidebar(*cardA)));
  const std::optional<QRect> approve = waitForText(a, QStringLiteral("Approve"), *cardA, 30000);
  ASSERT_TRUE(approve) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(a.desktop().click(approve->center()));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Grace"), *cardA, 30000)) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(waitForText(b, QStringLiteral("Ada"), *cardB, 60000)) << b.desktop().readText(*cardB).toStdString();

  // A shares the note from its library; it arrives in B's "Shared" list.
  const std::optional<QRect> windowA = libraryWindow(a, a.app()->pid());
  ASSERT_TRUE(windowA);
  ASSERT_TRUE(openNoteMenu(a, *windowA, QStringLiteral("Quarterly"))) << a.desktop().readText(*windowA).toStdString();
  ASSERT_TRUE(a.desktop().chooseMenuEntry(a.app()->pid(), QStringLiteral("Share with Design Crew")))
      << a.desktop().readText(*windowA).toStdString();
  ASSERT_TRUE(waitForText(a, QStringLiteral("Only this note is shared"), *windowA))
      << a.desktop().readText(*windowA).toStdString();
  ASSERT_TRUE(a.desktop().key(QStringLiteral("Return")));
  const QRect detailA = libraryDetail(*windowA);
  ASSERT_TRUE(waitUntil([&] { return a.desktop().findText(QStringLiteral("Shared"), detailA).has_value() &&
                                     !a.desktop().findText(QStringLiteral("Sharing"), detailA).has_value(); },
                        60000))
      << a.desktop().readText(detailA).toStdString() << a.appLog().toStdString();

  const std::optional<QRect> windowB = libraryWindow(b, b.app()->pid());
  ASSERT_TRUE(windowB);
  ASSERT_TRUE(openSharedNote(b, *windowB, QStringLiteral("Quarterly"), 120000))
      << b.desktop().readText(*windowB).toStdString() << b.appLog().toStdString();
  ASSERT_TRUE(waitForText(b, QStringLiteral("Hire two designers"), libraryDetail(*windowB)))
      << b.desktop().readText(libraryDetail(*windowB)).toStdString();
  b.screenshot(QStringLiteral("team-shared-arrived"), *windowB);
  // The same two processes did it all.
  EXPECT_EQ(a.app()->pid(), pidA);
  EXPECT_EQ(b.app()->pid(), pidB);
}

}  // namespace
}  // namespace brevio::e2e
