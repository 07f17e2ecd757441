// The panel as the meeting controller decides it: when the pill shows, how
// the panel opens, closes and is placed, pinning, and the upcoming meeting's
// join and dismiss.
#include "meeting/BrevioNotchController.h"

#include "panel/BrevioController.h"
#include "panel/BrevioModel.h"
#include "panel/MirrorController.h"
#include "platform/core/Analytics.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/ScreenLayer.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace brevio {

namespace {

constexpr Milliseconds kHoverOpenDelay{220};
constexpr Milliseconds kHoverCloseFloating{300};
constexpr Milliseconds kHoverCloseNotch{450};

// The user asked in settings for the panel to always float.
bool prefersFloating() {
  if (!featureSwitch(FeatureSwitch::PanelPlacement, true)) return false;
  return UserDefaults::standard().string(QStringLiteral("panelPlacement")) == QStringLiteral("alwaysFloating");
}

// A full-screen window hides the menu bar: the visible frame is the whole screen.
bool isFullScreenSpace(const ScreenGeometry& screen) {
  return screen.visibleFrame.height() >= screen.frame.height();
}

template <typename T>
void assignIfDifferent(BrevioModel& model, const T& current, const T& value, void (BrevioModel::*setter)(const T&)) {
  if (current != value) (model.*setter)(value);
}

}  // namespace

SharedTask<Unit> BrevioNotchController::after(Milliseconds delay, std::function<void()> action) {
  return SharedTask<Unit>::start([delay, action](CancellationToken token) -> QCoro::Task<Unit> {
    QCoro::Task<bool> sleeping = Clock::shared().sleep(delay, token);
    const bool slept = co_await sleeping;
    if (slept && !token.isCancelled()) action();
    co_return Unit{};
  });
}

void BrevioNotchController::installPanelActions() {
  QPointer<BrevioNotchController> self(this);
  m_model.setOnTogglePin([self] {
    if (self) self->togglePin();
  });
  m_model.setOnTogglePlacement([self] {
    if (self) self->togglePlacement();
  });
  m_model.setOnClose([self](std::optional<QString> reason) {
    if (self) self->collapse(reason);
  });
  m_model.setOnJoinMeeting([self](QUrl url) {
    if (self) self->join(url);
  });
}

void BrevioNotchController::makePanel() {
  if (m_panel || !m_services.makePanel) return;
  m_panel = m_services.makePanel(m_model);
  if (!m_panel) return;
  QPointer<BrevioNotchController> self(this);
  m_panel->onHover = [self](bool inside) {
    if (self) self->handleHover(inside);
  };
  m_panel->onExpand = [self] {
    if (self) self->handleExpand();
  };
  m_panel->onDot = [self] {
    if (self) self->handleDot();
  };
  m_panel->onRecord = [self] {
    if (self) self->toggleRecording(true);
  };
  m_panel->onJoin = [self](QUrl url) {
    if (self) self->join(url);
  };
  m_panel->onDismiss = [self] {
    if (self) self->dismissUpcoming();
  };
  m_panel->onMirror = [self] {
    if (self) self->toggleMirror();
  };
  m_panel->onShapeMoved = [self] {
    if (self) self->followMirror();
  };
}

std::optional<ScreenGeometry> BrevioNotchController::notchScreen() const {
  for (const ScreenGeometry& screen : ScreenLayer::shared().screens())
    if (screen.safeAreaTop > 0) return screen;
  return std::nullopt;
}

std::optional<ScreenGeometry> BrevioNotchController::screenUnderMouse() const {
  const ScreenLayer& layer = ScreenLayer::shared();
  const QPointF mouse = layer.mouseLocation();
  const QList<ScreenGeometry> screens = layer.screens();
  for (const ScreenGeometry& screen : screens) {
    const QRectF& f = screen.frame;
    // Inclusive edges: the pointer may rest on the top row of a screen.
    if (mouse.x() >= f.left() && mouse.x() <= f.right() && mouse.y() >= f.top() && mouse.y() <= f.bottom())
      return screen;
  }
  return std::nullopt;
}

bool BrevioNotchController::usesFloatingPanel() const {
  const std::optional<PanelSurface> override = m_model.placementOverride();
  const bool floating = override ? *override == PanelSurface::Floating : prefersFloating();
  if (floating) return true;
  return !notchScreen().has_value();
}

bool BrevioNotchController::panelFloats() const {
  if (usesFloatingPanel()) return true;
  if (m_model.placementOverride() == PanelSurface::Notch) return false;
  const std::optional<ScreenGeometry> screen = screenUnderMouse();
  return !screen || screen->safeAreaTop <= 0;
}

bool BrevioNotchController::upcomingMeetingCounts() const {
  const std::optional<MeetingInfo>& meeting = m_model.upcomingMeeting();
  if (!meeting) return false;
  const QVariantMap dismissed = MeetingMonitor::dismissedMeetings();
  return dismissed.isEmpty() || !dismissed.contains(meeting->key());
}

void BrevioNotchController::refreshSurface() {
  assignIfDifferent(m_model, m_model.notchAvailable(), notchScreen().has_value(), &BrevioModel::setNotchAvailable);
  const bool meetingCounts = upcomingMeetingCounts();
  if (m_mirror && m_mirror->isVisible()) {
    // A mirror opened for a meeting goes once that meeting no longer needs it.
    const bool recording = m_model.mode() == BrevioModel::Mode::Recording;
    if (m_isExpanded || m_model.callActive() || recording || (!meetingCounts && !m_mirror->openedFromCard()))
      m_mirror->hide();
  }
  if (m_isExpanded) return;
  if (m_model.discardPending()) return;
  const bool recording = m_model.mode() == BrevioModel::Mode::Recording;
  if (!meetingCounts && !recording && !m_model.callActive() && !m_model.isGeneratingNote()) {
    if (m_panel) m_panel->hide();
    return;
  }
  if (!m_panel) return;
  if (usesFloatingPanel()) {
    if (const auto screen = screenUnderMouse().has_value() ? screenUnderMouse() : firstScreen())
      m_panel->show(PanelPlace::floatPill, *screen, false);
    return;
  }
  std::optional<ScreenGeometry> screen = notchScreen();
  if (!screen) screen = screenUnderMouse();
  if (screen) m_panel->show(PanelPlace::notchPill, *screen, false);
}

// The pointer may be off every screen (between displays, or unknown under
// some window systems); the first screen then hosts the floating panel.
std::optional<ScreenGeometry> BrevioNotchController::firstScreen() const {
  const QList<ScreenGeometry> screens = ScreenLayer::shared().screens();
  if (screens.isEmpty()) return std::nullopt;
  return screens.first();
}

void BrevioNotchController::refreshExpandedPanel(bool activate) {
  assignIfDifferent(m_model, m_model.notchAvailable(), notchScreen().has_value(), &BrevioModel::setNotchAvailable);
  const std::optional<ScreenGeometry> underMouse = screenUnderMouse();
  const bool floats = (underMouse && isFullScreenSpace(*underMouse)) || panelFloats();
  if (floats) {
    m_usingFallback = true;
    assignIfDifferent(m_model, m_model.panelTheme(), PanelTheme::glass, &BrevioModel::setPanelTheme);
    const std::optional<ScreenGeometry> screen = underMouse ? underMouse : firstScreen();
    if (m_panel && screen) m_panel->show(PanelPlace::floatCard, *screen, activate);
    return;
  }
  std::optional<ScreenGeometry> screen = notchScreen();
  if (!screen) screen = underMouse;
  if (!screen) return;
  m_usingFallback = false;
  assignIfDifferent(m_model, m_model.panelTheme(), PanelTheme::notch, &BrevioModel::setPanelTheme);
  if (m_panel) m_panel->show(PanelPlace::notchOpen, *screen, false);
}

void BrevioNotchController::expand(bool activate, const std::optional<QString>& source) {
  m_expandTask.cancel();
  m_expandTask = {};
  m_collapseTask.cancel();
  m_collapseTask = {};
  if (m_isExpanded || m_model.discardPending()) return;
  m_isExpanded = true;
  if (m_mirror) m_mirror->hide();
  if (!m_outsideClickMonitor && m_services.watchOutsideClicks) {
    QPointer<BrevioNotchController> self(this);
    m_outsideClickMonitor = m_services.watchOutsideClicks([self] {
      QMetaObject::invokeMethod(
          self.data(),
          [self] {
            if (!self || self->m_model.pinned() || self->m_model.hasDraft()) return;
            self->collapse(QStringLiteral("outside_click"));
          },
          Qt::QueuedConnection);
    });
  }
  refreshExpandedPanel(activate);
  if (source)
    Analytics::trackPanel(QStringLiteral("panel_opened"),
                          (m_usingFallback ? QStringLiteral("float/") : QStringLiteral("notch/")) + *source);
}

void BrevioNotchController::collapse(const std::optional<QString>& reason) {
  m_expandTask.cancel();
  m_expandTask = {};
  m_collapseTask.cancel();
  m_collapseTask = {};
  if (!m_isExpanded) return;
  m_isExpanded = false;
  if (reason) Analytics::trackPanel(QStringLiteral("panel_collapsed"), *reason);
  removeOutsideClickMonitor();
  m_usingFallback = false;
  m_model.setPinned(false);
  if (m_model.mode() != BrevioModel::Mode::Recording) {
    if (m_model.placementOverride()) m_model.setPlacementOverride(std::nullopt);
    m_model.setDraftQuery({});
    m_model.setDraftNote({});
  }
  m_model.setSearchQuery({});
  refreshSurface();
}

void BrevioNotchController::removeOutsideClickMonitor() { m_outsideClickMonitor.reset(); }

void BrevioNotchController::handleExpand() {
  if (m_model.mode() == BrevioModel::Mode::Recording)
    expand(true, QStringLiteral("pill"));
  else if (m_services.showLibrary)
    m_services.showLibrary();
}

void BrevioNotchController::handleDot() {
  m_expandTask.cancel();
  m_expandTask = {};
  expand(true, QStringLiteral("pill"));
}

void BrevioNotchController::handleHover(bool inside) {
  QPointer<BrevioNotchController> self(this);
  if (inside) {
    m_collapseTask.cancel();
    m_collapseTask = {};
    const std::optional<PanelPlace> place = m_panel ? m_panel->visiblePlace() : std::nullopt;
    if (!place || (*place != PanelPlace::notchPill && *place != PanelPlace::notchOpen && *place != PanelPlace::notchBin))
      return;
    if (m_model.mode() != BrevioModel::Mode::Recording || m_isExpanded) return;
    if (const auto screen = screenUnderMouse(); screen && isFullScreenSpace(*screen)) return;
    m_expandTask.cancel();
    m_expandTask = after(kHoverOpenDelay, [self] {
      if (self) self->expand(false, QStringLiteral("hover"));
    });
    return;
  }
  m_expandTask.cancel();
  m_expandTask = {};
  if (!m_isExpanded || m_model.pinned()) return;
  const bool floating = m_usingFallback;
  m_collapseTask.cancel();
  m_collapseTask = after(floating ? kHoverCloseFloating : kHoverCloseNotch, [self] {
    if (!self) return;
    const BrevioModel& model = self->m_model;
    if (model.pinned() || model.hasDraft() || model.isAnswering() || !model.answer().isEmpty()) return;
    self->collapse(QStringLiteral("hover_timeout"));
  });
}

void BrevioNotchController::togglePin() {
  const bool pinned = !m_model.pinned();
  m_model.setPinned(pinned);
  Analytics::trackPanel(QStringLiteral("panel_pin_toggled"), pinned ? QStringLiteral("on") : QStringLiteral("off"));
}

void BrevioNotchController::togglePlacement() {
  if (!featureSwitch(FeatureSwitch::PanelPlacement, true) || !notchScreen()) return;
  m_model.setPlacementOverride(panelFloats() ? PanelSurface::Notch : PanelSurface::Floating);
  Analytics::trackPanel(QStringLiteral("panel_placement_changed"),
                        panelFloats() ? QStringLiteral("to_float") : QStringLiteral("to_notch"));
  if (m_isExpanded) {
    m_collapseTask.cancel();
    m_collapseTask = {};
    refreshExpandedPanel(true);
    Analytics::trackPanel(QStringLiteral("panel_opened"),
                          m_usingFallback ? QStringLiteral("float/detach") : QStringLiteral("notch/detach"));
  } else {
    refreshSurface();
  }
}

void BrevioNotchController::join(const QUrl& url) {
  // Only web links: a calendar entry's link must not start a local program.
  if (url.scheme() == QStringLiteral("https")) {
    if (m_services.openURL)
      m_services.openURL(url);
  }
  toggleRecording(true);
}

void BrevioNotchController::dismissUpcoming() {
  const std::optional<MeetingInfo> meeting = m_model.upcomingMeeting();
  if (m_model.callActive()) {
    m_suppressCallSuggestion = true;
    m_model.setCallActive(false);
    m_model.setCallAppName(std::nullopt);
    m_model.setCallAppBundleID(std::nullopt);
    m_callPromptDismissed = true;
    if (m_services.hideCallPrompt) m_services.hideCallPrompt();
    if (meeting) MeetingMonitor::dismiss(*meeting);
    refreshSurface();
    return;
  }
  if (!meeting) return;
  MeetingMonitor::dismiss(*meeting);
  refreshSurface();
}

void BrevioNotchController::panelPlacementChanged() {
  if (m_model.placementOverride()) m_model.setPlacementOverride(std::nullopt);
  if (m_isExpanded)
    refreshExpandedPanel(false);
  else
    refreshSurface();
}

void BrevioNotchController::screensChanged() {
  if (!m_isExpanded) {
    start();
    return;
  }
  const std::optional<ScreenGeometry> screen = screenUnderMouse();
  const bool replace = screen ? isFullScreenSpace(*screen) != m_usingFallback : m_usingFallback;
  if (!replace) return;
  m_isExpanded = false;
  expand(false, std::nullopt);
}

}  // namespace brevio
