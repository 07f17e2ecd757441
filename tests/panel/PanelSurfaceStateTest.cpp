#include "panel/PanelSurfaceState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace brevio {
namespace {

// A screen 1512 wide with a 200 × 38 notch and a menu bar as tall.
void adoptNotchedScreen(PanelSurfaceState& state) {
  state.applyScreen(QRectF(656, 0, 200, 38), 50, QRectF(0, 38, 1512, 944), std::nullopt);
}

struct PlaceCase {
  PanelPlace place;
  bool tucked;
  bool untucked;
  QRectF rect;
  CornerRadii radii;
};

TEST(PanelSurfaceState, EveryPlaceHasItsRectangleAndRadii) {
  // cx 756; anchor (756, 50); pill 150 wide; bin (300, 10, 140, 32).
  const QRectF notch(656, 0, 200, 38);
  const QRectF bin(300, 10, 140, 32);
  const PlaceCase cases[] = {
      {PanelPlace::notchPill, false, false, {608, 0, 316, 38}, {0, 0, 14, 14}},
      {PanelPlace::notchPill, true, false, notch, {0, 0, 10, 10}},
      {PanelPlace::notchPill, true, true, {608, 0, 316, 38}, {0, 0, 10, 10}},
      {PanelPlace::notchOpen, false, false, {461, 0, 590, 413}, {0, 0, 20, 20}},
      {PanelPlace::notchOpen, true, false, notch, {0, 0, 10, 10}},
      {PanelPlace::notchOpen, true, true, {461, 0, 590, 413}, {0, 0, 10, 10}},
      {PanelPlace::floatCard, false, false, {461, 50, 590, 390}, {20, 20, 20, 20}},
      {PanelPlace::floatCard, true, false, {461, 50, 590, 390}, {20, 20, 20, 20}},
      {PanelPlace::floatPill, false, false, {681, 50, 150, 32}, {16, 16, 16, 16}},
      {PanelPlace::floatPill, true, false, {681, 50, 150, 32}, {16, 16, 16, 16}},
      {PanelPlace::notchBin, false, false, bin, {16, 16, 16, 16}},
      {PanelPlace::notchBin, true, false, notch, {0, 0, 10, 10}},
      {PanelPlace::floatBin, false, false, bin, {16, 16, 16, 16}},
      {PanelPlace::floatBin, true, false, bin, {16, 16, 16, 16}},
  };
  for (const PlaceCase& c : cases) {
    PanelSurfaceState state;
    adoptNotchedScreen(state);
    state.setBinRect(bin);
    state.setTucked(c.tucked);
    SCOPED_TRACE(std::string(panelPlaceName(c.place)) + (c.tucked ? " tucked" : "") + (c.untucked ? " untucked" : ""));
    EXPECT_EQ(state.rect(c.place, c.untucked), c.rect);
    EXPECT_EQ(state.radii(c.place), c.radii);
  }
}

TEST(PanelSurfaceState, NotchPillIsClampedToThePanelWidthPastExactly590) {
  PanelSurfaceState state;
  state.applyScreen(QRectF(656, 0, 200, 32), 44, QRectF(0, 25, 1512, 957), std::nullopt);
  // 200 + 150 + 224 + 16 = 590: the pill keeps its own, off-centre place.
  EXPECT_EQ(state.notchPillRect(150, 224), QRectF(656 - 150 - 8, 0, 590, 32));
  EXPECT_EQ(state.notchPillRect(150, 224.5), QRectF(756 - 295, 0, 590, 32));
}

TEST(PanelSurfaceState, DraggedSpotSurvivesOnlyWhileAFullCardFits) {
  const QRectF bounds(0, 25, 1440, 875);  // card fits while 295 ≤ x ≤ 1145 and 25 ≤ y ≤ 510
  const QRectF notch(630, 0, 180, 32);
  struct Case {
    QPointF spot;
    QPointF anchor;
  } cases[] = {
      {{1146, 200}, {720, 37}},  // crosses the right edge by one point
      {{1145, 200}, {1145, 200}},
      {{400, 511}, {720, 37}},  // crosses the bottom by one point
      {{400, 510}, {400, 510}},
      {{294, 25}, {720, 37}},
      {{295, 25}, {295, 25}},
  };
  for (const Case& c : cases) {
    PanelSurfaceState state;
    state.applyScreen(notch, 37, bounds, c.spot);
    EXPECT_EQ(state.floatAnchor(), c.anchor) << c.spot.x() << "," << c.spot.y();
  }
  PanelSurfaceState state;
  state.applyScreen(QRectF(656, 0, 200, 37), 49, bounds, std::nullopt);
  EXPECT_EQ(state.notchPanelHeight(), 412);
  EXPECT_EQ(state.cx(), 756);
}

TEST(PanelSurfaceState, EqualWritesStaySilentAndNaNAlwaysNotifies) {
  PanelSurfaceState state;
  QSignalSpy spy(&state, &PanelSurfaceState::changed);
  state.setBinRect(QRectF(0, 0, 140, 32));
  state.setSurface(PanelPlace::notchPill);
  state.setInkOut(std::nullopt);
  EXPECT_EQ(spy.count(), 0);
  state.setBand(std::nan(""));
  state.setBand(std::nan(""));
  EXPECT_EQ(spy.count(), 2);
  state.setFloatAnchor(QPointF(0, 44.000001));  // Qt's fuzzy equality would call this equal
  EXPECT_EQ(spy.count(), 3);
}

TEST(PanelSurfaceState, CardOpacityOfEveryPlaceButTheNotchCardIsTheFloatingOne) {
  PanelSurfaceState state;
  state.setCardOpacity(0, PanelPlace::floatPill);
  EXPECT_EQ(state.floatCardOpacity(), 0);
  EXPECT_EQ(state.notchCardOpacity(), 1);
  state.setCardOpacity(0.5, PanelPlace::notchOpen);
  EXPECT_EQ(state.notchCardOpacity(), 0.5);
}

TEST(PanelSurfaceState, PillFitGrowsTheWindowFirstAndALaterFitSupersedesAPendingOne) {
  PanelSurfaceState state;
  QList<QRectF> asked;
  std::function<void()> pending;
  state.setOnGrow([&](const QRectF& area, std::function<void()> done) {
    asked.append(area);
    pending = std::move(done);
  });
  state.setPillContentWidth(200);
  state.fitFloatPill();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QRectF(-100, 44, 200, 32));
  EXPECT_EQ(state.floatPillWidth(), 150);  // not before the window has grown

  state.setPillContentWidth(150);
  state.fitFloatPill();
  EXPECT_EQ(asked.size(), 1);
  EXPECT_EQ(state.fitGen(), 2);
  pending();
  EXPECT_EQ(state.floatPillWidth(), 150);

  state.setPillContentWidth(180);
  state.fitFloatPill();
  ASSERT_EQ(asked.size(), 2);
  pending();
  EXPECT_EQ(state.floatPillWidth(), 180);
}

TEST(PanelSurfaceState, PillFitWithoutAGrowHandlerAppliesAtOnce) {
  PanelSurfaceState state;
  state.setPillContentWidth(210);
  state.fitFloatPill();
  EXPECT_EQ(state.floatPillWidth(), 210);
  EXPECT_EQ(state.rect(PanelPlace::floatPill), QRectF(-105, 44, 210, 32));
}

}  // namespace
}  // namespace brevio
