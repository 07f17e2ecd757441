#include "AnnounceFixture.h"

#include "onboarding/announce/WhatsNewPanelCard.h"
#include "platform/core/NotificationCenter.h"

#include <QLabel>

namespace brevio::test {

namespace {

class WhatsNewPanelCardTest : public AnnounceTest {
 protected:
  void SetUp() override {
    AnnounceTest::SetUp();
    NotificationCenter::shared().observe(QLatin1String(kPanelPlacementChangedNotification), &m_context,
                                         [this](const QVariant&) { ++m_posted; });
  }

  std::unique_ptr<WhatsNewPanelCard> makeCard() {
    auto card = std::make_unique<WhatsNewPanelCard>([] {}, [] {});
    card->setAttribute(Qt::WA_DontShowOnScreen);
    card->show();
    return card;
  }

  QObject m_context;
  int m_posted = 0;
};

TEST_F(WhatsNewPanelCardTest, OpensOnTheStoredPlacementAndWritesNothing) {
  for (const auto& [stored, expected] :
       QList<std::pair<QString, PanelPlacement>>{{QString(), PanelPlacement::automatic},
                                                  {QStringLiteral("automatic"), PanelPlacement::automatic},
                                                  {QStringLiteral("alwaysFloating"), PanelPlacement::alwaysFloating}}) {
    if (stored.isEmpty())
      defaults().remove(QLatin1String(kPanelPlacementKey));
    else
      defaults().set(QLatin1String(kPanelPlacementKey), stored);
    auto card = makeCard();
    EXPECT_EQ(card->placement(), expected);
    EXPECT_EQ(card->placementStage()->placement(), expected);
    EXPECT_TRUE(card->placementStage()->tile(expected)->selected());
    EXPECT_EQ(card->messageLabel()->text(), WhatsNewPanelCard::message(expected));
    card.reset();
    EXPECT_EQ(defaults().string(QLatin1String(kPanelPlacementKey)).value_or(QString()), stored);
  }
  EXPECT_EQ(m_posted, 0);
}

TEST_F(WhatsNewPanelCardTest, ClickingATileStoresThePlacementOnce) {
  auto card = makeCard();
  PlacementTile* floating = card->placementStage()->tile(PanelPlacement::alwaysFloating);
  floating->click();
  EXPECT_EQ(defaults().string(QLatin1String(kPanelPlacementKey)), QStringLiteral("alwaysFloating"));
  EXPECT_EQ(m_posted, 1);
  EXPECT_TRUE(floating->selected());
  EXPECT_FALSE(card->placementStage()->tile(PanelPlacement::automatic)->selected());
  EXPECT_EQ(card->messageLabel()->text(), WhatsNewPanelCard::message(PanelPlacement::alwaysFloating));
  // The selected tile again: nothing stored, nothing posted.
  floating->click();
  EXPECT_EQ(m_posted, 1);
  card->placementStage()->tile(PanelPlacement::automatic)->click();
  EXPECT_EQ(defaults().string(QLatin1String(kPanelPlacementKey)), QStringLiteral("automatic"));
  EXPECT_EQ(m_posted, 2);
}

TEST_F(WhatsNewPanelCardTest, FollowsAChangeMadeInSettings) {
  auto card = makeCard();
  storePanelPrefersFloating(true);
  EXPECT_EQ(card->placement(), PanelPlacement::alwaysFloating);
  EXPECT_TRUE(card->placementStage()->tile(PanelPlacement::alwaysFloating)->selected());
  EXPECT_EQ(card->messageLabel()->text(), WhatsNewPanelCard::message(PanelPlacement::alwaysFloating));
  EXPECT_EQ(m_posted, 1);
}

TEST_F(WhatsNewPanelCardTest, HoverMarksOnlyTheTileUnderThePointer) {
  auto card = makeCard();
  WhatsNewPlacementStage* stage = card->placementStage();
  stage->setHovered(PanelPlacement::alwaysFloating, true);
  EXPECT_TRUE(stage->tile(PanelPlacement::alwaysFloating)->hovered());
  // A late exit of the other tile leaves this hover alone.
  stage->setHovered(PanelPlacement::automatic, false);
  EXPECT_EQ(stage->hoveredPlacement(), PanelPlacement::alwaysFloating);
  stage->setHovered(PanelPlacement::alwaysFloating, false);
  EXPECT_EQ(stage->hoveredPlacement(), std::nullopt);
}

}  // namespace

}  // namespace brevio::test
