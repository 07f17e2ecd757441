// Transitions of a visible panel between two places.
#include "panel/BrevioController.h"

#include "panel/BrevioPanel.h"
#include "panel/PanelSurfaceView.h"
#include "panel/SurfaceAnimation.h"
#include "platform/desktop/DesktopMotion.h"
#include "ui/UiEnvironment.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

constexpr double kSameCanvasSettle = 0.3;
constexpr double kSettleFactor = 1.8;
constexpr double kFadeOut = 0.07;
constexpr double kFadeIn = 0.09;
constexpr double kFadeInDelay = 0.015;
constexpr double kUnmountAfter = 0.122;

bool isFamilyCrossing(PanelPlace from, PanelPlace to) { return isNotchPlace(from) != isNotchPlace(to); }
bool isCardSwap(PanelPlace from, PanelPlace to) { return isCardPlace(from) && isCardPlace(to) && from != to; }

std::optional<SurfaceAnimation> springUnless(bool reduce, double response) {
  if (reduce) return std::nullopt;
  return SurfaceAnimation::spring(response);
}

}  // namespace

double criticalSpringTime(double fraction, double response) {
  const double target = std::clamp(fraction, 0.0, 0.999);
  double low = 0;
  double high = 20;
  for (int i = 0; i < 50; ++i) {
    const double mid = (low + high) / 2;
    if (1 - std::exp(-mid) * (mid + 1) < target) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return ((low + high) / 2) / (2 * std::numbers::pi / response);
}

double BrevioController::morphResponse(PanelPlace from, PanelPlace to) {
  using P = PanelPlace;
  // Rows: current place; columns: target, in the order of the enumeration.
  static constexpr double table[6][6] = {
      /* notchPill */ {0, 0.38, 0.42, 0.42, 0.38, 0.42},
      /* notchOpen */ {0.26, 0, 0.42, 0.42, 0.26, 0.42},
      /* floatCard */ {0.34, 0.34, 0, 0.26, 0.34, 0.26},
      /* floatPill */ {0.34, 0.34, 0.38, 0, 0.34, 0.38},
      /* notchBin  */ {0.38, 0.38, 0.42, 0.42, 0, 0.42},
      /* floatBin  */ {0.34, 0.34, 0.38, 0.38, 0.34, 0},
  };
  static_assert(static_cast<int>(P::floatBin) == 5);
  return table[static_cast<int>(from)][static_cast<int>(to)];
}

void BrevioController::morph(PanelPlace target) {
  PanelSurfaceState& state = *m_state;
  if (state.surface() == target) {
    if (state.ink() != target && state.inkOut() == target) {
      ++m_mountGen;
      SurfaceTransaction::withoutAnimation([&] {
        state.setInk(target);
        state.setInkOut(std::nullopt);
        state.setCardOpacity(1, target);
      });
    }
    growCanvas(targetArea(target), kSameCanvasSettle, [] {});
    return;
  }
  const PanelPlace current = state.surface();
  const double response = morphResponse(current, target);
  const qint64 token = m_token;
  applyWindowBehaviour(target);
  const QRectF window = withOuterMargin(currentCanvas().united(targetArea(target)));
  QPointer<BrevioController> self(this);
  auto run = [self, token, current, target, response] {
    if (self) self->runMorph(token, current, target, response);
  };
  if (resizeWithoutAnimation(window)) {
    QTimer::singleShot(0, this, run);
  } else {
    run();
  }
  scheduleSettle(kSettleFactor * response);
}

void BrevioController::runMorph(qint64 token, PanelPlace from, PanelPlace to, double response) {
  if (m_token != token) return;
  PanelSurfaceState& state = *m_state;
  const bool crossing = isFamilyCrossing(from, to);
  const bool swap = isCardSwap(from, to);
  if (crossing) m_glassRefreshDue = isFloatingPlace(to);
  const bool reduce = swap && m_panel && (UiEnvironment::reduceMotion(m_panel) || desktopReducesMotion());

  PanelPlace oldInk = state.ink();
  if (swap) {
    const bool targetMounted = state.ink() == to || state.inkOut() == to;
    const qint64 mount = ++m_mountGen;
    SurfaceTransaction::withoutAnimation([&] {
      if (!state.inkOut()) state.setCardOpacity(1, oldInk);
      state.setInkOut(oldInk == to ? std::nullopt : std::optional(oldInk));
      state.setInk(to);
      if (!targetMounted) state.setCardOpacity(0, to);
    });
    if (m_panel) m_panel->repaint();
    QPointer<BrevioController> self(this);
    QTimer::singleShot(0, this, [self, token, mount, from, to, response, reduce, oldInk] {
      if (!self || self->m_token != token || self->m_mountGen != mount) return;
      self->animateMorph(from, to, response, reduce, true);
      self->scheduleCrossFade(token, oldInk, to, response, reduce);
    });
    return;
  }
  animateMorph(from, to, response, false, false);
}

void BrevioController::animateMorph(PanelPlace from, PanelPlace to, double response, bool reduce, bool swap) {
  PanelSurfaceState& state = *m_state;
  if (isFamilyCrossing(from, to)) {
    if (isNotchPlace(to)) {
      const std::optional<SurfaceAnimation> late =
          swap ? springUnless(reduce, response)
               : std::optional(SurfaceAnimation{Curve::linear(0.35 * response), 0.65 * response});
      SurfaceTransaction::withAnimation(late, [&] { state.setBand(1); });
    } else {
      SurfaceTransaction::withAnimation(springUnless(reduce, 0.5 * response), [&] { state.setBand(0); });
    }
    SurfaceTransaction::withAnimation(springUnless(reduce, response),
                                      [&] { state.setGlassFloating(isFloatingPlace(to)); });
  } else if (isNotchPlace(to)) {
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(response), [&] { state.setBand(1); });
  }
  SurfaceTransaction::withAnimation(springUnless(reduce, response), [&] {
    state.setSurface(to);
    if (!swap) {
      state.setInk(to);
      state.setInkOut(std::nullopt);
    }
  });
}

void BrevioController::scheduleCrossFade(qint64 token, PanelPlace oldInk, PanelPlace to, double response,
                                         bool reduce) {
  const double delay = reduce ? 0 : criticalSpringTime(0.2, response);
  QPointer<BrevioController> self(this);
  runOnMainAfter(this, delay, [self, token, oldInk, to] {
    if (!self || self->m_token != token || self->m_state->surface() != to) return;
    PanelSurfaceState& state = *self->m_state;
    SurfaceTransaction::withAnimation(SurfaceAnimation{Curve::easeIn(kFadeOut), 0},
                                      [&] { state.setCardOpacity(0, oldInk); });
    SurfaceTransaction::withAnimation(SurfaceAnimation{Curve::easeOut(kFadeIn), kFadeInDelay},
                                      [&] { state.setCardOpacity(1, to); });
    runOnMainAfter(self, kUnmountAfter, [self, token, to] {
      if (!self || self->m_token != token || self->m_state->surface() != to) return;
      SurfaceTransaction::withoutAnimation([&] { self->m_state->setInkOut(std::nullopt); });
    });
  });
}

}  // namespace brevio
