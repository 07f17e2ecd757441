#include "ui/ButtonStyles.h"
#include "ui/GlassPillButton.h"
#include "ui/InstantTip.h"
#include "ui/LibraryButtons.h"
#include "ui/RoundIconButton.h"

#include "UiTestSupport.h"
#include "platform/core/Clock.h"
#include "ui/UiEnvironment.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

ButtonLabel textLabel(const QString& text) { return ButtonLabel{text, Theme::system12(), std::nullopt, {}, {}}; }

TEST(ButtonStyles, DefaultCapsuleIsPaddedAndHasItsHairline) {
  const CapsuleButtonStyle style;
  EXPECT_EQ(style.fill.light, Theme::ink07().light);
  ASSERT_TRUE(style.stroke.has_value());
  EXPECT_EQ(style.stroke->dark, Theme::ink12().dark);
  EXPECT_DOUBLE_EQ(style.scale, 1.05);
  EXPECT_TRUE(style.hover);
  EXPECT_FALSE(style.iconMotion);

  StyledButton button(style);
  button.setLabel(textLabel(QStringLiteral("Pause")));
  const QSizeF label = button.labelSize();
  EXPECT_EQ(button.sizeHint(), QSize(int(std::ceil(label.width() + 24)), int(std::ceil(label.height() + 12))));
}

TEST(ButtonStyles, FixedHeightsAndSquares) {
  CapsuleButtonStyle tall;
  tall.height = 38;
  StyledButton capsule(tall);
  capsule.setLabel(textLabel(QStringLiteral("Go")));
  EXPECT_EQ(capsule.sizeHint().height(), 38);

  StyledButton plate(PlateButtonStyle{});
  plate.setLabel(textLabel(QStringLiteral("A much longer title")));
  EXPECT_EQ(plate.sizeHint().height(), 32);
  EXPECT_EQ(plate.sizeHint().width(), int(std::ceil(plate.labelSize().width() + 28)));

  StyledButton round(RoundIconButtonStyle{});
  EXPECT_EQ(round.sizeHint(), QSize(26, 26));
}

TEST(ButtonStyles, TheRoundStyleReactsOnItsWholeSquareTheCapsuleOnlyInside) {
  StyledButton round(RoundIconButtonStyle{});
  round.resize(26, 26);
  EXPECT_TRUE(round.hitShape().contains(QPointF(0.5, 0.5)));
  StyledButton capsule(CapsuleButtonStyle{});
  capsule.resize(100, 30);
  EXPECT_FALSE(capsule.hitShape().contains(QPointF(0.5, 0.5)));
  EXPECT_TRUE(capsule.hitShape().contains(QPointF(50, 15)));
}

TEST(ButtonStyles, HoverGrowsEasedAndPressDims) {
  ScopedVirtualClock clock;
  StyledButton button(CapsuleButtonStyle{});
  button.setLabel(textLabel(QStringLiteral("Hover")));
  button.resize(button.sizeHint());
  button.show();
  EXPECT_DOUBLE_EQ(button.hover().currentScale(), 1.0);
  test::hoverAt(&button, QRectF(button.rect()).center());
  EXPECT_TRUE(button.hover().isHovering());
  clock->advance(60ms);
  const double midway = button.hover().currentScale();
  EXPECT_GT(midway, 1.0);
  EXPECT_LT(midway, 1.05);
  clock->advance(100ms);
  EXPECT_DOUBLE_EQ(button.hover().currentScale(), 1.05);

  test::press(&button, QRectF(button.rect()).center());
  EXPECT_DOUBLE_EQ(button.drawnOpacity(), 0.75);
  EXPECT_DOUBLE_EQ(button.hover().currentScale(), 1.05);  // pressing keeps the hover scale
  test::release(&button, QRectF(button.rect()).center());
  EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0);

  test::leave(&button);
  clock->advance(200ms);
  EXPECT_DOUBLE_EQ(button.hover().currentScale(), 1.0);
}

TEST(ButtonStyles, HoverOffRemovesEveryHoverLook) {
  ScopedVirtualClock clock;
  CapsuleButtonStyle style;
  style.hover = false;
  StyledButton button(style);
  button.resize(80, 30);
  button.show();
  test::hoverAt(&button, QPointF(40, 15));
  clock->advance(200ms);
  EXPECT_FALSE(button.hover().isHovering());
  EXPECT_DOUBLE_EQ(button.hover().currentScale(), 1.0);
  EXPECT_DOUBLE_EQ(button.hover().amount(), 0.0);
}

TEST(ButtonStyles, DestructiveHoverIsRed) {
  RoundIconButtonStyle style;
  style.role = HoverRole::destructive;
  StyledButton button(style);
  button.resize(26, 26);
  EXPECT_EQ(button.hover().tint(Appearance::light), Theme::systemRed());
  EXPECT_EQ(button.hover().tint(Appearance::dark), Theme::systemRed());
  StyledButton normal(RoundIconButtonStyle{});
  EXPECT_EQ(normal.hover().tint(Appearance::dark), QColor(Qt::white));
}

TEST(LibraryButtons, DisabledButtonsDimAndIgnoreClicks) {
  int runs = 0;
  LibraryPrimaryButton primary(QStringLiteral("Share"), false, [&] { ++runs; });
  LibrarySecondaryButton secondary(QStringLiteral("Later"), false, [&] { ++runs; });
  for (StyledButton* button : {static_cast<StyledButton*>(&primary), static_cast<StyledButton*>(&secondary)}) {
    button->resize(button->sizeHint());
    button->show();
    test::click(button);
    EXPECT_DOUBLE_EQ(button->drawnOpacity(), 0.4);
    EXPECT_EQ(button->sizeHint().height(), 38);
  }
  EXPECT_EQ(runs, 0);
  primary.setEnabled(true);
  test::click(&primary);
  EXPECT_EQ(runs, 1);
}

TEST(LibraryButtons, LongTitlesWidenButNeverHeighten) {
  LibraryPrimaryButton shortOne(QStringLiteral("OK"), true, {});
  LibraryPrimaryButton longOne(QStringLiteral("Share this meeting with the whole team"), true, {});
  EXPECT_GT(longOne.sizeHint().width(), shortOne.sizeHint().width());
  EXPECT_EQ(longOne.sizeHint().height(), 38);
  EXPECT_EQ(longOne.sizeHint().width(), int(std::ceil(longOne.labelSize().width() + 32)));
}

TEST(LibraryButtons, SecondaryFillDarkensWhileHovered) {
  ScopedVirtualClock clock;
  LibrarySecondaryButton button(QStringLiteral("Later"), true, {});
  Theme::setAppearanceName(&button, QStringLiteral("light"));
  button.resize(button.sizeHint());
  button.show();
  EXPECT_EQ(button.currentFill(), Theme::ink07().light);
  test::hoverAt(&button, QRectF(button.rect()).center());
  clock->advance(75ms);
  EXPECT_GT(button.currentFill().alphaF(), Theme::ink07().light.alphaF());
  EXPECT_LT(button.currentFill().alphaF(), Theme::ink08().light.alphaF());
  clock->advance(100ms);
  EXPECT_EQ(button.currentFill(), Theme::ink08().light);
  test::leave(&button);
  clock->advance(200ms);
  EXPECT_EQ(button.currentFill(), Theme::ink07().light);
}

TEST(LibraryButtons, PrimaryTitleIsTheBackdropColour) {
  LibraryPrimaryButton button(QStringLiteral("Go"), true, {});
  ASSERT_TRUE(button.label().color.has_value());
  EXPECT_EQ(button.label().color->resolve(Appearance::dark), QColor::fromRgbF(0, 0, 0, 0.9f));
  EXPECT_EQ(button.label().color->resolve(Appearance::light), QColor::fromRgbF(1, 1, 1, 0.95f));
}

TEST(LibraryButtons, PairStandsTenApartCentred) {
  auto* a = new LibraryPrimaryButton(QStringLiteral("Share"), true, {});
  auto* b = new LibrarySecondaryButton(QStringLiteral("Not now"), true, {});
  LibraryButtonPair pair({a, b});
  pair.resize(500, 60);
  pair.show();
  EXPECT_EQ(b->geometry().left() - a->geometry().right() - 1, 10);
  const int leftGap = a->geometry().left();
  const int rightGap = 500 - b->geometry().right() - 1;
  EXPECT_LE(std::abs(leftGap - rightGap), 1);
}

TEST(RoundIconButton, DefaultsAndClickCounting) {
  ScopedVirtualClock clock;
  int runs = 0;
  RoundIconButton button(RoundIconButtonOptions{}, QStringLiteral("Copy"), [&] { ++runs; },
                         iconLabel(AppIcon::copy, 16, [] { return QColor(Qt::gray); }));
  button.resize(button.sizeHint());
  button.show();
  EXPECT_EQ(button.sizeHint(), QSize(26, 26));
  EXPECT_TRUE(button.toolTip().isEmpty());
  EXPECT_TRUE(InstantTipModifier::of(&button)->text().isEmpty());
  EXPECT_EQ(button.accessibleName().toStdString(), "Copy");
  test::click(&button, QPointF(1, 1));  // a corner of the square still clicks
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(button.taps(), 0);  // no motion on tap

  RoundIconButtonOptions options;
  options.motionOnTap = true;
  options.help = QStringLiteral("Copy the transcript");
  options.tip = QStringLiteral("Copy transcript");
  button.setOptions(options);
  qint64 triggered = 0;
  QObject::connect(&button, &RoundIconButton::motionTriggered, [&](qint64 taps) { triggered = taps; });
  test::click(&button);
  test::click(&button);
  EXPECT_EQ(button.taps(), 2);
  EXPECT_EQ(triggered, 2);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(button.toolTip().toStdString(), "Copy the transcript");
  EXPECT_EQ(InstantTipModifier::of(&button)->text().toStdString(), "Copy transcript");
  EXPECT_DOUBLE_EQ(InstantTipModifier::of(&button)->delay(), 0);

  test::hoverAt(&button, QPointF(13, 13));
  clock->advance(200ms);
  EXPECT_DOUBLE_EQ(button.hover().currentScale(), 1.05);
}

TEST(RoundIconButton, IconMotionGate) {
  RoundIconButtonOptions options;
  options.motionOnHover = true;
  RoundIconButton button(options, QStringLiteral("Share"), {}, ButtonLabel{});
  button.resize(26, 26);
  button.show();
  EXPECT_FALSE(button.iconMotionActive());
  test::hoverAt(&button, QPointF(13, 13));
  EXPECT_TRUE(button.iconMotionActive());
  test::leave(&button);
  EXPECT_FALSE(button.iconMotionActive());
  options.motionOnHover = false;
  options.motionHeld = true;
  button.setOptions(options);
  EXPECT_TRUE(button.iconMotionActive());
}

TEST(GlassPillButton, TintsLabelsAndReducedMotion) {
  ScopedVirtualClock clock;
  GlassPillButton pill(QStringLiteral("Start recording"), GlassPillButtonStyle{Theme::system13(), false, std::nullopt});
  Theme::setAppearanceName(&pill, QStringLiteral("light"));
  pill.resize(pill.sizeHint());
  pill.show();
  EXPECT_EQ(pill.sizeHint().height(), 38);
  EXPECT_EQ(pill.tint(), QColor::fromRgbF(1, 1, 1, 0.35f));
  EXPECT_EQ(pill.labelColor(), QColor::fromRgbF(0, 0, 0, 0.85f));
  test::hoverAt(&pill, QPointF(10, 19));
  clock->advance(200ms);
  EXPECT_EQ(pill.tint(), QColor::fromRgbF(1, 1, 1, 0.85f));
  EXPECT_DOUBLE_EQ(pill.currentScale(), 1.05);
  UiEnvironment::setReduceMotion(&pill, true);
  EXPECT_DOUBLE_EQ(pill.currentScale(), 1.0);

  Theme::setAppearanceName(&pill, QStringLiteral("dark"));
  EXPECT_EQ(pill.labelColor(), QColor(Qt::white));
  pill.setPillStyle(GlassPillButtonStyle{Theme::system13(), true, QColor(Qt::red)});
  EXPECT_EQ(pill.labelColor(), QColor(Qt::white));
  EXPECT_EQ(pill.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

  GlassPillButton iconOnly(QString(), GlassPillButtonStyle{Theme::system13(), false, std::nullopt});
  EXPECT_DOUBLE_EQ(iconOnly.labelLineHeight(), QFontMetricsF(Theme::system13()).height());
  EXPECT_EQ(iconOnly.sizeHint().height(), 38);
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

TEST(ButtonStyles, HoverGrowthDrawsPastTheButtonsEdges) {
  ScopedVirtualClock clock;
  QWidget host;
  host.setAutoFillBackground(true);
  QPalette palette = host.palette();
  palette.setColor(QPalette::Window, Qt::white);
  host.setPalette(palette);
  host.resize(200, 80);
  Theme::setAppearanceName(&host, QStringLiteral("light"));
  PlateButtonStyle style;
  style.fill = Theme::ink95();
  style.scale = 1.2;  // large enough to see in whole pixels
  auto* button = new StyledButton(style, &host);
  button->setGeometry(50, 24, 100, 32);
  host.show();
  auto leftOfButton = [&] {
    const QImage image = host.grab().toImage();
    const double dpr = image.devicePixelRatio();
    return qGray(image.pixel(int(46 * dpr), int(40 * dpr)));
  };
  EXPECT_GT(leftOfButton(), 250);
  test::hoverAt(button, QPointF(50, 16));
  clock->advance(200ms);
  EXPECT_DOUBLE_EQ(button->hover().currentScale(), 1.2);
  EXPECT_LT(leftOfButton(), 100);
}

}  // namespace
}  // namespace brevio
