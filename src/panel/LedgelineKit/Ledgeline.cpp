#include "panel/LedgelineKit/Ledgeline.h"

#include "panel/LedgelineKit/LedgelinePanel.h"
#include "panel/LedgelineKit/NotchContentView.h"
#include "panel/SurfaceAnimation.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/SerialExecutor.h"
#include "ui/LedgelineKit/LedgelineGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

namespace brevio {

BREVIO_LOG_CATEGORY(lcLedgeline, "Ledgeline")

namespace {

using namespace std::chrono_literals;

// The panel's state belongs to the main thread; a change from elsewhere is
// a programming fault, reported rather than supported.
void reportUnlessOnMainThread(const char* what) {
  if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
    qCCritical(lcLedgeline) << "LedgelineKit/Ledgeline:" << what << "called off the main thread";
  }
}

QWidget* emptyView() { return new QWidget; }

// A sleep that nothing cancels; its failure is of no interest.
QCoro::Task<void> sleepFor(Milliseconds duration) {
  const CancellationToken never;
  co_await Clock::shared().sleep(duration, never);
}

QWidget* built(const Ledgeline::ContentBuilder& builder) {
  QWidget* content = builder ? builder() : nullptr;
  return content ? content : emptyView();
}

}  // namespace

Ledgeline::Ledgeline(LedgelineHoverBehavior hoverBehavior, LedgelineStyle style, const ContentBuilder& expanded,
                     const ContentBuilder& compactLeading, const ContentBuilder& compactTrailing)
    : m_style(style), m_hoverBehavior(hoverBehavior) {
  m_expandedContent = built(expanded);
  m_compactLeadingContent = built(compactLeading);
  m_compactTrailingContent = built(compactTrailing);
  for (QWidget* content : {m_expandedContent.data(), m_compactLeadingContent.data(), m_compactTrailingContent.data()}) {
    content->hide();
  }
  observeScreenChanges();
}

Ledgeline::Ledgeline(LedgelineHoverBehavior hoverBehavior, LedgelineStyle style, const ContentBuilder& expanded)
    : Ledgeline(hoverBehavior, style, expanded, emptyView, emptyView) {
  m_disableCompactLeading = true;
  m_disableCompactTrailing = true;
}

Ledgeline::~Ledgeline() {
  if (m_settle) m_settle->cancel();
  if (m_closePanel) m_closePanel->cancel();
  closeWindow();
  delete m_expandedContent.data();
  delete m_compactLeadingContent.data();
  delete m_compactTrailingContent.data();
}

LedgelinePanel* Ledgeline::panel() const { return m_panel.data(); }

void Ledgeline::setBackgroundProvider(NotchPanelBackgroundProvider* provider) {
  if (m_backgroundProvider == provider) return;
  m_backgroundProvider = provider;
  emit changed();
}

void Ledgeline::setDisableCompactLeading(bool disable) {
  if (m_disableCompactLeading == disable) return;
  m_disableCompactLeading = disable;
  emit changed();
}

void Ledgeline::setDisableCompactTrailing(bool disable) {
  if (m_disableCompactTrailing == disable) return;
  m_disableCompactTrailing = disable;
  emit changed();
}

void Ledgeline::adoptGeometryNamespace(int id) {
  if (m_namespace) return;
  m_namespace = id;
  emit changed();
}

Curve Ledgeline::resolvedOpeningAnimation() const {
  if (transitionConfiguration.openingAnimation) return *transitionConfiguration.openingAnimation;
  // The declared style decides, not what automatic resolves to on a screen.
  return Curve::spring(0.4, m_style.kind == LedgelineStyle::Kind::notch ? 0.7 : 0.85);
}

Curve Ledgeline::resolvedClosingAnimation() const {
  return transitionConfiguration.closingAnimation.value_or(Curve::spring(0.4, 1.0));
}

Curve Ledgeline::resolvedConversionAnimation() const {
  return transitionConfiguration.conversionAnimation.value_or(Curve::spring(0.4, 0.85));
}

QCoro::Task<void> Ledgeline::expand(ScreenGeometry screen) {
  co_await onMainThread();
  const bool skip = transitionConfiguration.skipIntermediateHides;
  co_await performExpand(std::move(screen), skip);
}

QCoro::Task<void> Ledgeline::compact(ScreenGeometry screen) {
  co_await onMainThread();
  const bool skip = transitionConfiguration.skipIntermediateHides;
  co_await performCompact(std::move(screen), skip);
}

QCoro::Task<void> Ledgeline::hide() { co_await hide(false); }

QCoro::Task<void> Ledgeline::performExpand(ScreenGeometry screen, bool skipHide) {
  co_await onMainThread();
  if (m_state == LedgelineState::expanded) co_return;
  co_await performTransition(std::move(screen), LedgelineState::expanded, skipHide);
}

QCoro::Task<void> Ledgeline::performCompact(ScreenGeometry screen, bool skipHide) {
  co_await onMainThread();
  if (m_state == LedgelineState::compact) co_return;
  // A floating card has no compact form, and neither has a panel without
  // compact content: both hide instead.
  if (m_style.resolved(screen).kind == LedgelineStyle::Kind::floating ||
      (m_disableCompactLeading && m_disableCompactTrailing)) {
    co_await hide();
    co_return;
  }
  co_await performTransition(std::move(screen), LedgelineState::compact, skipHide);
}

QCoro::Task<void> Ledgeline::performTransition(ScreenGeometry screen, LedgelineState target, bool skipHide) {
  QPointer<Ledgeline> self(this);
  if (m_closePanel) m_closePanel->cancel();
  if (isVisibleOnScreen() && m_screen == screen) {
    resetSettle(0.75, false);
    // Not awaited: the conversion finishes on its own while this returns.
    [](QPointer<Ledgeline> controller, LedgelineState state, bool skip) -> QCoro::Task<void> {
      if (controller) co_await controller->convert(state, skip);
    }(self, target, skipHide);
  } else {
    resetSettle(0.45, false);
    openWindow(screen, false);
    setState(target, resolvedOpeningAnimation());
    fadeInWindow();
  }
  co_await sleepFor(400ms);
}

QCoro::Task<void> Ledgeline::convert(LedgelineState target, bool skipHide) {
  QPointer<Ledgeline> self(this);
  if (skipHide) {
    setState(target, resolvedConversionAnimation());
    co_return;
  }
  setState(LedgelineState::hidden, resolvedClosingAnimation());
  if (target == LedgelineState::expanded) {
    // Towards expanded the state is tested before the pause and the change
    // always finishes; towards compact it gives way to any change made
    // during the pause.
    if (m_state != LedgelineState::hidden) co_return;
    co_await sleepFor(250ms);
    if (self) self->setState(LedgelineState::expanded, self->resolvedConversionAnimation());
    co_return;
  }
  co_await sleepFor(250ms);
  if (self && self->m_state == LedgelineState::hidden) {
    self->setState(LedgelineState::compact, self->resolvedConversionAnimation());
  }
}

QCoro::Task<void> Ledgeline::hide(bool ignoringHover) {
  co_await onMainThread();
  QPointer<Ledgeline> self(this);
  // The pointer holds the panel open: look again every 0.1 s until it
  // leaves or something else hid the panel.
  while (self && self->m_state != LedgelineState::hidden && !ignoringHover &&
         self->m_hoverBehavior.contains(LedgelineHoverBehavior::holdOnHover) && self->m_isHovering) {
    co_await sleepFor(100ms);
  }
  if (!self || m_state == LedgelineState::hidden) co_return;

  resetSettle(std::nullopt, true);
  SurfaceTransaction::withAnimation(SurfaceAnimation{resolvedClosingAnimation(), 0}, [this] {
    m_state = LedgelineState::hidden;
    m_isHovering = false;
    emit changed();
  });
  if (m_closePanel) m_closePanel->cancel();
  auto close = std::make_shared<CancellationSource>();
  m_closePanel = close;
  // A hide whose close is cancelled (by an expand, a compact or a newer
  // hide) returns then, without closing the window.
  const CancellationToken closeToken = close->token();
  co_await Clock::shared().sleep(250ms, closeToken);
  if (!self || close->isCancelled()) co_return;
  co_await fadeOutWindow();
  if (!self || close->isCancelled()) co_return;
  closeWindow();
}

void Ledgeline::updateHover(bool hovering) {
  if (m_state == LedgelineState::hidden || hovering == m_isHovering) return;
  m_isHovering = hovering;
  if (m_hoverBehavior.contains(LedgelineHoverBehavior::hapticOnHover) && hapticPerformer) hapticPerformer();
  // The content host animates what comes with a hover change with its spring.
  SurfaceTransaction::withAnimation(SurfaceAnimation{Curve::spring(0.4, 0.85), 0}, [this] { emit changed(); });
}

void Ledgeline::setState(LedgelineState state, const Curve& animation) {
  reportUnlessOnMainThread("a state change");
  if (m_state == state) return;
  SurfaceTransaction::withAnimation(SurfaceAnimation{animation, 0}, [&] {
    m_state = state;
    if (state == LedgelineState::hidden) m_isHovering = false;
    emit changed();
  });
}

bool Ledgeline::isVisibleOnScreen() const {
  return m_state != LedgelineState::hidden && m_panel && m_panel->isVisible();
}

void Ledgeline::openWindow(const ScreenGeometry& screen, bool show) {
  closeWindow();
  const QRectF notch = notchFrame(screen);
  m_notchSize = notch.size();
  m_menubarHeight = brevio::menubarHeight(screen);
  m_screen = screen;
  auto* host = new NotchContentView(this, m_style.resolved(screen));
  m_panel = new LedgelinePanel(ledgelineWindowFrame(screen), host->wrapped());
  if (show) m_panel->orderFront();
  emit changed();
}

void Ledgeline::takeContentsBack() {
  for (QWidget* content : {m_expandedContent.data(), m_compactLeadingContent.data(), m_compactTrailingContent.data()}) {
    if (!content) continue;
    content->hide();
    content->setParent(nullptr);
  }
}

void Ledgeline::closeWindow() {
  if (!m_panel) return;
  takeContentsBack();
  m_panel->orderOut();
  delete m_panel.data();
  m_panel = nullptr;
}

void Ledgeline::fadeInWindow() {
  if (!m_panel) return;
  m_panel->setAlphaValue(0);
  m_panel->orderFront();
  m_panel->animateAlpha(1, Curve::easeOut(0.15));
}

QCoro::Task<void> Ledgeline::fadeOutWindow() {
  if (!m_panel) co_return;
  m_panel->animateAlpha(0, Curve::easeIn(0.15));
  co_await sleepFor(150ms);
}

void Ledgeline::resetSettle(std::optional<double> seconds, bool cancelOnly) {
  if (m_settle) m_settle->cancel();
  m_settle.reset();
  if (m_isSettled) {
    m_isSettled = false;
    emit changed();
  }
  if (cancelOnly) return;
  auto settle = std::make_shared<CancellationSource>();
  m_settle = settle;
  const auto delay = std::chrono::milliseconds(qRound64(seconds.value_or(0) * 1000));
  [](QPointer<Ledgeline> self, std::shared_ptr<CancellationSource> source,
     std::chrono::milliseconds wait) -> QCoro::Task<void> {
    const CancellationToken token = source->token();
    co_await Clock::shared().sleep(wait, token);
    if (!self || source->isCancelled()) co_return;
    self->m_isSettled = true;
    emit self->changed();
  }(QPointer<Ledgeline>(this), settle, delay);
}

void Ledgeline::screenParametersChanged() {
  const QList<ScreenGeometry> screens = ScreenLayer::shared().screens();
  if (screens.isEmpty()) return;
  openWindow(screens.first(), true);
}

void Ledgeline::observeScreenChanges() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  auto watch = [this](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &Ledgeline::screenParametersChanged, Qt::QueuedConnection);
    connect(screen, &QScreen::availableGeometryChanged, this, &Ledgeline::screenParametersChanged,
            Qt::QueuedConnection);
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  connect(
      app, &QGuiApplication::screenAdded, this,
      [this, watch](QScreen* screen) {
        watch(screen);
        screenParametersChanged();
      },
      Qt::QueuedConnection);
  connect(app, &QGuiApplication::screenRemoved, this, &Ledgeline::screenParametersChanged, Qt::QueuedConnection);
}

}  // namespace brevio
