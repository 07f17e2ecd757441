#include "dictation/pill/PillPlacement.h"

#include <QVariantList>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace PillPlacement;

ScreenGeometry screen(QString name, QRectF frame, QRectF visible) {
  return {std::move(name), frame, visible, 0, std::nullopt, std::nullopt};
}

TEST(PillPlacement, OriginComesFromTheSavedValueTheAnchorOrTheDefault) {
  const ScreenGeometry laptop = screen(QStringLiteral("eDP-1"), {0, 0, 1440, 900}, {0, 25, 1440, 875});
  const ScreenGeometry docked = screen(QStringLiteral("HDMI-1"), {0, 0, 1440, 900}, {0, 70, 1440, 805});
  const QSizeF size(105, 51);
  const struct {
    ScreenGeometry on;
    QVariant stored;
    std::optional<QPointF> anchor;
    QPointF expected;
  } cases[] = {
      {laptop, QVariantList{10, 20}, std::nullopt, {0, 45}},
      {laptop, QVariantList{700.0, 10.0}, std::nullopt, {647.5, 35}},
      {docked, QVariant(), std::nullopt, {667.5, 94}},
      {docked, QVariantList{1, 2, 3}, std::nullopt, {667.5, 94}},
      {docked, QVariantList{QStringLiteral("a"), 2}, std::nullopt, {667.5, 94}},
      {docked, QVariantList{}, QPointF(100, 10), {47.5, 80}},
      {docked, QVariant(3.5), std::nullopt, {667.5, 94}},
  };
  for (const auto& c : cases) {
    const QPointF origin = contentOrigin(c.on, size, savedAnchor(c.stored), c.anchor, 8);
    EXPECT_EQ(origin, c.expected) << c.stored.toString().toStdString();
  }
}

TEST(PillPlacement, DefaultIsCentredOnTheWholeFrameAndNotClamped) {
  const ScreenGeometry leftDock = screen(QStringLiteral("DP-1"), {0, 0, 1440, 900}, {200, 0, 1240, 900});
  EXPECT_EQ(contentOrigin(leftDock, {105, 51}, std::nullopt, std::nullopt, 8), QPointF(667.5, 24));
}

TEST(PillPlacement, SavingThenReadingBackGivesTheSameOrigin) {
  const ScreenGeometry right = screen(QStringLiteral("HDMI-1"), {1440, 0, 1920, 1080}, {1440, 30, 1920, 1050});
  const QRectF content(2000, 300, 105, 51);
  EXPECT_EQ(contentOrigin(right, content.size(), savedAnchor(anchorValue(content, right)), std::nullopt, 8),
            content.topLeft());
  EXPECT_EQ(originKey(right), QStringLiteral("brevioDictationHUDOrigin.HDMI-1"));
  EXPECT_EQ(originKey(screen({}, {}, {})), QStringLiteral("brevioDictationHUDOrigin.0"));
}

TEST(PillPlacement, ClampingKeepsTheLeftAndBottomEdgesWhenTooBig) {
  const QRectF vf(0, 25, 100, 40);
  EXPECT_EQ(clampInto({50, 50}, {300, 80}, vf), QPointF(0, 25));
  EXPECT_EQ(clampInto({-10, 100}, {20, 10}, vf), QPointF(0, 55));
}

TEST(PillPlacement, FrameAndRoomRules) {
  EXPECT_EQ(panelFrame({500, 40, 105, 51}, 8, 96), QRectF(496.5, 40, 112, 51));
  EXPECT_EQ(grownRoom(100, 96), 192);
  EXPECT_EQ(grownRoom(400, 96), 400);
  EXPECT_EQ(grownRoom(90, 96), 96);
}

TEST(PillPlacement, OnlyTheCapsuleTakesClicks) {
  const QRectF frame(0, 0, 112, 51);
  EXPECT_TRUE(capsuleContains(frame, {20, 25.5}, 89, 8));
  EXPECT_FALSE(capsuleContains(frame, {12, 10}, 89, 8));
  EXPECT_FALSE(capsuleContains(frame, {60, 5}, 89, 8));
  EXPECT_TRUE(capsuleContains(frame.translated(100, 200), {160, 225}, 89, 8));
}

TEST(PillPlacement, ChoosesThePreferredScreenThenTheOneUnderThePointerThenTheFirst) {
  const QList<ScreenGeometry> screens = {screen(QStringLiteral("A"), {0, 0, 100, 100}, {0, 0, 100, 100}),
                                         screen(QStringLiteral("B"), {100, 0, 100, 100}, {100, 0, 100, 100})};
  EXPECT_EQ(chooseScreen(QStringLiteral("B"), screens, {10, 10})->name, QStringLiteral("B"));
  EXPECT_EQ(chooseScreen(QStringLiteral("gone"), screens, {150, 10})->name, QStringLiteral("B"));
  EXPECT_EQ(chooseScreen(std::nullopt, screens, {-50, -50})->name, QStringLiteral("A"));
  EXPECT_FALSE(chooseScreen(std::nullopt, {}, {0, 0}));
}

TEST(PillPlacement, ADraggedPanelIsKeptOnTheScreen) {
  const QRectF moved = movedContent({-50, 10, 112, 51}, {105, 51}, {0, 25, 1440, 875});
  EXPECT_EQ(moved, QRectF(0, 25, 105, 51));
}

}  // namespace
}  // namespace brevio
