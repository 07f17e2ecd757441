// Every sheet over Settings takes Escape for itself: it cancels that sheet
// and only it, so Settings stays open on the same tab, and nothing typed
// into Settings is lost with it.

#include "e2e/Desktop.h"
#include "e2e/Keyring.h"
#include "e2e/ScreenText.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/FakeTeamService.h"

#include <gtest/gtest.h>

#include <functional>

namespace brevio::e2e {
namespace {

QRect around(const QRect& card) { return card.adjusted(-20, -20, 20, 20); }

// One sheet: the tab it is opened from, how the user opens it, a text only
// the sheet shows, and a text of the tab that shows again once it is gone.
struct SheetCase {
  const char* name;
  QString tab;
  std::function<bool(World&, const QRect&)> open;
  QString sheetText;
  QString tabText;
};

TEST(E2ESheets, EscapeCancelsTheSheetAndOnlyTheSheet) {
  test::FakeTeamService service;
  test::FakeTeamServiceServer server{service};
  ASSERT_TRUE(server.listen());
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const std::unique_ptr<ChildProcess> keyring = startKeyring(world);
  ASSERT_TRUE(keyring);
  const std::optional<QRect> card = openTeamTab(world, server.baseUrl());
  ASSERT_TRUE(card) << world.appLog().toStdString();

  const SheetCase cases[] = {
      {"feedback", QStringLiteral("General"),
       [](World& w, const QRect& c) {
         // The row sits at the foot of the list of tabs.
         return clickText(w, QStringLiteral("Send feedback"), c) &&
                waitForText(w, QStringLiteral("Your message"), c) &&
                w.desktop().typeText(QStringLiteral("The export button is hard to find"));
       },
       QStringLiteral("Your message"), QStringLiteral("Appearance")},
      {"join a team", QStringLiteral("Team"),
       [](World& w, const QRect& c) { return clickText(w, QStringLiteral("Join a team"), c); },
       QStringLiteral("Paste the link"), QStringLiteral("Create a team")},
      {"create a team", QStringLiteral("Team"),
       [](World& w, const QRect& c) { return clickText(w, QStringLiteral("Create a team"), c); },
       QStringLiteral("Name your team"), QStringLiteral("Join a team")},
      {"iPhone Recovery Kit gate", QStringLiteral("iPhone"),
       [](World& w, const QRect& c) { return clickText(w, QStringLiteral("Connect iPhone"), c, 30000); },
       QStringLiteral("Save your Recovery Kit"), QStringLiteral("Connect iPhone")},
  };
  for (const SheetCase& sheet : cases) {
    SCOPED_TRACE(sheet.name);
    ASSERT_TRUE(clickText(world, sheet.tab, settingsSidebar(*card))) << world.desktop().readText(*card).toStdString();
    ASSERT_TRUE(sheet.open(world, *card)) << world.desktop().readText(*card).toStdString();
    ASSERT_TRUE(waitForText(world, sheet.sheetText, *card, 30000))
        << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
    world.screenshot(QStringLiteral("sheet-%1").arg(QString::fromLatin1(sheet.name).replace(u' ', u'-')), around(*card));
    ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(sheet.sheetText, *card); }, 10000))
        << "Escape left the sheet up; the card reads:\n" << world.desktop().readText(*card).toStdString();
    // Settings is still open on the same tab.
    EXPECT_TRUE(waitForText(world, sheet.tabText, *card, 10000))
        << "Escape took more than the sheet; the screen reads:\n" << world.desktop().readText().toStdString();
    EXPECT_TRUE(world.desktop().findText(QStringLiteral("General"), settingsSidebar(*card)))
        << world.desktop().readText().toStdString();
    world.screenshot(QStringLiteral("sheet-%1-escaped").arg(QString::fromLatin1(sheet.name).replace(u' ', u'-')),
                     around(*card));
  }

  // The pairing card past the gate takes Escape the same way.
  ASSERT_TRUE(connectIPhonePastTheKit(world, *card))
      << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  world.screenshot(QStringLiteral("sheet-pairing"), around(*card));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("Point your iPhone"), *card); }, 10000))
      << world.desktop().readText(*card).toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("Connect iPhone"), *card, 10000))
      << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("sheet-pairing-escaped"), around(*card));
}

}  // namespace
}  // namespace brevio::e2e
