#include "ui/InstantTip.h"

#include "UiTestSupport.h"
#include "platform/core/Clock.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(InstantTipPlacement, BelowWhenThereIsRoomElseAbove) {
  const QSizeF bubble(60, 20);
  auto below = InstantTipLayer::place(QSizeF(400, 300), QRectF(100, 50, 26, 26), bubble);
  EXPECT_TRUE(below.below);
  EXPECT_EQ(below.anchor, QPointF(113, 83));
  EXPECT_EQ(below.bubble, QRectF(83, 83, 60, 20));

  // Exactly enough room below still goes below; one point less goes above.
  auto tight = InstantTipLayer::place(QSizeF(400, 76 + 7 + 20), QRectF(100, 50, 26, 26), bubble);
  EXPECT_TRUE(tight.below);
  auto above = InstantTipLayer::place(QSizeF(400, 76 + 7 + 19), QRectF(100, 50, 26, 26), bubble);
  EXPECT_FALSE(above.below);
  EXPECT_EQ(above.anchor, QPointF(113, 43));
  EXPECT_EQ(above.bubble, QRectF(83, 23, 60, 20));
}

TEST(InstantTipPlacement, StaysFourPointsInsideTheSides) {
  const QSizeF bubble(100, 20);
  auto left = InstantTipLayer::place(QSizeF(400, 300), QRectF(0, 10, 20, 20), bubble);
  EXPECT_DOUBLE_EQ(left.bubble.left(), 4);
  auto right = InstantTipLayer::place(QSizeF(400, 300), QRectF(390, 10, 10, 20), bubble);
  EXPECT_DOUBLE_EQ(right.bubble.right(), 396);
  // Wider than the window less 8: starts 4 pt from the left edge.
  auto wide = InstantTipLayer::place(QSizeF(100, 300), QRectF(60, 10, 20, 20), QSizeF(150, 20));
  EXPECT_DOUBLE_EQ(wide.bubble.left(), 4);
}

TEST(InstantTipBubble, FortyThreeCharactersMakeABlock) {
  const QString short42(42, QLatin1Char('a'));
  const QString long43(43, QLatin1Char('a'));
  EXPECT_FALSE(InstantTipLayer::isBlock(short42));
  EXPECT_TRUE(InstantTipLayer::isBlock(long43));
  EXPECT_DOUBLE_EQ(InstantTipLayer::bubbleSize(long43).width(), 260);
  // Characters as the user sees them: combining marks do not count extra.
  const QString accented = QString(42, QLatin1Char('e')).replace(0, 1, QStringLiteral("e\u0301"));
  EXPECT_FALSE(InstantTipLayer::isBlock(accented));
}

class InstantTipWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    root.resize(400, 300);
    first = new QPushButton(QStringLiteral("A"), &root);
    first->setGeometry(20, 20, 40, 26);
    second = new QPushButton(QStringLiteral("B"), &root);
    second->setGeometry(100, 260, 40, 26);
    layer = InstantTipLayer::install(&root);
    root.show();
  }

  ScopedVirtualClock clock;
  QWidget root;
  QPushButton* first = nullptr;
  QPushButton* second = nullptr;
  InstantTipLayer* layer = nullptr;
};

TEST_F(InstantTipWindow, DelayedTipWaitsAndLeavingCancelsIt) {
  instantTip(first, QStringLiteral("Tag this meeting"), 0.7);
  test::hoverAt(first, QPointF(5, 5));
  clock->advance(500ms);
  EXPECT_FALSE(layer->shownText().has_value());
  test::leave(first);
  clock->advance(300ms);
  EXPECT_FALSE(layer->shownText().has_value());  // a cancelled wait never shows

  test::hoverAt(first, QPointF(5, 5));  // a full new wait
  clock->advance(600ms);
  EXPECT_FALSE(layer->shownText().has_value());
  test::hoverAt(first, QPointF(8, 8));  // moving inside does not restart it
  clock->advance(100ms);
  ASSERT_TRUE(layer->shownText().has_value());
  EXPECT_EQ(layer->shownText()->toStdString(), "Tag this meeting");
  test::leave(first);
  EXPECT_FALSE(layer->shownText().has_value());  // removal is immediate
}

TEST_F(InstantTipWindow, ImmediateTipFadesAndGrowsInOnce) {
  instantTip(first, QStringLiteral("Copy"), 0);
  test::hoverAt(first, QPointF(5, 5));
  ASSERT_TRUE(layer->shownText().has_value());
  EXPECT_DOUBLE_EQ(layer->presentation(), 0);
  clock->advance(100ms);
  const double partly = layer->presentation();
  EXPECT_GT(partly, 0.3);
  clock->advance(1000ms);
  EXPECT_NEAR(layer->presentation(), 1, 1e-9);
  test::hoverAt(first, QPointF(9, 9));  // moving keeps it without a new animation
  EXPECT_NEAR(layer->presentation(), 1, 1e-9);

  // A changed text shows anew.
  instantTip(first, QStringLiteral("Copied"), 0);
  EXPECT_EQ(layer->shownText()->toStdString(), "Copied");
  EXPECT_DOUBLE_EQ(layer->presentation(), 0);
}

TEST_F(InstantTipWindow, EmptyTextNeverShows) {
  instantTip(first, QString(), 0);
  test::hoverAt(first, QPointF(5, 5));
  EXPECT_FALSE(layer->shownText().has_value());
  instantTip(second, QString(), 0.7);
  test::hoverAt(second, QPointF(5, 5));
  clock->advance(1000ms);
  EXPECT_FALSE(layer->shownText().has_value());
}

TEST_F(InstantTipWindow, AControlNearTheBottomShowsItsTipAbove) {
  instantTip(second, QStringLiteral("Play from 1:05"), 0);
  test::hoverAt(second, QPointF(5, 5));
  const auto placement = layer->shownPlacement();
  ASSERT_TRUE(placement.has_value());
  EXPECT_FALSE(placement->below);
  EXPECT_DOUBLE_EQ(placement->bubble.bottom(), 260 - 7);
}

TEST_F(InstantTipWindow, OnlyTheFirstPublisherInViewOrderIsDrawn) {
  instantTip(first, QStringLiteral("first"), 0);
  instantTip(second, QStringLiteral("second"), 0);
  test::hoverAt(second, QPointF(5, 5));
  test::hoverAt(first, QPointF(5, 5));
  EXPECT_EQ(layer->shownText()->toStdString(), "first");
  test::leave(first);
  EXPECT_EQ(layer->shownText()->toStdString(), "second");
}

TEST(InstantTip, AWindowWithoutALayerShowsNothing) {
  QWidget root;
  auto* button = new QPushButton(&root);
  InstantTipModifier* modifier = instantTip(button, QStringLiteral("tip"), 0);
  test::hoverAt(button, QPointF(1, 1));
  EXPECT_TRUE(modifier->isHovering());
  EXPECT_EQ(InstantTipLayer::find(button), nullptr);
}

}  // namespace
}  // namespace brevio
