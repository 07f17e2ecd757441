#include "ui/ButtonStyles.h"
#include "ui/CheckboxMark.h"
#include "ui/CrispText.h"
#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/TranscriptActions.h"
#include "ui/UiEnvironment.h"

#include "UiTestSupport.h"
#include "platform/core/Clock.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

Icon::ColorSource black() {
  return [](const QWidget*) { return QColor(Qt::black); };
}

TEST(IconView, AGlyphAtRestIsOneOpaqueGroup) {
  const QList<IconLayerGroup> groups = iconLayerGroups(AppIcon::library, nullptr);
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups.first().opacityKey, 1000);
  EXPECT_EQ(groups.first().layers, (QList<int>{0, 1, 2, 3}));
}

TEST(IconView, LayersOfEqualOpacityShareAGroupDrawnBeforeTheOpaqueOne) {
  IconMotionEngine engine;
  engine.configure(layerOrigins(AppIcon::speakerHigh));
  for (int layer : {0, 2}) {
    IconMotionStep fade;
    fade.layer = layer;
    fade.channel = MotionChannel::op;
    fade.kind = IconMotionStep::Kind::set;
    fade.value = 0.5;
    engine.apply(fade);
  }
  const QList<IconLayerGroup> groups = iconLayerGroups(AppIcon::speakerHigh, &engine);
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups.at(0).opacityKey, 500);
  EXPECT_EQ(groups.at(0).layers, (QList<int>{0, 2}));
  EXPECT_EQ(groups.at(1).layers, (QList<int>{1}));
}

TEST(IconView, FlushLeftMovesTheInkToTheEdge) {
  for (bool flush : {false, true}) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintIcon(painter, QRectF(0, 0, 24, 24), AppIcon::check, Qt::black, flush);
    painter.end();
    int firstInkColumn = 24;
    for (int x = 0; x < 24 && firstInkColumn == 24; ++x)
      for (int y = 0; y < 24; ++y)
        if (qAlpha(image.pixel(x, y)) > 0) {
          firstInkColumn = x;
          break;
        }
    EXPECT_EQ(firstInkColumn, flush ? 0 : 4);
  }
}

TEST(IconView, HoverPlaysAOneShotToItsEndAndThenStopsTheClock) {
  ScopedVirtualClock clock;
  Icon icon(AppIcon::ellipsis, 16, black());
  icon.setMotionActive(true);
  EXPECT_TRUE(icon.motion().isAnimating());
  icon.setMotionActive(false);  // leaving at once does not cut a one-shot short
  clock->advance(100ms);
  EXPECT_TRUE(icon.motion().isAnimating());
  EXPECT_FALSE(icon.motion().engine().isSettled());
  clock->advance(3000ms);
  EXPECT_FALSE(icon.motion().isAnimating());
  EXPECT_TRUE(icon.motion().engine().isSettled());
  EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST(IconView, ReduceMotionAndStartingValuesLeaveTheGlyphStill) {
  ScopedVirtualClock clock;
  Icon icon(AppIcon::gear, 16, black());
  UiEnvironment::setReduceMotion(&icon, true);
  icon.setMotionActive(true);
  EXPECT_FALSE(icon.motion().isAnimating());
  EXPECT_EQ(icon.motion().engine().slotCount(), 0);
  icon.setMotionTrigger(0);  // the starting value is no change
  EXPECT_FALSE(icon.motion().isAnimating());
}

TEST(IconView, ATriggerRestartsTheChoreographyFromItsStart) {
  ScopedVirtualClock clock;
  Icon icon(AppIcon::caretDown, 16, black());
  icon.setMotionTrigger(3);
  clock->advance(300ms);
  EXPECT_GT(icon.motion().engine().clock(), 0.2);
  icon.setMotionTrigger(4);
  EXPECT_EQ(icon.motion().engine().clock(), 0);
  clock->advance(4000ms);
  EXPECT_EQ(icon.motion().engine().value(1, MotionChannel::rot), 0);
}

TEST(IconView, HoverButtonsOpenTheGlyphGateOneTurnLater) {
  ScopedVirtualClock clock;
  RoundIconButtonOptions options;
  options.motionOnHover = true;
  RoundIconButton button(options, QStringLiteral("Gear"), {}, iconLabel(AppIcon::gear, 16, [] { return Qt::black; }));
  button.resize(button.sizeHint());
  button.show();
  test::hoverAt(&button, QRectF(button.rect()).center());
  EXPECT_FALSE(button.iconMotion().isActive());
  QCoreApplication::processEvents();
  EXPECT_TRUE(button.iconMotion().isActive());
  EXPECT_TRUE(button.iconMotion().isAnimating());
  test::leave(&button);
  QCoreApplication::processEvents();
  EXPECT_FALSE(button.iconMotion().isActive());

  // A held glyph opens once shown, without the pointer.
  options.motionOnHover = false;
  options.motionHeld = true;
  RoundIconButton held(options, QStringLiteral("Mic"), {}, iconLabel(AppIcon::microphone, 16, [] { return Qt::black; }));
  held.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(held.iconMotion().isActive());
  EXPECT_TRUE(held.iconMotion().engine().isHolding());

  // Without motion options hovering never moves the glyph; a tap does when asked.
  options.motionHeld = false;
  options.motionOnTap = true;
  RoundIconButton tapped(options, QStringLiteral("X"), {}, iconLabel(AppIcon::x, 16, [] { return Qt::black; }));
  tapped.resize(tapped.sizeHint());
  tapped.show();
  test::hoverAt(&tapped, QRectF(tapped.rect()).center());
  QCoreApplication::processEvents();
  EXPECT_FALSE(tapped.iconMotion().isActive());
  test::click(&tapped);
  EXPECT_EQ(tapped.iconMotion().trigger(), 1);
  EXPECT_TRUE(tapped.iconMotion().isAnimating());
}

TEST(CopyAction, EachResetLetsGoOfItsTimerOnceItHasRun) {
  ScopedVirtualClock clock;
  CopyAction copy(QStringLiteral("Copy"), 22, 12, true, [] { return QStringLiteral("x"); });
  copy.resize(copy.sizeHint());
  copy.show();
  for (int press = 0; press < 5; ++press) {
    test::click(&copy);
    clock->advance(400ms);
  }
  EXPECT_GT(copy.pendingResets(), 0);
  clock->advance(2000ms);
  EXPECT_EQ(copy.pendingResets(), 0);
  EXPECT_FALSE(copy.isCopied());
}

TEST(CrispText, DigitsCanTakeOneWidthAndSpacesAddNoOutline) {
  const CrispTextLayout ten = layoutCrispText(QStringLiteral("10:00"), 13, QFont::DemiBold, true);
  const CrispTextLayout eleven = layoutCrispText(QStringLiteral("11:11"), 13, QFont::DemiBold, true);
  EXPECT_EQ(ten.frame().width(), eleven.frame().width());
  EXPECT_GT(ten.frame().height(), 0);
  EXPECT_NEAR(ten.frame().height(), std::ceil(ten.ascent + ten.descent), 1e-9);

  const CrispTextLayout joined = layoutCrispText(QStringLiteral("ab"), 12, QFont::Normal, false);
  const CrispTextLayout spaced = layoutCrispText(QStringLiteral("a b"), 12, QFont::Normal, false);
  EXPECT_GT(spaced.width, joined.width);
  EXPECT_EQ(spaced.path.elementCount(), joined.path.elementCount());

  const CrispTextLayout empty = layoutCrispText(QString(), 12, QFont::Normal, false);
  EXPECT_EQ(empty.frame(), QSize(0, 0));
  EXPECT_TRUE(empty.path.isEmpty());
}

TEST(CheckboxMark, CheckingSpringsTheDiscUpAndReduceMotionOnlyFades) {
  ScopedVirtualClock clock;
  CheckboxMark mark(false, 18, QColor(Qt::blue), true);
  EXPECT_EQ(mark.discScale(), 0.5);
  EXPECT_EQ(mark.discOpacity(), 0);
  mark.setHovered(true);
  clock->advance(200ms);
  EXPECT_NEAR(mark.washColor().alphaF(), 0.08, 0.005);
  EXPECT_EQ(mark.ringColor(), Theme::secondaryLabel(&mark));
  mark.setDone(true);
  clock->advance(90ms);  // the check waits a tenth of a second for the disc
  EXPECT_EQ(mark.checkReveal(), 0);
  EXPECT_EQ(mark.checkOpacity(), 0);
  EXPECT_GT(mark.discOpacity(), 0);
  clock->advance(60ms);
  EXPECT_GT(mark.checkReveal(), 0);
  clock->advance(1500ms);
  EXPECT_EQ(mark.discScale(), 1);
  EXPECT_EQ(mark.checkReveal(), 1);
  EXPECT_EQ(mark.washColor().alphaF(), 0);  // no wash once done
  EXPECT_EQ(mark.checkColor(), QColor(Qt::white));

  CheckboxMark calm(false, 18, QColor(Qt::blue), true);
  UiEnvironment::setReduceMotion(&calm, true);
  calm.setDone(true);
  clock->advance(100ms);
  EXPECT_EQ(calm.discScale(), 1);  // full size, only fading in
  EXPECT_GT(calm.discOpacity(), 0);
  EXPECT_LT(calm.discOpacity(), 1);
}

}  // namespace
}  // namespace brevio
