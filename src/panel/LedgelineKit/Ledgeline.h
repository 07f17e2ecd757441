#pragma once

#include "platform/core/Cancellation.h"
#include "platform/desktop/ScreenLayer.h"
#include "ui/LedgelineKit/NotchPanelTypes.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class LedgelinePanel;

// The controller of one panel of the kit: its owner hands it an expanded
// view and two compact views (left and right of the notch), then only asks
// it to expand, compact or hide on a screen. It makes the window when one is
// needed, drives the state with animated transitions, holds the panel open
// under the pointer when asked to, tells the views once the opening motion
// has settled, fades and closes the window after hiding, and makes a new
// window when the screens change. Main thread only.
class Ledgeline : public QObject, public LedgelineControllable {
  Q_OBJECT

 public:
  using ContentBuilder = std::function<QWidget*()>;

  // Each builder is called once, in this order.
  Ledgeline(LedgelineHoverBehavior hoverBehavior, LedgelineStyle style, const ContentBuilder& expanded,
            const ContentBuilder& compactLeading, const ContentBuilder& compactTrailing);
  // Expanded content only: both compact sides are disabled, so compacting hides.
  Ledgeline(LedgelineHoverBehavior hoverBehavior, LedgelineStyle style, const ContentBuilder& expanded);
  ~Ledgeline() override;

  QCoro::Task<void> expand(ScreenGeometry screen) override;
  QCoro::Task<void> compact(ScreenGeometry screen) override;
  QCoro::Task<void> hide() override;
  QCoro::Task<void> hide(bool ignoringHover);
  QCoro::Task<void> performExpand(ScreenGeometry screen, bool skipHide);
  QCoro::Task<void> performCompact(ScreenGeometry screen, bool skipHide);

  // The views report the pointer entering (true) and leaving (false).
  void updateHover(bool hovering);

  // The window, while there is one.
  LedgelinePanel* panel() const;
  const std::optional<ScreenGeometry>& screen() const { return m_screen; }

  const LedgelineStyle& style() const { return m_style; }
  LedgelineHoverBehavior hoverBehavior() const { return m_hoverBehavior; }
  LedgelineTransitionConfiguration transitionConfiguration;
  // Wraps the whole panel content once it is built (the identity by default).
  std::function<QWidget*(QWidget*)> rootWrapper = [](QWidget* content) { return content; };
  // Plays the tap of hapticOnHover. The desktop has no haptic device; a test
  // or a platform that has one fills it in.
  std::function<void()> hapticPerformer;

  NotchPanelBackgroundProvider* backgroundProvider() const { return m_backgroundProvider; }
  void setBackgroundProvider(NotchPanelBackgroundProvider* provider);

  QWidget* expandedContent() const { return m_expandedContent; }
  QWidget* compactLeadingContent() const { return m_compactLeadingContent; }
  QWidget* compactTrailingContent() const { return m_compactTrailingContent; }
  bool disableCompactLeading() const { return m_disableCompactLeading; }
  void setDisableCompactLeading(bool disable);
  bool disableCompactTrailing() const { return m_disableCompactTrailing; }
  void setDisableCompactTrailing(bool disable);

  LedgelineState state() const { return m_state; }
  QSizeF notchSize() const { return m_notchSize; }
  double menubarHeight() const { return m_menubarHeight; }
  bool isHovering() const { return m_isHovering; }
  bool isSettled() const { return m_isSettled; }
  // The id the content views share to match a shape between compact and
  // expanded; the first content host to come on screen sets it.
  const std::optional<int>& geometryNamespace() const { return m_namespace; }
  void adoptGeometryNamespace(int id);

  // The defaults when the configuration has none: springs of 0.4 s.
  Curve resolvedOpeningAnimation() const;
  Curve resolvedClosingAnimation() const;
  Curve resolvedConversionAnimation() const;

  // The display configuration changed: a new window on the first screen,
  // shown whatever the state.
  void screenParametersChanged();

 signals:
  // Any observable field changed; the views read what they need. The
  // animation of the change is SurfaceTransaction::current() meanwhile.
  void changed();

 private:
  void openWindow(const ScreenGeometry& screen, bool show);
  void closeWindow();
  void takeContentsBack();
  void fadeInWindow();
  QCoro::Task<void> fadeOutWindow();
  void resetSettle(std::optional<double> seconds, bool cancelOnly);
  QCoro::Task<void> performTransition(ScreenGeometry screen, LedgelineState target, bool skipHide);
  QCoro::Task<void> convert(LedgelineState target, bool skipHide);
  void setState(LedgelineState state, const Curve& animation);
  bool isVisibleOnScreen() const;
  void observeScreenChanges();

  LedgelineStyle m_style;
  LedgelineHoverBehavior m_hoverBehavior;
  NotchPanelBackgroundProvider* m_backgroundProvider = nullptr;
  // The contents outlive every window: a window borrows them while it is up
  // and hands them back before it goes.
  QPointer<QWidget> m_expandedContent;
  QPointer<QWidget> m_compactLeadingContent;
  QPointer<QWidget> m_compactTrailingContent;
  bool m_disableCompactLeading = false;
  bool m_disableCompactTrailing = false;
  LedgelineState m_state = LedgelineState::hidden;
  QSizeF m_notchSize{0, 0};
  double m_menubarHeight = 0;
  bool m_isHovering = false;
  bool m_isSettled = false;
  std::optional<int> m_namespace;
  std::optional<ScreenGeometry> m_screen;
  QPointer<LedgelinePanel> m_panel;
  std::shared_ptr<CancellationSource> m_settle;
  std::shared_ptr<CancellationSource> m_closePanel;
};

}  // namespace brevio
