#include "onboarding/PanelPreview.h"

#include "onboarding/OnboardingOverlay.h"
#include "panel/PanelContent.h"
#include "panel/SurfaceShape.h"
#include "ui/Glass.h"

#include <QPainter>

namespace brevio {
namespace {

const CornerRadii kRadii{18, 18, 20, 20};
constexpr int kSideInset = 33;
constexpr int kBottomInset = 15;

}  // namespace

PanelPreview::PanelPreview(BrevioModel& model, OnboardingStageGeometry& geometry, QWidget* parent)
    : QWidget(parent),
      m_geometry(geometry),
      m_content(new PanelContent(model, PanelTheme::notch, true, std::nullopt, this)),
      m_ticker(this, [this] {
        place();
        return m_open.isAnimating();
      }) {
  setAccessibleName(QStringLiteral("Panel preview"));
  connect(&geometry, &OnboardingStageGeometry::notchInsetChanged, this, [this] { place(); });
  place();
}

int PanelPreview::panelHeight() const { return int(m_geometry.notchInset()) + kBodyHeight; }

int PanelPreview::drawnHeight() const { return int(std::clamp(m_open.value(), 0.0, 1.0) * panelHeight()); }

void PanelPreview::setShown(bool shown, bool animated) {
  const double target = shown ? 1 : 0;
  if (animated) {
    m_open.animateTo(target, Curve::spring(0.55, 0.85));
    m_ticker.kick();
  } else {
    m_open.jumpTo(target);
  }
  place();
}

void PanelPreview::place() {
  const int drawn = drawnHeight();
  setVisible(drawn > 0);
  if (QWidget* stage = parentWidget())
    setGeometry((stage->width() - kWidth) / 2 - kShadowReach, 0, kWidth + 2 * kShadowReach, drawn + kShadowReach);
  // The content keeps its full size and is cut off by the fold.
  const int inset = int(m_geometry.notchInset());
  m_content->setGeometry(kShadowReach + kSideInset, inset, kWidth - 2 * kSideInset, kBodyHeight - kBottomInset);
  m_content->setMask(QRegion(0, 0, m_content->width(), std::max(1, drawn - inset)));
  update();
}

void PanelPreview::paintEvent(QPaintEvent*) {
  const int drawn = drawnHeight();
  if (drawn <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF panel(kShadowReach, 0, kWidth, drawn);
  const QPainterPath shape = surfaceShapePath(panel, kRadii, 0);
  // Only the shadow outside the outline shows: the panel is drawn over it.
  paintCardShadow(painter, panel, kRadii.bottomLeft);
  painter.fillPath(shape, Qt::black);
  painter.setClipPath(shape);
  Glass::paintBackground(painter, panel, kRadii.bottomLeft, Appearance::dark, false);
}

}  // namespace brevio
