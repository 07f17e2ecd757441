// Team membership as two people meet it, each on their own computer (two
// worlds) against one team service on loopback: on A, Settings › Team
// creates a team, saves its Recovery Kit as a PDF and copies an invite link;
// on B the link is pasted into the join sheet; A approves B; both list each
// other. A first skips the kit, then shows it again from the Security row.
// The PDF, read back as text, holds the recovery key, and that key opens
// the team key the service keeps for the team. Last, A removes B, which
// replaces the team key.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Keyring.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/FakeTeamService.h"
#include "team/RecoveryKey.h"
#include "team/TeamKeys.h"
#include "team/TeamBase64.h"

#include "platform/core/Crypto.h"

#include <QFile>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

QString readPdf(World& world, const QString& path) {
  QByteArray text;
  world.run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}, &text);
  return QString::fromUtf8(text);
}

// A kit skipped for now stays on offer: Settings closed and opened again,
// and the app started again, still show it from the keyring.
TEST(E2ETeam, ASkippedKitIsStillOfferedWhenSettingsOpensAgainAndAfterARelaunch) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  auto keyring = startKeyring(world);
  ASSERT_TRUE(keyring);
  std::optional<QRect> card = openTeamTab(world, server.baseUrl());
  ASSERT_TRUE(card) << world.appLog().toStdString();
  ASSERT_TRUE(createTeamSkippingTheKit(world, *card, QStringLiteral("Design Crew"), QStringLiteral("Ada")))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();

  // The tab shows the team once the app has read it back from the keyring:
  // the wheel is turned over a page that is there, until the row shows.
  const auto kitOffered = [&](const QString& picture) {
    std::optional<QRect> notSaved;
    if (waitForText(world, QStringLiteral("Your computers"), *card, 120000))
      waitUntil([&] { return (notSaved = world.desktop().scrollUntilText(QStringLiteral("Not saved yet"), *card)).has_value(); },
                120000);
    world.screenshot(picture, card->adjusted(-20, -20, 20, 20));
    if (!notSaved) return false;
    const QRect row(card->left(), notSaved->top() - 30, card->width(), notSaved->height() + 60);
    return clickText(world, QStringLiteral("Show"), row, 60000) &&
           waitForText(world, QStringLiteral("Save your Recovery Kit"), *card, 60000).has_value() &&
           world.desktop().key(QStringLiteral("Escape"));
  };
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(closeSettings(world, *libraryWindow(world, pid)));
  card = openSettingsTab(world, QStringLiteral("Team"));
  ASSERT_TRUE(card);
  EXPECT_TRUE(kitOffered(QStringLiteral("team-kit-skipped-settings-again")))
      << world.desktop().readText(*card).toStdString();

  world.stopApp();
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-relaunched")));
  card = openSettingsTab(world, QStringLiteral("Team"));
  ASSERT_TRUE(card) << world.appLog().toStdString();
  EXPECT_TRUE(kitOffered(QStringLiteral("team-kit-skipped-relaunched")))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
}

TEST(E2ETeam, CreateInviteJoinApproveAndTheKitOpensTheTeamKey) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server(service);
  ASSERT_TRUE(server.listen());

  World a;
  ASSERT_TRUE(a.ready()) << a.problem().toStdString();
  auto keyringA = startKeyring(a);
  ASSERT_TRUE(keyringA);
  const std::optional<QRect> cardA = openTeamTab(a, server.baseUrl());
  ASSERT_TRUE(cardA) << a.appLog().toStdString();
  ASSERT_TRUE(waitForText(a, QStringLiteral("Team sync"), *cardA)) << a.desktop().readText(*cardA).toStdString();
  a.screenshot(QStringLiteral("team-a-no-team"), cardA->adjusted(-20, -20, 20, 20));

  // Create: the team's name, the person's name, the Recovery Kit.
  ASSERT_TRUE(clickText(a, QStringLiteral("Create a team"), *cardA));
  const std::optional<QRect> naming = waitForText(a, QStringLiteral("Name your team"), *cardA);
  a.screenshot(QStringLiteral("team-a-create"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(naming) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(a.desktop().typeText(QStringLiteral("Design Crew")));
  a.screenshot(QStringLiteral("team-a-name"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(a.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitForText(a, QStringLiteral("What's your name?"), *cardA));
  ASSERT_TRUE(a.desktop().key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(a.desktop().typeText(QStringLiteral("Ada")));
  ASSERT_TRUE(a.desktop().key(QStringLiteral("Return")));
  const std::optional<QRect> kitTitle = waitForText(a, QStringLiteral("Save your Recovery Kit"), *cardA, 30000);
  a.screenshot(QStringLiteral("team-a-kit"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(kitTitle) << a.desktop().readText(*cardA).toStdString() << a.appLog().toStdString();

  // The kit skipped for now: the Security row says it is not saved and
  // offers to show it again.
  ASSERT_TRUE(clickText(a, QStringLiteral("Skip for now"), *cardA));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Your computers"), *cardA, 30000)) << a.desktop().readText(*cardA).toStdString();
  const auto scroll = [&](Desktop::Button direction) {
    for (int step = 0; step < 8; ++step) ASSERT_TRUE(a.desktop().click(cardA->center(), direction));
  };
  scroll(Desktop::Button::WheelDown);
  const std::optional<QRect> notSaved = waitForText(a, QStringLiteral("Not saved yet"), *cardA);
  a.screenshot(QStringLiteral("team-a-kit-skipped"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(notSaved) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(clickText(a, QStringLiteral("Show"), *cardA));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Save your Recovery Kit"), *cardA));

  // The kit as a PDF, through the save dialog.
  ASSERT_TRUE(clickText(a, QStringLiteral("Save as PDF"), *cardA));
  const std::optional<QRect> dialog = waitForText(a, QStringLiteral("File name"), std::nullopt);
  a.screenshot(QStringLiteral("team-a-save-dialog"));
  ASSERT_TRUE(dialog) << a.desktop().readText(std::nullopt).toStdString();
  const QString pdf = a.home() + QStringLiteral("/Design Crew Recovery Kit.pdf");
  ASSERT_TRUE(a.desktop().key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(a.desktop().typeText(pdf));
  a.screenshot(QStringLiteral("team-a-save-kit"));
  ASSERT_TRUE(a.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(pdf); }, 20000));
  // Saving does not tick the box; the person does, on its sentence.
  ASSERT_TRUE(clickText(a, QStringLiteral("somewhere safe"), *cardA));
  a.screenshot(QStringLiteral("team-a-kit-ticked"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(clickText(a, QStringLiteral("Done"), *cardA));
  const std::optional<QRect> kept = waitForText(a, QStringLiteral("Saved when"), *cardA, 30000);
  a.screenshot(QStringLiteral("team-a-joined"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(kept) << a.desktop().readText(*cardA).toStdString();
  scroll(Desktop::Button::WheelUp);

  // The invite link, copied as a person would copy it to send it.
  const QString link = copyInviteLink(a, *cardA, QStringLiteral("team-a-invite"));
  ASSERT_FALSE(link.isEmpty()) << a.desktop().readText(*cardA).toStdString();

  // B pastes the link and waits to be let in.
  World b;
  ASSERT_TRUE(b.ready()) << b.problem().toStdString();
  auto keyringB = startKeyring(b);
  ASSERT_TRUE(keyringB);
  const std::optional<QRect> cardB = openTeamTab(b, server.baseUrl());
  ASSERT_TRUE(cardB) << b.appLog().toStdString();
  ASSERT_TRUE(clickText(b, QStringLiteral("Join a team"), *cardB));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Paste the link"), *cardB));
  ASSERT_TRUE(b.desktop().typeText(link));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Join Design Crew"), *cardB)) << b.desktop().readText(*cardB).toStdString();
  b.screenshot(QStringLiteral("team-b-join"), cardB->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(b.desktop().key(QStringLiteral("Tab")));
  ASSERT_TRUE(b.desktop().key(QStringLiteral("ctrl+a")));
  ASSERT_TRUE(b.desktop().typeText(QStringLiteral("Grace")));
  ASSERT_TRUE(b.desktop().key(QStringLiteral("Return")));
  ASSERT_TRUE(waitForText(b, QStringLiteral("Waiting for approval"), *cardB, 30000))
      << b.desktop().readText(*cardB).toStdString() << b.appLog().toStdString();
  b.screenshot(QStringLiteral("team-b-waiting"), cardB->adjusted(-20, -20, 20, 20));

  // A sees B waiting (the tab reloads when it is shown again) and approves.
  const QRect sidebarA(cardA->left(), cardA->top(), 170, cardA->height() - 60);
  ASSERT_TRUE(clickText(a, QStringLiteral("General"), sidebarA));
  ASSERT_TRUE(clickText(a, QStringLiteral("Team"), sidebarA));
  const std::optional<QRect> approve = waitForText(a, QStringLiteral("Approve"), *cardA, 30000);
  a.screenshot(QStringLiteral("team-a-waiting-for-approval"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(approve) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(a.desktop().click(approve->center()));
  ASSERT_TRUE(waitUntil([&] { return a.desktop().findText(QStringLiteral("Approve"), *cardA) == std::nullopt; }, 30000));
  ASSERT_TRUE(waitForText(a, QStringLiteral("Grace"), *cardA, 30000)) << a.desktop().readText(*cardA).toStdString();
  a.screenshot(QStringLiteral("team-a-both"), cardA->adjusted(-20, -20, 20, 20));

  // B is let in within the waiting screen's poll and lists A.
  ASSERT_TRUE(waitForText(b, QStringLiteral("Ada"), *cardB, 60000)) << b.desktop().readText(*cardB).toStdString();
  b.screenshot(QStringLiteral("team-b-joined"), cardB->adjusted(-20, -20, 20, 20));

  // The Recovery Kit's text holds the key, and the key opens the team key
  // the service keeps: the way back in when every computer is lost.
  const QString kitText = readPdf(a, pdf);
  const QRegularExpression keyPattern(QStringLiteral("T1(-[0-9A-Z]{6}){9}"));
  const QRegularExpressionMatch match = keyPattern.match(kitText);
  ASSERT_TRUE(match.hasMatch()) << kitText.toStdString();
  const RecoveryKey recovery = RecoveryKey::fromText(match.captured(0));
  // The first team the service made.
  const auto team = service.team(QStringLiteral("t-1"));
  ASSERT_TRUE(team);
  const auto copy = jsonObjectFromBase64Text(team->recoveryWrap);
  ASSERT_TRUE(copy);
  const qint64 epoch = copy->value(QStringLiteral("epoch")).toInteger();
  const auto opened = crypto::open(
      crypto::Aead::ChaCha20Poly1305, deriveTeamSubkey(recovery.secret, TeamLabels::kRecoveryWrapInfo),
      *fromBase64Text(copy->value(QStringLiteral("ciphertext")).toString()),
      teamAssociatedData({QString::fromLatin1(TeamLabels::kEpochAssociatedData), decimalText(epoch)}));
  ASSERT_TRUE(opened.plaintext);
  EXPECT_EQ(opened.plaintext->size(), 32);
  EXPECT_EQ(team->devices.size(), 2);

  // A removes Grace from the row's menu: her computer is cut off and the
  // team key is replaced, so notes shared from now on are closed to her.
  const std::optional<QRect> grace = waitForText(a, QStringLiteral("Grace"), *cardA);
  ASSERT_TRUE(grace) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(a.desktop().click(QPoint(cardA->right() - 63, grace->center().y() + 13)));
  a.screenshot(QStringLiteral("team-a-person-menu"));  // the menu may reach past the window
  ASSERT_TRUE(a.desktop().chooseMenuEntry(a.app()->pid(), QStringLiteral("Remove from team")));
  const std::optional<QRect> confirm = waitForText(a, QStringLiteral("Remove Grace?"), *cardA);
  a.screenshot(QStringLiteral("team-a-confirm-remove"), cardA->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(confirm) << a.desktop().readText(*cardA).toStdString();
  // The light-on-dark "Remove" does not read back as text: it sits at the
  // sheet's far end on the row of "Cancel", which lines up with the title.
  const std::optional<QRect> cancel = waitForText(a, QStringLiteral("Cancel"), *cardA);
  ASSERT_TRUE(cancel) << a.desktop().readText(*cardA).toStdString();
  ASSERT_TRUE(a.desktop().click(QPoint(confirm->left() + 356, cancel->center().y())));
  ASSERT_TRUE(waitUntil([&] { return service.team(QStringLiteral("t-1"))->devices.size() == 1; }, 30000))
      << a.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return service.team(QStringLiteral("t-1"))->epoch == epoch + 1; }, 30000))
      << a.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !a.desktop().findText(QStringLiteral("Grace"), *cardA).has_value(); }, 30000))
      << a.desktop().readText(*cardA).toStdString();
  a.screenshot(QStringLiteral("team-a-removed"), cardA->adjusted(-20, -20, 20, 20));
}

}  // namespace
}  // namespace brevio::e2e
