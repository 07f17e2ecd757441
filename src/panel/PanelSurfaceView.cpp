#include "panel/PanelSurfaceView.h"

#include "panel/BinPill.h"
#include "panel/BrevioModel.h"
#include "panel/CompactPill.h"
#include "panel/ExpandedPanel.h"
#include "panel/FloatingPillView.h"
#include "panel/SurfaceShape.h"
#include "ui/Animation.h"
#include "ui/Glass.h"
#include "ui/UiEnvironment.h"
#include "ui/glass/LiquidGlassSurface.h"
#include "ui/HoverEffect.h"
#include "ui/InstantTip.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brevio {

namespace {

constexpr double kSizeTolerance = 0.5;
constexpr double kCardResponse = 0.38;
constexpr double kBinResponse = 0.26;
constexpr double kPillHoverScale = 1.04;
constexpr double kBandFadeHeight = 200;
constexpr int kCardInset = 15;

// The content layer's opacity; the effect is off while nothing fades.
void setLayerOpacity(QWidget* layer, double opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(layer->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(layer);
    layer->setGraphicsEffect(effect);
  }
  const bool fades = opacity < 1;
  if (effect->isEnabled() != fades) effect->setEnabled(fades);
  if (fades && effect->opacity() != opacity) effect->setOpacity(std::max(0.0, opacity));
}

// The notch pill: the two ends of the compact pill either side of the notch.
class NotchPillRow : public QWidget {
 public:
  NotchPillRow(BrevioModel& model, PanelSurfaceView& view, const PanelSurfaceView::Actions& actions, double notchWidth,
               double notchHeight, QWidget* parent)
      : QWidget(parent) {
    Theme::setAppearanceName(this, QStringLiteral("dark"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(PanelSurfaceState::kNotchPillPadding), 0, int(PanelSurfaceState::kNotchPillPadding),
                            0);
    row->setSpacing(0);
    m_leading = new CompactLeading(model, true, 8, 10, actions.onDot, this);
    m_trailing = new CompactTrailing(model, true, 8, 12, 8,
                                     {actions.onRecord, actions.onJoin, actions.onDismiss, actions.onMirror}, this);
    row->addWidget(m_leading, 0, Qt::AlignVCenter);
    row->addSpacing(int(std::ceil(notchWidth)));
    row->addStretch(1);
    row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    setFixedHeight(int(std::ceil(notchHeight)));
    m_view = &view;
    QTimer::singleShot(0, this, [this] { report(); });
  }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) report();
    return handled;
  }

 private:
  void report() {
    const double lead = m_leading->sizeHint().width();
    const double trail = m_trailing->sizeHint().width();
    if (lead != m_lead) {
      m_lead = lead;
      m_view->reportNotchPillLead(lead);
    }
    if (trail != m_trail) {
      m_trail = trail;
      m_view->reportNotchPillTrail(trail);
    }
  }

  PanelSurfaceView* m_view;
  CompactLeading* m_leading;
  CompactTrailing* m_trailing;
  double m_lead = -1;
  double m_trail = -1;
};

}  // namespace

PanelSurfaceView::PanelSurfaceView(BrevioModel& model, PanelSurfaceState& state, Actions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_state(state), m_actions(std::move(actions)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  m_contentLayer = new QWidget(this);
  m_contentLayer->setAttribute(Qt::WA_TranslucentBackground);
  m_contentLayer->installEventFilter(this);
  m_ticker = std::make_unique<FrameTicker>(this, [this] {
    placeContent();
    return isAnimating();
  });
  connect(&m_state, &PanelSurfaceState::changed, this, [this] { follow(); });
  connect(&m_model, &BrevioModel::changed, this, [this] { follow(); });
  SurfaceTransaction::withoutAnimation([this] { follow(); });
  m_tips = InstantTipLayer::install(this);
  m_glass = new LiquidGlassSurface(this);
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
  const bool outlined = place == PanelPlace::floatPill && FloatingPillView::showsReminder(m_model);
  m_outline.follow(outlined ? 1 : 0, SurfaceAnimation{Curve::easeInOut(0.15), 0});
  syncContent(animation.has_value());
  m_ticker->kick();
}

bool PanelSurfaceView::isAnimating() const {
  for (const PresentedValue* value : {&m_x, &m_y, &m_width, &m_height, &m_topLeft, &m_topRight, &m_bottomRight,
                                      &m_bottomLeft, &m_top, &m_entrance, &m_band, &m_notchCard, &m_floatCard, &m_scale,
                                      &m_outline, &m_contentFade, &m_outgoingFade}) {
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

QColor PanelSurfaceView::glassWash() const {
  if (m_theme == Appearance::dark) return QColor(30, 30, 34, 150);
  if (isCardPlace(m_state.surface())) return QColor(240, 240, 244, 170);
  return QColor(248, 248, 250, 180);
}

QColor PanelSurfaceView::glassColor() const {
  // The stand-in while no bake of the desktop picture is ready, and (opaque)
  // the fill while the panel is captured.
  if (!m_state.glassFloating()) return QColor(18, 18, 20, 240);
  if (m_theme == Appearance::dark) return QColor(38, 38, 42, 228);
  if (isCardPlace(m_state.surface())) return QColor(236, 236, 240, 232);
  return QColor(248, 248, 250, 236);
}

void PanelSurfaceView::paintEvent(QPaintEvent*) {
  m_drewMoving = isAnimating();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF local = drawnLocal();
  const double top = m_top.value();
  const double scale = m_scale.value();
  if (scale != 1) {
    const QPointF mid = local.center();
    painter.translate(mid);
    painter.scale(scale, scale);
    painter.translate(-mid);
  }
  const QPainterPath shape = surfaceShapePath(local, presentedRadii(), top);
  if (m_state.glassFloating()) {
    QColor solid = glassColor();
    solid.setAlpha(255);
    Glass::paintLiquidBackground(
        painter, *m_glass, shape,
        {NotchBackgroundSurface::floating, presentedRadii().topLeft, presentedRadii().bottomLeft, glassWash(),
         glassColor(), solid},
        UiEnvironment::screenshotSolid(this));
  } else {
    painter.fillPath(shape, glassColor());
  }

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
  paintOutgoing(painter, local);
  painter.restore();
  m_drawn = local;
  m_drawnPill = m_pillPlace == PanelPlace::floatPill;
  const QPainterPath drawnShape = painter.transform().map(shape);
  if (m_drawnPill) m_pillFrames = m_pillFrames.united(drawnShape.boundingRect().translated(mapToGlobal(QPointF(0, 0))));
  emit surfaceDrawn(drawnShape);
}

QRectF PanelSurfaceView::drawnLocal() const {
  QRectF local = presentedSurface();
  const double top = m_top.value();
  // The last two points towards the screen edge snap, so no hairline shows.
  if (top > 0 && top < 2) local.translate(0, -top);
  return local;
}

QWidget* PanelSurfaceView::cardContent(PanelPlace place) const {
  if (place == PanelPlace::notchOpen) return m_notchCardView;
  if (place == PanelPlace::floatCard) return m_floatCardView;
  return nullptr;
}

QWidget* PanelSurfaceView::makePill(PanelPlace place) {
  QPointer<PanelSurfaceView> self(this);
  switch (place) {
    case PanelPlace::notchBin:
    case PanelPlace::floatBin:
      return new BinPill(m_model, place == PanelPlace::notchBin, [self](double width) {
        if (self) self->reportBinWidth(width);
      }, m_contentLayer);
    case PanelPlace::notchPill: {
      const QRectF notch = m_state.notch();
      return new NotchPillRow(m_model, *this, m_actions, notch.width(), notch.height(), m_contentLayer);
    }
    case PanelPlace::floatPill: {
      FloatingPillView::Actions actions{m_actions.onExpand, m_actions.onRecord, m_actions.onJoin,
                                        m_actions.onDismiss, m_actions.onMirror, [self](double width) {
                                          if (self) self->reportPillContentWidth(width);
                                        }};
      auto* pill = new FloatingPillView(m_model, std::move(actions), m_contentLayer);
      // The hover growth is painted on the glass; the pill's own drawing takes
      // the same scale about its centre, so the two stay one surface.
      // Off while the pill is at rest: the effects of the buttons inside (the
      // mirror button's hover growth) do not draw within another effect.
      auto* grow = new ScaleEffect([self] { return self ? self->m_scale.value() : 1.0; }, kPillHoverScale, pill);
      grow->setEnabled(m_scale.value() != 1);
      pill->setGraphicsEffect(grow);
      return pill;
    }
    case PanelPlace::notchOpen:
    case PanelPlace::floatCard: break;
  }
  return nullptr;
}

QWidget* PanelSurfaceView::makeCard(PanelPlace place) {
  QWidget* card = place == PanelPlace::notchOpen
                      ? static_cast<QWidget*>(new ExpandedPanel(m_model, PanelTheme::notch, true, m_contentLayer))
                      : new PanelChrome(m_model, PanelTheme::glass, false, m_contentLayer);
  card->installEventFilter(this);
  QPointer<PanelSurfaceView> self(this);
  QTimer::singleShot(0, this, [self, place] {
    if (self) self->measureCard(place);
  });
  return card;
}

void PanelSurfaceView::measureCard(PanelPlace place) {
  if (place == PanelPlace::notchOpen && m_notchCardView) {
    reportNotchCardHeight(m_state.notch().height() + m_notchCardView->sizeHint().height() + kCardInset);
  } else if (place == PanelPlace::floatCard && m_floatCardView) {
    reportFloatCardHeight(m_floatCardView->sizeHint().height());
  }
}

bool PanelSurfaceView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_contentLayer) {
    if (event->type() == QEvent::Enter) setHovered(true);
    if (event->type() == QEvent::Leave) setHovered(false);
  } else if (event->type() == QEvent::LayoutRequest) {
    if (watched == m_notchCardView) measureCard(PanelPlace::notchOpen);
    if (watched == m_floatCardView) measureCard(PanelPlace::floatCard);
    placeContent();
  }
  return QWidget::eventFilter(watched, event);
}

// Which views the place needs, and how the swap shows: the new content
// fades in a little late, the old one fades out quickly.
void PanelSurfaceView::syncContent(bool animated) {
  if (m_syncing) {
    m_syncAgain = m_syncAgain.value_or(false) || animated;
    return;
  }
  m_syncing = true;
  syncContentOnce(animated);
  // Bounded: a pass that keeps asking for another would be a fault, never a
  // reason to hang the interface.
  for (int pass = 0; pass < 8 && m_syncAgain; ++pass) syncContentOnce(*std::exchange(m_syncAgain, std::nullopt));
  m_syncAgain.reset();
  m_syncing = false;
}

void PanelSurfaceView::syncContentOnce(bool animated) {
  const PanelPlace ink = m_state.ink();
  const bool tucked = m_state.tucked();
  const bool cards = isCardPlace(ink) && !tucked;
  const QString key = tucked ? QString() : cards ? QStringLiteral("cards") : QString::number(int(ink));
  if (key != m_contentKey) {
    if (!m_contentKey.isEmpty() && animated && m_contentLayer->isVisible() && !m_contentLayer->size().isEmpty()) {
      m_outgoing = m_contentLayer->grab();
      m_outgoingFade.jumpTo(1);
      m_outgoingFade.follow(0, SurfaceAnimation{Curve::easeIn(0.08), 0});
    }
    m_contentKey = key;
    if (animated && !key.isEmpty()) {
      m_contentFade.jumpTo(0);
      m_contentFade.follow(1, SurfaceAnimation{Curve::easeOut(cards ? 0.18 : 0.14), cards ? 0.12 : 0.1});
    } else {
      m_contentFade.jumpTo(key.isEmpty() ? 0 : 1);
    }
  }

  const std::optional<PanelPlace> pillPlace =
      !tucked && !isCardPlace(ink) ? std::optional(ink) : std::optional<PanelPlace>();
  if (pillPlace != m_pillPlace) {
    delete std::exchange(m_pill, nullptr);
    m_pillPlace = pillPlace;
    m_pillFrames = QRectF();
    // A new view reports its size while it is being built; the nested pass
    // this causes finds the place taken and no view to lay out yet.
    if (pillPlace) m_pill = makePill(*pillPlace);
    if (m_pill) m_pill->show();
  }
  for (const PanelPlace place : {PanelPlace::notchOpen, PanelPlace::floatCard}) {
    QWidget*& card = place == PanelPlace::notchOpen ? m_notchCardView : m_floatCardView;
    const bool wanted = cards && (ink == place || m_state.inkOut() == place);
    if (wanted && !card) {
      card = makeCard(place);
      card->show();
    } else if (!wanted && card) {
      delete std::exchange(card, nullptr);
    }
    if (!card) continue;
    const bool settled = ink == place && !m_state.inkOut();
    card->setAttribute(Qt::WA_TransparentForMouseEvents, !settled);
    card->setAccessibleDescription(ink == place ? QString() : QStringLiteral("hidden"));
  }
  // Content on glass follows the window's appearance; at the notch it is dark.
  const bool dark = !m_state.glassFloating() || m_theme == Appearance::dark;
  Theme::setAppearanceName(m_contentLayer, dark ? QStringLiteral("dark") : QStringLiteral("light"));
  placeContent();
}

// Puts the content layer where the surface is drawn this frame, clipped to
// its shape, and lays the views out inside it.
void PanelSurfaceView::placeContent() {
  if (!m_contentLayer) return;
  const QRectF local = drawnLocal();
  const QRect area = local.toAlignedRect();
  if (m_contentLayer->geometry() != area) m_contentLayer->setGeometry(area);
  const QPainterPath shape = surfaceShapePath(QRectF(QPointF(0, 0), local.size()), presentedRadii(), m_top.value());
  const QRegion mask(shape.toFillPolygon().toPolygon());
  if (m_contentLayer->mask() != mask) m_contentLayer->setMask(mask.isEmpty() ? QRegion(0, 0, 1, 1) : mask);
  setLayerOpacity(m_contentLayer, m_contentFade.value());

  const int width = area.width();
  if (m_pill) {
    if (m_pillPlace == PanelPlace::floatPill && m_scale.value() != m_pillScale) {
      m_pillScale = m_scale.value();
      if (QGraphicsEffect* grow = m_pill->graphicsEffect()) grow->setEnabled(m_pillScale != 1);
      m_pill->update();
    }
    const int height = m_pillPlace == PanelPlace::notchPill ? int(std::ceil(m_state.notch().height()))
                                                            : int(PanelSurfaceState::kFloatPillHeight);
    m_pill->setGeometry(0, 0, width, height);
  }
  if (m_notchCardView) {
    const int top = int(std::ceil(m_state.notch().height()));
    m_notchCardView->setGeometry(kCardInset, top, std::max(0, width - 2 * kCardInset),
                             m_notchCardView->sizeHint().height());
    setLayerOpacity(m_notchCardView, m_state.inkOut() ? presentedCardOpacity(PanelPlace::notchOpen) : 1);
  }
  if (m_floatCardView) {
    const int cardWidth = int(PanelSurfaceState::kPanelWidth);
    m_floatCardView->setGeometry((width - cardWidth) / 2, 0, cardWidth, m_floatCardView->sizeHint().height());
    setLayerOpacity(m_floatCardView, m_state.inkOut() ? presentedCardOpacity(PanelPlace::floatCard) : 1);
  }
}

// The old content fades out quickly over the new one's delayed fade-in.
void PanelSurfaceView::paintOutgoing(QPainter& painter, const QRectF& local) {
  const double fade = m_outgoingFade.value();
  if (fade <= 0 || m_outgoing.isNull()) return;
  painter.setOpacity(fade);
  painter.drawPixmap(local.topLeft(), m_outgoing);
  painter.setOpacity(1);
}

void PanelSurfaceView::setHovered(bool hovered) {
  if (hovered == m_hovered) return;
  m_hovered = hovered;
  if (const auto& hover = m_state.onHover()) hover(hovered);
}

QRectF PanelSurfaceView::floatPillArea() const {
  if (m_pillPlace != PanelPlace::floatPill || !m_pill) return {};
  const QRectF headed = m_state.rect(PanelPlace::floatPill).translated(-m_state.origin());
  // The surface's values follow the clock, the frames follow the event loop:
  // after a busy moment the pill stands far below the frame still shown, and
  // a press on that frame (which is all the screen shows) arrives only now.
  // The span between the two is where the pill went meanwhile.
  return (m_drawnPill ? m_drawn : QRectF()).united(presentedSurface()).united(headed);
}

// The pill slides in from above and fits its width once it shows: for a
// moment the spot it is headed to holds no pill yet, or only part of it, and
// the frame on the screen may lag behind where the content was moved. A press
// on either is meant for the pill all the same; it reaches this view, under
// the content, and is passed on as the pill's own click. (Without a
// compositor the window's drawn shape also bounds where presses reach it, so
// there only a press on what is drawn arrives.)
void PanelSurfaceView::mousePressEvent(QMouseEvent* event) {
  if (!pressIsOnPill(*event) || !m_pillClick.press(*event)) QWidget::mousePressEvent(event);
}

// A busy interface may handle a press only after it drew the pill's slide on
// past the spot pressed, and after the window moved to fit it: X took the
// press where the window showed the pill then, so every frame drawn since
// it showed counts, on the screen, where the window's moves do not shift it.
bool PanelSurfaceView::pressIsOnPill(const QMouseEvent& event) const {
  if (m_pillPlace != PanelPlace::floatPill || !m_pill) return false;
  return floatPillArea().contains(event.position()) || m_pillFrames.contains(event.globalPosition());
}

void PanelSurfaceView::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_pillClick.pending()) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  auto* pill = qobject_cast<FloatingPillView*>(m_pill);
  if (m_pillClick.release(*event, floatPillArea()) && pill) pill->click();
}

void PanelSurfaceView::mouseMoveEvent(QMouseEvent* event) {
  setHovered(presentedSurface().contains(event->position()));
  QWidget::mouseMoveEvent(event);
}

void PanelSurfaceView::leaveEvent(QEvent* event) {
  // Moving onto the content layer is no leaving; it reports that itself.
  if (!m_contentLayer->underMouse()) setHovered(false);
  QWidget::leaveEvent(event);
}

// A hidden window shows nothing: no frame of before may take a press once it
// shows again elsewhere.
void PanelSurfaceView::hideEvent(QHideEvent* event) {
  m_drawn = QRectF();
  m_drawnPill = false;
  m_pillFrames = QRectF();
  QWidget::hideEvent(event);
}

void PanelSurfaceView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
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
  if (width == m_state.pillContentWidth() && width == m_state.floatPillWidth()) return;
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
