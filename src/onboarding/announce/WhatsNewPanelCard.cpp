#include "onboarding/announce/WhatsNewPanelCard.h"

#include "onboarding/announce/WhatsNewArt.h"
#include "platform/core/NotificationCenter.h"
#include "ui/Icon.h"
#include "ui/LibraryButtons.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brevio {

namespace {

constexpr double kTileRadius = 9;
constexpr int kTileSpacing = 22;
constexpr int kLabelGap = 10;
constexpr int kLabelHeight = 20;

QString groundName(PanelPlacement placement) {
  return placement == PanelPlacement::alwaysFloating ? QStringLiteral("WhatsNewFloatingGround")
                                                     : QStringLiteral("WhatsNewNotchGround");
}

QString overlayName(PanelPlacement placement) {
  return placement == PanelPlacement::alwaysFloating ? QStringLiteral("PlacementFloatingOverlay")
                                                     : QStringLiteral("PlacementNotchOverlay");
}

}  // namespace

// ---- Tile ----------------------------------------------------------------------

PlacementTile::PlacementTile(PanelPlacement placement, WhatsNewPlacementStage& stage)
    : QAbstractButton(&stage), m_placement(placement), m_stage(stage) {
  setObjectName(QStringLiteral("placementTile.") + placementRawValue(placement));
  setText(placementTitle(placement));
  setAccessibleName(placementTitle(placement));
  setAccessibleDescription(placementExplanation(placement));
  setCheckable(false);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] { m_stage.select(m_placement); });
}

bool PlacementTile::selected() const { return m_stage.placement() == m_placement; }
bool PlacementTile::hovered() const { return m_stage.hoveredPlacement() == m_placement; }

// Room around the window for the ring and the badge that overhangs it.
QSize PlacementTile::sizeHint() const { return {windowWidth + 24, windowHeight + 12 + kLabelGap + kLabelHeight}; }

void PlacementTile::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  m_stage.setHovered(m_placement, true);
}

void PlacementTile::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  m_stage.setHovered(m_placement, false);
}

void PlacementTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const QRectF window(12, 12, windowWidth, windowHeight);
  QPainterPath shape;
  shape.addRoundedRect(window, kTileRadius, kTileRadius);
  const bool isSelected = selected();
  const bool isHovered = hovered();
  // Shadow under the window.
  const double shadowAlpha = isSelected ? 0.55 : 0.35;
  const double shadowDrop = isSelected ? 12 : 6;
  for (int i = 0; i < 8; ++i) {
    const double spread = (isSelected ? 10.0 : 5.0) * (1.0 - i / 8.0);
    QPainterPath shadow;
    shadow.addRoundedRect(window.translated(0, shadowDrop / 2).adjusted(-spread, -spread, spread, spread),
                          kTileRadius + spread, kTileRadius + spread);
    painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, shadowAlpha / 8));
  }
  painter.save();
  painter.setClipPath(shape);
  // The part of this placement's full-stage ground that lies behind the window.
  const QPointF origin = mapTo(&m_stage, window.topLeft().toPoint());
  painter.translate(window.topLeft() - origin);
  m_stage.paintGround(painter, m_placement, QRectF(m_stage.rect()));
  painter.restore();
  painter.save();
  painter.setClipPath(shape);
  drawFilling(painter, whatsNewPicture(overlayName(m_placement)), window);
  if (!isSelected && !isHovered) painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.12));
  painter.restore();
  if (isSelected || isHovered) {
    const double line = isSelected ? 2.5 : 1.5;
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, isSelected ? 1.0 : 0.55), line));
    painter.setBrush(Qt::NoBrush);
    const double half = line / 2;
    painter.drawRoundedRect(window.adjusted(-half, -half, half, half), kTileRadius + half, kTileRadius + half);
  }
  if (isSelected) {
    const QRectF badge(window.right() - 24 + 8, window.top() - 8, 24, 24);
    for (int i = 0; i < 5; ++i) {
      const double spread = 2.5 * (1.0 - i / 5.0);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.35 / 5));
      painter.drawEllipse(badge.translated(0, 4).adjusted(-spread, -spread, spread, spread));
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(badge);
    paintIcon(painter, QRectF(badge.center() - QPointF(6, 6), QSizeF(12, 12)), AppIcon::checkBold, Qt::black);
  }
  QFont label = Theme::systemFont(14, QFont::DemiBold);
  painter.setFont(label);
  painter.setPen(QColor::fromRgbF(1, 1, 1, isSelected ? 1.0 : 0.55));
  painter.drawText(QRectF(0, window.bottom() + kLabelGap, width(), kLabelHeight), Qt::AlignHCenter | Qt::AlignTop,
                   text());
}

// ---- Stage ---------------------------------------------------------------------

WhatsNewPlacementStage::WhatsNewPlacementStage(PanelPlacement placement, QWidget* parent)
    : AnnounceStage(parent),
      m_placement(placement),
      m_ticker(this, [this] { return m_crossFade.isAnimating(); }),
      m_notch(new PlacementTile(PanelPlacement::automatic, *this)),
      m_floating(new PlacementTile(PanelPlacement::alwaysFloating, *this)) {
  setObjectName(QStringLiteral("whatsNewPlacementStage"));
}

PlacementTile* WhatsNewPlacementStage::tile(PanelPlacement placement) const {
  return placement == PanelPlacement::alwaysFloating ? m_floating : m_notch;
}

void WhatsNewPlacementStage::select(PanelPlacement placement) {
  if (placement == m_placement) return;
  showPlacement(placement);
  Q_EMIT placementChosen(placement);
}

void WhatsNewPlacementStage::showPlacement(PanelPlacement placement) {
  if (placement == m_placement) return;
  m_previous = m_placement;
  m_placement = placement;
  m_crossFade.jumpTo(0);
  m_crossFade.animateTo(1, Curve::spring(0.32, 0.85));
  m_ticker.kick();
  m_notch->update();
  m_floating->update();
}

void WhatsNewPlacementStage::setHovered(PanelPlacement placement, bool inside) {
  if (inside)
    m_hovered = placement;
  else if (m_hovered == placement)
    m_hovered.reset();
  m_notch->update();
  m_floating->update();
}

void WhatsNewPlacementStage::paintGround(QPainter& painter, PanelPlacement placement, const QRectF& stageRect) const {
  drawFilling(painter, whatsNewPicture(groundName(placement)), stageRect);
}

void WhatsNewPlacementStage::resizeEvent(QResizeEvent* event) {
  AnnounceStage::resizeEvent(event);
  const QSize tileSize = m_notch->size();
  const int total = tileSize.width() * 2 + kTileSpacing - 24;
  const int left = (width() - total) / 2 - 12;
  const int top = (height() - (PlacementTile::windowHeight + kLabelGap + kLabelHeight)) / 2 - 12;
  m_notch->move(left, top);
  m_floating->move(left + tileSize.width() - 24 + kTileSpacing, top);
}

void WhatsNewPlacementStage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setClipPath(clipPath());
  const QRectF all = rect();
  const double fade = std::clamp(m_crossFade.value(), 0.0, 1.0);
  if (m_previous && fade < 1) {
    painter.setOpacity(1 - fade);
    paintGround(painter, *m_previous, all);
  }
  painter.setOpacity(fade);
  paintGround(painter, m_placement, all);
  painter.setOpacity(1);
  painter.fillRect(all, QColor::fromRgbF(0, 0, 0, 0.55));
  // The windows show the ground as it moves.
  if (m_crossFade.isAnimating()) {
    m_notch->update();
    m_floating->update();
  }
}

// ---- Card ----------------------------------------------------------------------

WhatsNewPanelCard::WhatsNewPanelCard(std::function<void()> onPrimary, std::function<void()> onSecondary,
                                     QWidget* parent)
    : AnnounceCard(
          false, QStringLiteral("Notch or floating"), message(initialPlacement()),
          [](std::optional<int>, QWidget* stageParent) -> QWidget* {
            return new WhatsNewPlacementStage(initialPlacement(), stageParent);
          },
          [onPrimary, onSecondary](QWidget* buttonsParent) -> QWidget* {
            auto* skip = new LibrarySecondaryButton(QStringLiteral("Skip"), true, onSecondary);
            auto* next = new LibraryPrimaryButton(QStringLiteral("Continue"), true, onPrimary);
            return new LibraryButtonPair({skip, next}, buttonsParent);
          },
          parent),
      m_placement(initialPlacement()) {
  setObjectName(QStringLiteral("whatsNewPanelCard"));
  connect(placementStage(), &WhatsNewPlacementStage::placementChosen, this,
          [this](PanelPlacement placement) { setPlacement(placement, true); });
  // Settings changed elsewhere (or the card's own write) are re-read.
  NotificationCenter::shared().observe(QLatin1String(kPanelPlacementChangedNotification), this,
                                       [this](const QVariant&) { setPlacement(initialPlacement(), false); });
}

PanelPlacement WhatsNewPanelCard::initialPlacement() {
  return panelPrefersFloating() ? PanelPlacement::alwaysFloating : PanelPlacement::automatic;
}

QString WhatsNewPanelCard::message(PanelPlacement placement) {
  return placement == PanelPlacement::alwaysFloating
             ? QStringLiteral("The panel floats as a card on every screen, external displays too. You can change this "
                              "any time in Settings.")
             : QStringLiteral("The panel opens from the notch, and floats on screens without one. You can change "
                              "this any time in Settings.");
}

WhatsNewPlacementStage* WhatsNewPanelCard::placementStage() const {
  return qobject_cast<WhatsNewPlacementStage*>(stage());
}

void WhatsNewPanelCard::setPlacement(PanelPlacement placement, bool store) {
  if (placement == m_placement) return;
  m_placement = placement;
  placementStage()->showPlacement(placement);
  setMessage(message(placement));
  if (store) storePanelPrefersFloating(placement == PanelPlacement::alwaysFloating);
}

}  // namespace brevio
