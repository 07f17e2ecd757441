#include "panel/PanelSurfaceView.h"

#include "panel/BrevioMark.h"
#include "panel/BrevioModel.h"
#include "panel/FloatingPillReminder.h"
#include "panel/SurfaceShape.h"
#include "ui/Animation.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace brevio {

namespace {

constexpr double kSizeTolerance = 0.5;
constexpr double kCardResponse = 0.38;
constexpr double kBinResponse = 0.26;
constexpr double kPillHoverScale = 1.04;
constexpr double kBandFadeHeight = 200;

}  // namespace

PanelSurfaceView::PanelSurfaceView(BrevioModel& model, PanelSurfaceState& state, Actions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_state(state), m_actions(std::move(actions)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  m_ticker = std::make_unique<FrameTicker>(this, [this] { return isAnimating(); });
  connect(&m_state, &PanelSurfaceState::changed, this, [this] { follow(); });
  connect(&m_model, &BrevioModel::changed, this, [this] { follow(); });
  SurfaceTransaction::withoutAnimation([this] { follow(); });
}

PanelSurfaceView::~PanelSurfaceView() = default;

void PanelSurfaceView::setTheme(Appearance theme) {
  if (m_theme == theme) return;
  m_theme = theme;
  update();
}

// Moves every presented value towards what the state now says, with the
// animation of the transaction the change was made in.
void PanelSurfaceView::follow() {
  const std::optional<SurfaceAnimation> animation = SurfaceTransaction::current();
  const PanelPlace place = m_state.surface();
  const QRectF r = m_state.rect(place);
  m_x.follow(r.x(), animation);
  m_y.follow(r.y(), animation);
  m_width.follow(r.width(), animation);
  m_height.follow(r.height(), animation);
  m_top.follow(r.top(), animation);
  const CornerRadii radii = drawnRadii(place, m_state.radii(place));
  m_topLeft.follow(radii.topLeft, animation);
  m_topRight.follow(radii.topRight, animation);
  m_bottomRight.follow(radii.bottomRight, animation);
  m_bottomLeft.follow(radii.bottomLeft, animation);
  m_entrance.follow(m_state.entrance(), animation);
  m_band.follow(m_state.band(), animation);
  m_notchCard.follow(m_state.notchCardOpacity(), animation);
  m_floatCard.follow(m_state.floatCardOpacity(), animation);
  const bool grown = place == PanelPlace::floatPill && m_state.pillHover();
  m_scale.follow(grown ? kPillHoverScale : 1, animation);
  const bool outlined = place == PanelPlace::floatPill && floatingPillShowsReminder(m_model);
  m_outline.follow(outlined ? 1 : 0, SurfaceAnimation{Curve::easeInOut(0.15), 0});
  // Content fades in late when it appears and out quickly when it goes.
  const bool showsContent = !m_state.tucked();
  const bool card = isCardPlace(m_state.ink());
  m_contentFade.follow(showsContent ? 1 : 0, showsContent ? SurfaceAnimation{Curve::easeOut(card ? 0.18 : 0.14),
                                                                            card ? 0.12 : 0.1}
                                                          : SurfaceAnimation{Curve::easeIn(0.08), 0});
  m_ticker->kick();
}

bool PanelSurfaceView::isAnimating() const {
  for (const PresentedValue* value : {&m_x, &m_y, &m_width, &m_height, &m_topLeft, &m_topRight, &m_bottomRight,
                                      &m_bottomLeft, &m_top, &m_entrance, &m_band, &m_notchCard, &m_floatCard, &m_scale,
                                      &m_outline, &m_contentFade}) {
    if (value->isAnimating()) return true;
  }
  return false;
}

QRectF PanelSurfaceView::presentedSurface() const {
  const QPointF origin = m_state.origin();
  return {m_x.value() - origin.x(), m_y.value() + m_entrance.value() - origin.y(), m_width.value(), m_height.value()};
}

CornerRadii PanelSurfaceView::presentedRadii() const {
  return {m_topLeft.value(), m_topRight.value(), m_bottomRight.value(), m_bottomLeft.value()};
}

double PanelSurfaceView::presentedCardOpacity(PanelPlace place) const {
  return place == PanelPlace::notchOpen ? m_notchCard.value() : m_floatCard.value();
}

QColor PanelSurfaceView::glassColor() const {
  // No glass material on X11: a translucent pane with the same tint rules.
  if (!m_state.glassFloating()) return QColor(18, 18, 20, 240);
  if (m_theme == Appearance::dark) return QColor(38, 38, 42, 228);
  if (isCardPlace(m_state.surface())) return QColor(236, 236, 240, 232);
  return QColor(248, 248, 250, 236);
}

void PanelSurfaceView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF local = presentedSurface();
  const double top = m_top.value();
  // The last two points towards the screen edge snap, so no hairline shows.
  if (top > 0 && top < 2) local.translate(0, -top);
  const double scale = m_scale.value();
  if (scale != 1) {
    const QPointF mid = local.center();
    painter.translate(mid);
    painter.scale(scale, scale);
    painter.translate(-mid);
  }
  const QPainterPath shape = surfaceShapePath(local, presentedRadii(), top);
  painter.fillPath(shape, glassColor());

  if (m_outline.value() > 0) {
    const CornerRadii pill = m_state.radii(PanelPlace::floatPill);
    const CornerRadii grown{pill.topLeft + 1.25, pill.topRight + 1.25, pill.bottomRight + 1.25,
                            pill.bottomLeft + 1.25};
    QColor ink = m_theme == Appearance::dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    ink.setAlphaF(0.55 * m_outline.value());
    QPen pen(ink, 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.strokePath(surfaceShapePath(local.adjusted(-1.25, -1.25, 1.25, 1.25), grown, top), pen);
  }

  const double band = m_band.value();
  if (band > 0) {
    painter.save();
    painter.setClipPath(shape);
    painter.setOpacity(band);
    const double notchHeight = m_state.notch().height();
    painter.fillRect(QRectF(local.left(), local.top(), local.width(), notchHeight), Qt::black);
    QLinearGradient fade(0, local.top() + notchHeight, 0, local.top() + notchHeight + kBandFadeHeight);
    for (int i = 0; i <= 24; ++i) {
      QColor stop(0, 0, 0);
      stop.setAlphaF(notchBandStopOpacity(i));
      fade.setColorAt(i / 24.0, stop);
    }
    painter.fillRect(QRectF(local.left(), local.top() + notchHeight, local.width(), kBandFadeHeight), fade);
    painter.restore();
  }

  painter.save();
  painter.setClipPath(shape);
  paintContent(painter, local);
  painter.restore();
  emit surfaceDrawn(painter.transform().map(shape));
}

// Until the meeting views fill the places, each shows the logo mark where its
// content begins, so every place is recognisable on screen.
void PanelSurfaceView::paintContent(QPainter& painter, const QRectF& local) {
  if (m_state.tucked()) return;
  const double fade = m_contentFade.value();
  if (fade <= 0) return;
  const bool onDark = !m_state.glassFloating() || m_theme == Appearance::dark;
  const QColor ink = onDark ? QColor(245, 245, 247) : QColor(28, 28, 30);
  const PanelPlace ink_place = m_state.ink();
  auto drawMark = [&](const QRectF& box, double opacity) {
    painter.setOpacity(fade * opacity);
    paintLogoMark(painter, box, ink);
  };
  if (isCardPlace(ink_place)) {
    for (const PanelPlace card : {PanelPlace::notchOpen, PanelPlace::floatCard}) {
      if (m_state.ink() != card && m_state.inkOut() != card) continue;
      const double opacity = m_state.inkOut() ? presentedCardOpacity(card) : 1;
      const double inset = card == PanelPlace::notchOpen ? m_state.notch().height() + 12 : 16;
      drawMark(QRectF(local.left() + 20, local.top() + inset, 28, 31), opacity);
    }
    return;
  }
  const double markHeight = std::min(20.0, local.height() - 10);
  if (markHeight <= 0) return;
  const QRectF mark(local.left() + 12, local.center().y() - markHeight / 2, markHeight * 70 / 78, markHeight);
  drawMark(mark, 1);
}

void PanelSurfaceView::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = presentedSurface().contains(event->position());
  if (inside != m_hovered) {
    m_hovered = inside;
    if (const auto& hover = m_state.onHover()) hover(inside);
  }
  QWidget::mouseMoveEvent(event);
}

void PanelSurfaceView::leaveEvent(QEvent* event) {
  if (m_hovered) {
    m_hovered = false;
    if (const auto& hover = m_state.onHover()) hover(false);
  }
  QWidget::leaveEvent(event);
}

void PanelSurfaceView::reportNotchCardHeight(double height) {
  if (m_state.inkOut() == PanelPlace::notchOpen) return;
  if (std::abs(height - m_state.notchPanelHeight()) <= kSizeTolerance) return;
  const QRectF target(m_state.cx() - 295, 0, 590, height);
  QPointer<PanelSurfaceState> state(&m_state);
  auto apply = [state, height] {
    if (!state) return;
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kCardResponse),
                                      [&] { state->setNotchPanelHeight(height); });
  };
  if (const auto& grow = m_state.onGrow()) {
    grow(target, apply);
  } else {
    apply();
  }
}

void PanelSurfaceView::reportFloatCardHeight(double height) {
  if (m_model.mode() != BrevioModel::Mode::Recording) m_state.setFloatIdleHeight(height);
  if (m_state.surface() != PanelPlace::floatCard) return;
  if (std::abs(height - m_state.floatCardHeight()) <= kSizeTolerance) return;
  const QPointF anchor = m_state.floatAnchor();
  const QRectF target(anchor.x() - 295, anchor.y(), 590, height);
  QPointer<PanelSurfaceState> state(&m_state);
  auto apply = [state, height] {
    if (!state || state->surface() != PanelPlace::floatCard) return;
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kCardResponse),
                                      [&] { state->setFloatCardHeight(height); });
  };
  if (const auto& grow = m_state.onGrow()) {
    grow(target, apply);
  } else {
    apply();
  }
}

void PanelSurfaceView::reportBinWidth(double width) {
  const QRectF bin = m_state.binRect();
  if (std::abs(width - bin.width()) <= kSizeTolerance) return;
  const QRectF target(bin.right() - width, bin.top(), width, bin.height());
  QPointer<PanelSurfaceState> state(&m_state);
  auto apply = [state, target] {
    if (!state) return;
    SurfaceTransaction::withAnimation(SurfaceAnimation::spring(kBinResponse), [&] { state->setBinRect(target); });
  };
  if (const auto& grow = m_state.onGrow()) {
    grow(target, apply);
  } else {
    apply();
  }
}

void PanelSurfaceView::reportPillContentWidth(double width) {
  m_state.setPillContentWidth(width);
  m_state.fitFloatPill();
}

void PanelSurfaceView::reportNotchPillLead(double width) {
  QPointer<PanelSurfaceState> state(&m_state);
  auto apply = [state, width] {
    if (state) SurfaceTransaction::withoutAnimation([&] { state->setNotchPillLead(width); });
  };
  if (const auto& grow = m_state.onGrow()) {
    QRectF target = m_state.notchPillRect(width, m_state.notchPillTrail());
    target.moveTop(0);
    grow(target, apply);
  } else {
    apply();
  }
}

void PanelSurfaceView::reportNotchPillTrail(double width) {
  QPointer<PanelSurfaceState> state(&m_state);
  auto apply = [state, width] {
    if (state) SurfaceTransaction::withoutAnimation([&] { state->setNotchPillTrail(width); });
  };
  if (const auto& grow = m_state.onGrow()) {
    QRectF target = m_state.notchPillRect(m_state.notchPillLead(), width);
    target.moveTop(0);
    grow(target, apply);
  } else {
    apply();
  }
}

}  // namespace brevio
