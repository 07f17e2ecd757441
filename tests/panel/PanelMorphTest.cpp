#include "PanelTestSupport.h"

#include "ui/UiEnvironment.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Morph = PanelControllerTest;

// Everything a settled panel at `place` must show, on the notched screen.
void expectSettledAt(PanelControllerTest& t, PanelPlace place) {
  PanelSurfaceState& state = t.state();
  SCOPED_TRACE(panelPlaceName(place));
  EXPECT_EQ(state.surface(), place);
  EXPECT_EQ(state.ink(), place);
  EXPECT_EQ(state.inkOut(), std::nullopt);
  EXPECT_FALSE(state.tucked());
  EXPECT_EQ(state.band(), isNotchPlace(place) ? 1 : 0);
  EXPECT_EQ(state.glassFloating(), isFloatingPlace(place));
  EXPECT_FALSE(t.view().isAnimating());
  const QRectF surface = state.rect(place);
  EXPECT_EQ(t.view().presentedSurface(), surface.translated(-state.origin()));
  EXPECT_DOUBLE_EQ(t.view().presentedBand(), state.band());
  EXPECT_EQ(t.canvas(), withOuterMargin(surface).toAlignedRect());
  EXPECT_EQ(t.panel().level(), isNotchPlace(place) ? BrevioPanel::kPopUpMenuLevel : BrevioPanel::kFloatingLevel);
  EXPECT_EQ(t.controller->visiblePlace(), place);
}

TEST_F(Morph, EveryPairOfPlacesRunsToItsSettledState) {
  for (const PanelPlace from : kAllPanelPlaces) {
    for (const PanelPlace to : kAllPanelPlaces) {
      if (from == to) continue;
      SCOPED_TRACE(std::string(panelPlaceName(from)) + " to " + panelPlaceName(to));
      state().setBinRect(QRectF(700, 60, 140, 32));
      showSettled(from);
      expectSettledAt(*this, from);
      const int epoch = state().glassEpoch();
      const qint64 token = controller->token();
      controller->show(to, notchedScreen());
      EXPECT_EQ(controller->token(), token + 1);
      run(BrevioController::morphResponse(from, to) * 1.8 + 0.3);
      expectSettledAt(*this, to);
      // Leaving the notch for a floating place rebuilds the glass once.
      EXPECT_EQ(state().glassEpoch(), epoch + (isNotchPlace(from) && isFloatingPlace(to) ? 1 : 0));
      controller->hide();
      run(1);
    }
  }
}

TEST_F(Morph, TheLatestRequestWins) {
  showSettled(PanelPlace::floatPill);
  controller->show(PanelPlace::floatCard, notchedScreen());
  controller->show(PanelPlace::notchPill, notchedScreen());
  controller->show(PanelPlace::notchOpen, notchedScreen());
  run(1.5);
  expectSettledAt(*this, PanelPlace::notchOpen);
}

TEST_F(Morph, CardSwapAskedBackBeforeItsNextTurnLeavesTheFirstCard) {
  showSettled(PanelPlace::notchOpen);
  const qint64 mount = controller->mountGen();
  controller->show(PanelPlace::floatCard, notchedScreen());
  controller->show(PanelPlace::notchOpen, notchedScreen());
  EXPECT_EQ(controller->mountGen(), mount + 2);
  EXPECT_EQ(state().ink(), PanelPlace::notchOpen);
  EXPECT_EQ(state().inkOut(), std::nullopt);
  EXPECT_EQ(state().notchCardOpacity(), 1);
  run(1.5);
  expectSettledAt(*this, PanelPlace::notchOpen);
}

TEST_F(Morph, CardSwapMountsBothCardsThenCrossFades) {
  showSettled(PanelPlace::notchOpen);
  controller->show(PanelPlace::floatCard, notchedScreen());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // Both cards are drawn: the notch card going, the floating one coming.
  EXPECT_EQ(state().ink(), PanelPlace::floatCard);
  EXPECT_EQ(state().inkOut(), PanelPlace::notchOpen);
  EXPECT_EQ(state().surface(), PanelPlace::floatCard);
  const double fadeStart = criticalSpringTime(0.2, 0.42);
  run(fadeStart - 0.02);
  EXPECT_EQ(state().floatCardOpacity(), 0);
  EXPECT_EQ(state().notchCardOpacity(), 1);
  run(0.05);
  EXPECT_EQ(state().floatCardOpacity(), 1);
  EXPECT_EQ(state().notchCardOpacity(), 0);
  EXPECT_EQ(state().inkOut(), PanelPlace::notchOpen);
  run(0.15);
  EXPECT_EQ(state().inkOut(), std::nullopt);
}

TEST_F(Morph, ReduceMotionJumpsTheShapeButKeepsTheCrossFade) {
  showSettled(PanelPlace::notchOpen);
  UiEnvironment::setReduceMotion(&panel(), true);
  controller->show(PanelPlace::floatCard, notchedScreen());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(view().presentedBand(), 0);
  EXPECT_EQ(view().presentedSurface(), state().rect(PanelPlace::floatCard).translated(-state().origin()));
  run(0.02);  // the fade begins at once and takes its own time
  EXPECT_EQ(state().floatCardOpacity(), 1);
  EXPECT_GT(view().presentedCardOpacity(PanelPlace::floatCard), 0);
  EXPECT_LT(view().presentedCardOpacity(PanelPlace::floatCard), 1);
  UiEnvironment::setReduceMotion(&panel(), false);
}

TEST_F(Morph, BandFadesInLateWhenAFloatingPlaceReturnsToTheNotch) {
  showSettled(PanelPlace::floatCard);
  controller->show(PanelPlace::notchPill, notchedScreen());
  QCoreApplication::processEvents();
  EXPECT_FALSE(controller->glassRefreshDue());
  EXPECT_EQ(state().band(), 1);
  const double r = BrevioController::morphResponse(PanelPlace::floatCard, PanelPlace::notchPill);
  EXPECT_DOUBLE_EQ(r, 0.34);
  run(0.6 * r);
  EXPECT_DOUBLE_EQ(view().presentedBand(), 0);
  run(0.5 * r);
  EXPECT_DOUBLE_EQ(view().presentedBand(), 1);
}

TEST_F(Morph, ResponsesFollowTheDirectionOfTheMove) {
  using P = PanelPlace;
  EXPECT_DOUBLE_EQ(BrevioController::morphResponse(P::notchBin, P::notchPill), 0.38);
  EXPECT_DOUBLE_EQ(BrevioController::morphResponse(P::notchOpen, P::notchPill), 0.26);
  EXPECT_DOUBLE_EQ(BrevioController::morphResponse(P::floatPill, P::floatCard), 0.38);
  EXPECT_DOUBLE_EQ(BrevioController::morphResponse(P::floatCard, P::floatPill), 0.26);
}

TEST_F(Morph, NoCrossingBetweenBinAndPillAtTheNotch) {
  state().setBinRect(QRectF(700, 0, 140, 32));
  showSettled(PanelPlace::notchPill);
  controller->show(PanelPlace::notchBin, notchedScreen());
  QCoreApplication::processEvents();
  run(0.1);
  EXPECT_DOUBLE_EQ(view().presentedBand(), 1);
  showSettled(PanelPlace::notchPill);
  expectSettledAt(*this, PanelPlace::notchPill);
}

TEST_F(Morph, SamePlaceAgainOnlyGrowsTheCanvas) {
  showSettled(PanelPlace::floatCard);
  const qint64 token = controller->token();
  state().setFloatCardHeight(200);
  controller->show(PanelPlace::floatCard, notchedScreen());
  EXPECT_EQ(controller->token(), token);
  // The window grows at once to hold the taller card; it settles 0.3 s later.
  EXPECT_TRUE(canvas().contains(state().rect(PanelPlace::floatCard)));
  run(0.2);
  EXPECT_NE(canvas(), withOuterMargin(state().rect(PanelPlace::floatCard)));
  run(0.2);
  expectSettledAt(*this, PanelPlace::floatCard);
}

}  // namespace
}  // namespace brevio
