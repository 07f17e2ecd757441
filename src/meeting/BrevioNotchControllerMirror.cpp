// The camera mirror as the meeting controller places it: beside the panel,
// opened by the pill's button or the mirror announcement, moved along with
// the panel, and put away when the meeting needs the screen.
#include "meeting/BrevioNotchController.h"

#include "panel/BrevioController.h"
#include "panel/BrevioPanel.h"
#include "panel/MirrorController.h"
#include "platform/desktop/ScreenLayer.h"

namespace brevio {

namespace {

// The strip the mirror hangs from when no panel shows: 200 wide, centred at
// the top of the screen, from below the menu bar (or the notch) to the top.
constexpr double kFallbackAnchorWidth = 200;

QRectF topMiddleStrip(const ScreenGeometry& screen) {
  // Global space grows upwards: a rectangle's bottom() is its top edge.
  const double screenTop = screen.frame.bottom();
  const double bandTop = screen.safeAreaTop > 0 ? screenTop - screen.safeAreaTop : screen.visibleFrame.bottom();
  const double middle = screen.frame.center().x();
  return {middle - kFallbackAnchorWidth / 2, bandTop, kFallbackAnchorWidth, screenTop - bandTop};
}

}  // namespace

MirrorController& BrevioNotchController::mirror() {
  if (!m_mirror)
    m_mirror = std::make_unique<MirrorController>(m_services.makeMirrorCapture ? m_services.makeMirrorCapture()
                                                                               : std::unique_ptr<MirrorCapture>{});
  return *m_mirror;
}

void BrevioNotchController::showMirror() {
  if (m_mirror && m_mirror->isVisible()) return;
  std::optional<QDateTime> meetingStart;
  if (const auto& meeting = m_model.upcomingMeeting()) meetingStart = meeting->start;

  if (const auto anchor = m_panel ? m_panel->panelAnchor() : std::nullopt) {
    mirror().open(anchor->frame, anchor->screen, anchor->appearance, meetingStart);
    return;
  }
  const std::optional<ScreenGeometry> notch = notchScreen();
  const std::optional<ScreenGeometry> screen = notch ? notch : firstScreen();
  if (!screen) return;
  const std::optional<Appearance> appearance = notch ? std::optional(Appearance::dark) : std::nullopt;
  mirror().open(topMiddleStrip(*screen), *screen, appearance, meetingStart);
}

void BrevioNotchController::toggleMirror() {
  const auto anchor = m_panel ? m_panel->panelAnchor() : std::nullopt;
  if (!anchor) return;
  std::optional<QDateTime> meetingStart;
  if (const auto& meeting = m_model.upcomingMeeting()) meetingStart = meeting->start;
  mirror().toggle(anchor->frame, anchor->screen, anchor->appearance, meetingStart);
}

void BrevioNotchController::followMirror() {
  if (!m_mirror || !m_mirror->isVisible() || !m_mirror->panel()) return;
  const auto anchor = m_panel ? m_panel->panelAnchor() : std::nullopt;
  if (!anchor) return;
  m_mirror->panel()->setFrame(MirrorController::mirrorFrame(anchor->frame, anchor->screen));
}

}  // namespace brevio
