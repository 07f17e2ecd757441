#include "ui/SegmentToggle.h"

#include "UiTestSupport.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

class SegmentToggleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toggle.resize(306, toggle.sizeHint().height());
    Theme::setAppearanceName(&toggle, QStringLiteral("light"));
    toggle.show();
    QObject::connect(&toggle, &SegmentToggle::selectionChanged, [this](int s) { changes.append(s); });
  }

  ScopedVirtualClock clock;
  SegmentToggle toggle{{QStringLiteral("Notes"), QStringLiteral("Transcript"), QStringLiteral("Ask")}, 0};
  QList<int> changes;
};

TEST_F(SegmentToggleTest, SegmentsShareTheTrack) {
  const QRectF a = toggle.segmentRect(0);
  const QRectF c = toggle.segmentRect(2);
  EXPECT_DOUBLE_EQ(a.left(), 3);
  EXPECT_DOUBLE_EQ(a.width(), (306 - 6 - 4) / 3.0);
  EXPECT_DOUBLE_EQ(c.right(), 303);
  EXPECT_DOUBLE_EQ(toggle.segmentRect(1).left() - a.right(), 2);
}

TEST_F(SegmentToggleTest, ClickingSlidesTheChipWithASpring) {
  const QRectF start = *toggle.chipRect();
  EXPECT_EQ(start, toggle.segmentRect(0));
  test::click(&toggle, toggle.segmentRect(2).center());
  EXPECT_EQ(toggle.selection(), 2);
  EXPECT_EQ(changes, QList<int>{2});
  clock->advance(80ms);
  const QRectF moving = *toggle.chipRect();
  EXPECT_GT(moving.left(), start.left());
  EXPECT_LT(moving.left(), toggle.segmentRect(2).left());
  clock->advance(1000ms);
  EXPECT_EQ(*toggle.chipRect(), toggle.segmentRect(2));
  EXPECT_EQ(toggle.labelFont(2).weight(), QFont::DemiBold);
  EXPECT_EQ(toggle.labelFont(0).weight(), QFont::Medium);

  // Clicking the selected segment sets it again and changes nothing visible.
  test::click(&toggle, toggle.segmentRect(2).center());
  EXPECT_EQ(changes, (QList<int>{2, 2}));
  EXPECT_EQ(*toggle.chipRect(), toggle.segmentRect(2));
}

TEST_F(SegmentToggleTest, ACallerChangeMovesTheChipAtOnce) {
  toggle.setSelection(1);
  EXPECT_EQ(*toggle.chipRect(), toggle.segmentRect(1));
  EXPECT_TRUE(changes.isEmpty());
}

TEST_F(SegmentToggleTest, OutOfRangeSelectionShowsNoChip) {
  for (int selection : {-1, 3}) {
    toggle.setSelection(selection);
    EXPECT_FALSE(toggle.chipRect().has_value());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(toggle.labelFont(i).weight(), QFont::Medium);
      EXPECT_EQ(toggle.labelColor(i), Theme::secondaryLabel(&toggle));
    }
  }
}

TEST_F(SegmentToggleTest, HoverWashSkipsTheSelectedSegment) {
  test::hoverAt(&toggle, toggle.segmentRect(0).center());
  EXPECT_EQ(toggle.hovered(), 0);
  EXPECT_FALSE(toggle.showsHoverWash(0));
  EXPECT_EQ(toggle.labelColor(0), Theme::primaryLabel(&toggle));
  test::hoverAt(&toggle, toggle.segmentRect(1).center());
  EXPECT_EQ(toggle.hovered(), 1);
  EXPECT_TRUE(toggle.showsHoverWash(1));
  EXPECT_EQ(toggle.labelColor(1), Theme::primaryLabel(&toggle, 0.85));
  test::leave(&toggle);
  EXPECT_FALSE(toggle.hovered().has_value());
}

TEST_F(SegmentToggleTest, ALateExitNeverClearsTheNewHover) {
  toggle.segmentEntered(1);
  toggle.segmentEntered(2);
  toggle.segmentExited(1);
  EXPECT_EQ(toggle.hovered(), 2);
  toggle.segmentExited(2);
  EXPECT_FALSE(toggle.hovered().has_value());
}

TEST_F(SegmentToggleTest, HeightFollowsTheTextOrTheContainer) {
  QFont font = Theme::system12();
  font.setWeight(QFont::DemiBold);
  EXPECT_EQ(toggle.sizeHint().height(), int(std::ceil(QFontMetricsF(font).height() + 16)));
  EXPECT_FALSE(UiEnvironment::controlHeight(&toggle).has_value());
  QWidget container;
  UiEnvironment::setControlHeight(&container, 30.0);
  SegmentToggle inside({QStringLiteral("One")}, 0, &container);
  EXPECT_EQ(inside.sizeHint().height(), 30);
  inside.resize(100, 30);
  EXPECT_DOUBLE_EQ(inside.segmentRect(0).height(), 24);
  EXPECT_DOUBLE_EQ(inside.segmentRect(0).width(), 94);  // one label fills the track
}

TEST_F(SegmentToggleTest, GlassInkBrightensUnselectedLabels) {
  UiEnvironment::setLiquidGlassInk(&toggle, true);
  EXPECT_EQ(toggle.labelColor(1), Theme::primaryLabel(&toggle, 0.8));
  toggle.segmentEntered(1);
  EXPECT_EQ(toggle.labelColor(1), Theme::primaryLabel(&toggle, 1.0));
}

}  // namespace
}  // namespace brevio
