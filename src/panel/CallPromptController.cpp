#include "panel/CallPromptController.h"

#include "panel/BrevioPanel.h"
#include "panel/CallPromptView.h"

#include <QPainterPath>

namespace brevio {

CallPromptController::CallPromptController(QObject* parent) : QObject(parent) {}

CallPromptController::~CallPromptController() {
  if (m_panel) m_panel->deleteLater();
}

QRectF CallPromptController::frameOn(const ScreenGeometry& screen) {
  const QRectF visible = screen.visibleFrame;
  return QRectF(visible.center().x() - kWidth / 2, visible.bottom() - kHeight - kTopGap, kWidth, kHeight);
}

bool CallPromptController::isShown() const {
  return m_panel && m_panel->isVisible() && m_panel->presentedAlpha() > 0.99;
}

void CallPromptController::createPanel() {
  QPointer<CallPromptController> self(this);
  auto* view = new CallPromptView(
      m_state, [self] { if (self && self->onRecord) self->onRecord(); },
      [self] { if (self && self->onDismiss) self->onDismiss(); });
  m_panel = new BrevioPanel(QRectF(0, 0, kWidth, kHeight), view);
  m_panel->setObjectName(QStringLiteral("CallPrompt"));
  m_panel->setWindowTitle(QStringLiteral("Call detected"));
  QPainterPath capsule;
  const QRectF shape(0, CallPromptView::kTopInset, kWidth, CallPromptView::kCapsuleHeight);
  capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
  // Only the capsule takes clicks; the strip below it lets them through.
  m_panel->setHitRegion(shape);
  m_panel->setDrawnShape(capsule);
}

// The screen whose frame holds the window's centre; absent without a window.
std::optional<QString> CallPromptController::currentScreenName() const {
  if (!m_panel) return std::nullopt;
  const QPointF centre = m_panel->frame().center();
  for (const ScreenGeometry& screen : ScreenLayer::shared().screens())
    if (screen.frame.contains(centre)) return screen.name;
  return std::nullopt;
}

void CallPromptController::show(const std::optional<QString>& appName, const std::optional<QString>& bundleID,
                                const ScreenGeometry& screen) {
  ++m_hideGeneration;
  m_state.setAppName(appName);
  m_state.setAppBundleID(bundleID);
  if (!m_panel) createPanel();

  const bool alreadyShown = isShown();
  const std::optional<QString> current = currentScreenName();
  const bool sameDisplay = current.has_value() && *current == screen.name;
  if (alreadyShown && sameDisplay) return;

  m_panel->setFrame(frameOn(screen));
  if (alreadyShown) return;

  if (!m_panel->isVisible()) m_panel->setAlphaValue(0);
  m_panel->orderFront();
  m_panel->animateAlpha(1, kFadeInSeconds);
}

void CallPromptController::hide() {
  if (!m_panel || !m_panel->isVisible()) return;
  const std::int64_t generation = ++m_hideGeneration;
  QPointer<CallPromptController> self(this);
  m_panel->animateAlpha(0, kFadeOutSeconds, [self, generation] {
    // The order-out waits for the main loop, like every deferred step here.
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation] {
          if (self && self->m_panel && self->m_hideGeneration == generation) self->m_panel->orderOut();
        },
        Qt::QueuedConnection);
  });
}

void CallPromptController::close() {
  ++m_hideGeneration;
  if (!m_panel) return;
  BrevioPanel* panel = m_panel;
  m_panel = nullptr;
  panel->orderOut();
  panel->deleteLater();
}

}  // namespace brevio
