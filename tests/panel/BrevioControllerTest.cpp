#include "PanelTestSupport.h"

#include "panel/FloatingPillView.h"
#include "ui/UiEnvironment.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Controller = PanelControllerTest;

TEST(PanelGeometry, NotchRectangleOfAScreen) {
  struct Case {
    ScreenGeometry screen;
    QRectF notch;
  } cases[] = {
      {{"plain", QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1055), 0, {}, {}}, {870, 0, 180, 32}},
      {{"notched", QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 944), 38, 656.0, 656.0}, {656, 0, 200, 38}},
      {{"inset only", QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 944), 38, {}, {}}, {666, 0, 180, 32}},
  };
  for (const Case& c : cases) EXPECT_EQ(BrevioController::notchRect(c.screen), c.notch) << c.screen.name.toStdString();
}

TEST(PanelGeometry, OuterMarginOnlyBelowTheTopEdge) {
  EXPECT_EQ(withOuterMargin(QRectF(600, 40, 150, 32)), QRectF(560, 12, 230, 108));
  EXPECT_EQ(withOuterMargin(QRectF(600, 0, 312, 32)), QRectF(600, 0, 312, 32));
  EXPECT_EQ(withOuterMargin(QRectF(600, -5, 312, 32)), QRectF(600, -5, 312, 32));
}

TEST(PanelGeometry, CriticalSpringTimeSolvesForTheFraction) {
  const double t = criticalSpringTime(0.2, 0.42);
  const double omega = 2 * M_PI / 0.42;
  EXPECT_NEAR(1 - std::exp(-omega * t) * (1 + omega * t), 0.2, 1e-9);
  EXPECT_NEAR(criticalSpringTime(-1, 0.42), 0, 1e-12);
  EXPECT_NEAR(criticalSpringTime(1, 0.5), criticalSpringTime(0.999, 0.5), 1e-12);
}

TEST_F(Controller, FloatingTopFollowsTheMenuBarOrTheNotch) {
  controller->show(PanelPlace::floatPill, notchedScreen());  // notch 32, menu bar 32
  EXPECT_EQ(state().floatAnchor(), QPointF(756, 44));
  controller->hide();
  run(1);
  ScreenGeometry tall = notchedScreen();
  tall.safeAreaTop = 38;
  tall.visibleFrame = QRectF(0, 0, 1512, 944);
  screens.setScreens({tall});
  controller->show(PanelPlace::floatPill, tall);
  EXPECT_EQ(state().notch(), QRectF(656, 0, 200, 38));
  EXPECT_EQ(state().floatAnchor(), QPointF(756, 50));
  controller->hide();
  run(1);
  controller->show(PanelPlace::floatPill, plainScreen(0));
  EXPECT_EQ(state().floatAnchor(), QPointF(720, 37));
}

TEST_F(Controller, FloatingPillSlidesInFromAboveAndSettlesIntoItsWindow) {
  screens.setScreens({plainScreen(0)});
  controller->show(PanelPlace::floatPill, plainScreen(0));
  ASSERT_TRUE(panel().isVisible());
  EXPECT_EQ(state().entrance(), -state().rect(PanelPlace::floatPill).bottom());
  EXPECT_EQ(panel().alphaValue(), 1);
  // The window holds the slide from the top edge down.
  EXPECT_EQ(canvas().top(), 0);
  run(0.1);
  EXPECT_EQ(state().entrance(), 0);
  run(1);
  // Idle, the pill's content is two 1-point ends, 8 between them and 8 on
  // either side: 26 points, centred under the anchor.
  const QRectF pill = state().rect(PanelPlace::floatPill);
  EXPECT_EQ(pill, QRectF(707, 37, 26, 32));
  EXPECT_EQ(canvas(), withOuterMargin(pill));
  const QRectF c = canvas();
  EXPECT_EQ(panel().frame(), QRectF(c.left(), 900 - c.bottom(), c.width(), c.height()));
  EXPECT_EQ(view().presentedSurface(), pill.translated(-state().origin()));
  EXPECT_EQ(panel().level(), BrevioPanel::kFloatingLevel);
  EXPECT_EQ(panel().explicitDragThreshold, 3.0);
  EXPECT_FALSE(panel().keyAllowed());
  EXPECT_EQ(controller->visiblePlace(), PanelPlace::floatPill);
}

TEST_F(Controller, NotchPlaceGrowsOutOfTheNotch) {
  controller->show(PanelPlace::notchOpen, notchedScreen());
  EXPECT_TRUE(state().tucked());
  EXPECT_EQ(controller->visiblePlace(), std::nullopt);
  EXPECT_EQ(panel().level(), BrevioPanel::kPopUpMenuLevel);
  EXPECT_FALSE(panel().explicitDragThreshold.has_value());
  run(0.05);
  EXPECT_FALSE(state().tucked());
  EXPECT_LT(view().presentedSurface().width(), 590);  // still growing
  run(1.5);
  // As tall as the open panel's content under the notch, plus its margin.
  const QWidget* card = view().cardContent(PanelPlace::notchOpen);
  ASSERT_TRUE(card);
  const QRectF open(461, 0, 590, 32 + card->sizeHint().height() + 15);
  EXPECT_EQ(state().rect(PanelPlace::notchOpen), open);
  EXPECT_EQ(view().presentedSurface(), open.translated(-state().origin()));
  EXPECT_EQ(canvas(), open);
  EXPECT_TRUE(panel().keyAllowed());
}

TEST_F(Controller, ClickThroughAndHoverFollowThePointerOverTheSurface) {
  showSettled(PanelPlace::notchPill);
  const QRectF pill = state().rect(PanelPlace::notchPill);
  ASSERT_EQ(pill, state().notchPillRect(state().notchPillLead(), state().notchPillTrail()));
  ASSERT_EQ(pill.top(), 0);
  ASSERT_LT(pill.left(), 700);
  QList<bool> reports;
  controller->onHover = [&](bool inside) { reports.append(inside); };

  screens.setMouse(QPointF(700, 982));  // the screen's top edge counts as inside
  controller->updateClickThrough();
  EXPECT_FALSE(panel().ignoresMouseEvents());
  EXPECT_TRUE(controller->hovering());
  screens.setMouse(QPointF(700, 949.5));
  controller->updateClickThrough();
  EXPECT_TRUE(panel().ignoresMouseEvents());
  EXPECT_FALSE(controller->hovering());

  screens.setMouse(QPointF(700, 960));
  controller->updateClickThrough();
  screens.setLeftHeld(true);
  screens.setMouse(QPointF(100, 500));
  controller->updateClickThrough();
  EXPECT_FALSE(panel().ignoresMouseEvents());  // held: unchanged
  EXPECT_FALSE(controller->hovering());
  EXPECT_EQ(reports, (QList<bool>{true, false, true, false}));

  const std::optional<BrevioController::Anchor> anchor = controller->panelAnchor();
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->frame, QRectF(pill.left(), 950, pill.width(), 32));
  EXPECT_EQ(anchor->appearance, Appearance::dark);
}

// How wide the pill's content draws: the columns of its middle rows that
// differ clearly from the glass at its top edge.
int inkWidth(const QImage& picture, const QRect& pill) {
  const QColor glass = picture.pixelColor(pill.center().x(), pill.top() + 2);
  int first = -1;
  int last = -1;
  for (int x = pill.left() + 6; x <= pill.right() - 6; ++x) {
    for (int y = pill.center().y() - 5; y <= pill.center().y() + 5; ++y) {
      const QColor c = picture.pixelColor(x, y);
      if (std::abs(c.red() - glass.red()) + std::abs(c.green() - glass.green()) + std::abs(c.blue() - glass.blue()) <
          90)
        continue;
      if (first < 0) first = x;
      last = x;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

TEST_F(Controller, TheHoverScaleGrowsThePillsContentWithItsGlass) {
  model.setRecordingStart(clock->now());
  model.setMode(BrevioModel::Mode::Recording);
  showSettled(PanelPlace::floatPill);
  // The glass as its flat fill: its bake of the desktop picture comes from
  // worker threads whenever they are done, before one grab or after it.
  UiEnvironment::setScreenshotSolid(&view(), true);
  run(0.1);
  const QRectF surface = state().rect(PanelPlace::floatPill).translated(-state().origin());
  const QRect pill = surface.toAlignedRect();
  const int before = inkWidth(view().grab().toImage(), pill);
  ASSERT_GT(before, 60) << "the pill drew no content";

  const QRectF global = state().rect(PanelPlace::floatPill);
  screens.setMouse(QPointF(global.center().x(), 982 - global.center().y()));
  controller->updateClickThrough();
  ASSERT_TRUE(state().pillHover());
  run(1);
  const QImage grown = view().grab().toImage();
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
  QDir().mkpath(folder);
  EXPECT_TRUE(grown.save(folder + QStringLiteral("/panel-floatPill-hovered.png")));
  // The content grows by the 4 % the glass grows.
  EXPECT_NEAR(inkWidth(grown, pill), before * 1.04, 1.5) << "before: " << before;
}

TEST_F(Controller, PillHoverGrowsOnlyAPillWithoutReminder) {
  showSettled(PanelPlace::floatPill);
  const QRectF pill = state().rect(PanelPlace::floatPill);
  screens.setMouse(QPointF(pill.center().x(), 982 - pill.center().y()));
  controller->updateClickThrough();
  EXPECT_TRUE(state().pillHover());
  run(1);
  EXPECT_DOUBLE_EQ(view().presentedScale(), 1.04);
  screens.setMouse(QPointF(0, 0));
  controller->updateClickThrough();
  EXPECT_FALSE(state().pillHover());

  MeetingInfo meeting;
  meeting.title = QStringLiteral("Standup");
  model.setUpcomingMeeting(meeting);
  ASSERT_TRUE(FloatingPillView::showsReminder(model));
  int reported = 0;
  controller->onHover = [&](bool) { ++reported; };
  screens.setMouse(QPointF(pill.center().x(), 982 - pill.center().y()));
  controller->updateClickThrough();
  EXPECT_TRUE(controller->hovering());
  EXPECT_FALSE(state().pillHover());
  EXPECT_EQ(reported, 1);
  run(0.5);
  EXPECT_DOUBLE_EQ(view().presentedOutlineOpacity(), 1);
}

TEST_F(Controller, DragStartsOnlyFromTheCardsTopBandOrThePill) {
  showSettled(PanelPlace::floatCard);
  const QRectF card = state().rect(PanelPlace::floatCard);
  const QPointF origin = state().origin();
  const double height = state().canvas().height();
  auto pressAt = [&](double belowTop) {
    // Window coordinates have y growing upward from the window's bottom.
    return QPointF(card.center().x() - origin.x(), origin.y() + height - (card.top() + belowTop));
  };
  EXPECT_TRUE(controller->canStartDrag(pressAt(55)));
  EXPECT_FALSE(controller->canStartDrag(pressAt(56)));
  EXPECT_TRUE(panel().dragStartsAt(pressAt(0)));

  showSettled(PanelPlace::notchOpen);
  EXPECT_FALSE(controller->canStartDrag(QPointF(295, 300)));
}

TEST_F(Controller, ReleasedControllerRefusesDragsAndGrowsNothing) {
  showSettled(PanelPlace::floatPill);
  auto* window = controller->panel();
  const auto veto = window->dragStartsAt;
  bool completed = false;
  auto grow = state().onGrow();
  grow(QRectF(0, 0, 900, 900), [&] { completed = true; });
  delete controller;
  controller = nullptr;
  EXPECT_FALSE(veto(QPointF(10, 10)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(completed);
}

TEST_F(Controller, DropOnAnotherScreenKeepsThePlaceAndClampsIntoIt) {
  showSettled(PanelPlace::floatCard);
  int moves = 0;
  controller->onShapeMoved = [&] { ++moves; };
  const QRectF before = panel().frame();
  // The user drags the card so its top centre lands on the external screen.
  panel().setFrame(before.translated(900, -300));
  EXPECT_TRUE(controller->dragged());
  EXPECT_GE(moves, 1);
  run(0.5);
  EXPECT_FALSE(controller->dragged());
  ASSERT_TRUE(controller->screen());
  EXPECT_EQ(controller->screen()->name, QStringLiteral("external"));
  const QPointF anchor = state().floatAnchor();
  // Re-based onto the shorter screen: x 756 + 900 − 1512 = 144 is clamped
  // to 295; y 44 + 300 − 82 = 262 fits.
  EXPECT_EQ(anchor, QPointF(295, 262));
  EXPECT_EQ(controller->draggedSpot(), QPointF(1512 + 295, 900 - 262));
  const QRectF settled = state().rect(PanelPlace::floatCard);
  EXPECT_EQ(panel().frame(), QRectF(1512 + settled.left() - 40, 900 - settled.bottom() - 48, 670, settled.height() + 76));

  // The next show of a floating place goes back to the dropped spot's screen.
  controller->hide();
  run(1);
  controller->show(PanelPlace::floatPill, notchedScreen());
  EXPECT_EQ(controller->screen()->name, QStringLiteral("external"));
  EXPECT_EQ(state().floatAnchor(), QPointF(295, 262));
}

// A recording's start forgets where the last panel was dropped: the next
// floating panel appears in its usual spot on the usual screen.
TEST_F(Controller, AForgottenDropShowsTheNextPanelInItsUsualSpot) {
  showSettled(PanelPlace::floatCard);
  panel().setFrame(panel().frame().translated(900, -300));
  run(0.5);
  ASSERT_TRUE(controller->draggedSpot());
  controller->hide();
  run(1);
  controller->forgetDraggedPosition();
  EXPECT_FALSE(controller->draggedSpot());
  EXPECT_FALSE(controller->dragged());
  controller->show(PanelPlace::floatPill, notchedScreen());
  EXPECT_EQ(controller->screen()->name, notchedScreen().name);
  EXPECT_EQ(state().floatAnchor(), QPointF(756, 44));
}

TEST_F(Controller, DropAboveEveryScreenStaysAndIsClampedIntoTheVisibleArea) {
  screens.setScreens({plainScreen(0)});
  showSettled(PanelPlace::floatCard, plainScreen(0));
  // Anchor (720, 37) to (100, −40): above the screen and too far left.
  panel().setFrame(panel().frame().translated(-620, 77));
  run(0.5);
  EXPECT_EQ(controller->screen()->name, QStringLiteral("external"));
  EXPECT_EQ(state().floatAnchor(), QPointF(295, 25));
  panel().setFrame(panel().frame().translated(1105, -575));  // anchor (1400, 600)
  run(0.5);
  EXPECT_EQ(state().floatAnchor(), QPointF(1145, 510));
}

TEST_F(Controller, SettleWaitsForTheButtonToBeReleased) {
  showSettled(PanelPlace::floatPill);
  screens.setLeftHeld(true);
  panel().setFrame(panel().frame().translated(40, 0));
  run(1);
  EXPECT_TRUE(controller->dragged());
  screens.setLeftHeld(false);
  run(0.3);
  EXPECT_FALSE(controller->dragged());
  EXPECT_EQ(controller->draggedSpot(), QPointF(756 + 40, 982 - 44));
}

TEST_F(Controller, HidingAFloatingPanelFadesItOutUnlessAShowTakesOver) {
  showSettled(PanelPlace::floatCard);
  const qint64 token = controller->token();
  controller->hide();
  EXPECT_EQ(controller->token(), token + 1);
  EXPECT_TRUE(controller->hiding());
  controller->hide();
  EXPECT_EQ(controller->token(), token + 1);
  run(0.08);
  controller->show(PanelPlace::floatCard, notchedScreen());
  EXPECT_FALSE(controller->hiding());
  EXPECT_EQ(controller->token(), token + 2);
  run(0.5);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_TRUE(controller->hasMouseMonitors());
  EXPECT_DOUBLE_EQ(panel().presentedAlpha(), 1);

  controller->hide();
  run(0.5);
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(panel().alphaValue(), 1);
  EXPECT_FALSE(controller->hiding());
  EXPECT_FALSE(controller->hasMouseMonitors());
  const qint64 hidden = controller->token();
  controller->hide();
  EXPECT_EQ(controller->token(), hidden);
}

TEST_F(Controller, HidingAtTheNotchTucksTheSurfaceBackFirst) {
  showSettled(PanelPlace::notchOpen);
  controller->hide();
  EXPECT_TRUE(state().tucked());
  EXPECT_EQ(state().band(), 1);
  run(0.1);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_GT(view().presentedSurface().width(), 200);  // still shrinking
  run(0.5);
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(panel().alphaValue(), 1);
  // Showing again grows out of the notch.
  controller->show(PanelPlace::notchOpen, notchedScreen());
  EXPECT_TRUE(state().tucked());
  run(1.5);
  EXPECT_FALSE(state().tucked());
  EXPECT_EQ(controller->visiblePlace(), PanelPlace::notchOpen);
}

TEST_F(Controller, RepeatedShowKeepsTheTokenAndAScreenChangePlacesAfresh) {
  showSettled(PanelPlace::floatPill);
  const qint64 token = controller->token();
  controller->show(PanelPlace::floatPill, notchedScreen());
  EXPECT_EQ(controller->token(), token);

  ScreenGeometry resized = notchedScreen();
  resized.frame = QRectF(0, 0, 1728, 1117);
  resized.visibleFrame = QRectF(0, 0, 1728, 1085);
  screens.setScreens({resized, plainScreen(1728)});
  controller->show(PanelPlace::floatPill, resized);
  EXPECT_EQ(state().entrance(), 0);  // no slide: it fades in where it is
  EXPECT_EQ(panel().alphaValue(), 0);
  run(1);
  EXPECT_EQ(panel().alphaValue(), 1);
  EXPECT_EQ(state().floatAnchor(), QPointF(864, 44));
}

TEST_F(Controller, BinReplacesOnlyACard) {
  showSettled(PanelPlace::floatPill);
  controller->showBin(QRectF(10, 10, 80, 20));
  EXPECT_EQ(state().surface(), PanelPlace::floatPill);

  showSettled(PanelPlace::floatCard);
  controller->showBin(QRectF(0, 0, 0, 20));
  EXPECT_EQ(state().surface(), PanelPlace::floatCard);
  const QPointF origin = state().origin();
  controller->showBin(QRectF(100, 200, 80, 20));
  QCoreApplication::processEvents();
  EXPECT_EQ(state().surface(), PanelPlace::floatBin);
  EXPECT_EQ(state().binRect(), QRectF(origin.x() + 184 - 140, origin.y() + 210 - 16, 140, 32));
  run(1.5);
  EXPECT_EQ(panel().level(), BrevioPanel::kFloatingLevel);
}

TEST_F(Controller, FocusMakesOnlyTheFloatingCardKey) {
  controller->show(PanelPlace::floatPill, notchedScreen(), true);
  EXPECT_FALSE(panel().keyAllowed());
  controller->show(PanelPlace::floatCard, notchedScreen(), true);
  EXPECT_TRUE(panel().keyAllowed());
}

TEST_F(Controller, ResizeBeforeTheFirstShowChangesNothing) {
  EXPECT_FALSE(controller->resizeWithoutAnimation(QRectF(0, 0, 100, 100)));
  EXPECT_EQ(controller->panel(), nullptr);
  showSettled(PanelPlace::floatPill);
  controller->installMouseMonitors();
  controller->installMouseMonitors();
  EXPECT_TRUE(controller->hasMouseMonitors());
}

}  // namespace
}  // namespace brevio
