#pragma once

#include "platform/core/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace brevio {

// Where the hint card goes beside a window: right of it, else left when the
// screen has no room on the right, 52 pt below its top, kept on the screen.
struct HintCardPlacement {
  QPoint origin;  // the card's top left, in screen coordinates
  bool placedLeft = false;
  bool operator==(const HintCardPlacement&) const = default;
};
inline constexpr QSize kHintCardSize{260, 165};
HintCardPlacement hintCardPlacement(const QRect& window, const QRect& screen);
// The screen holding the window's centre, else the one it overlaps most
// (the earlier on a tie); none without screens.
std::optional<QRect> screenForWindow(const QRect& window, const QList<QRect>& screens);

// The small card that floats beside the settings window while onboarding
// waits for a permission, saying where to find Tavlin and to turn it on. This
// desktop has no system settings window to follow, so the card follows the
// window the permission is granted from (the library's settings by default).
// It shows once the window has stayed put for two ticks, follows it every
// 0.25 s, and hides when the permission is granted, the window goes or the
// caller's screen moves on. Main thread only.
class SettingsHintPanel : public QObject {
  Q_OBJECT

 public:
  static SettingsHintPanel& shared();
  SettingsHintPanel();
  ~SettingsHintPanel() override;

  // Replaceable for tests and other callers.
  std::function<std::optional<QRect>()> windowSource;
  std::function<bool()> grantedSource;
  std::function<QList<QRect>()> screensSource;

  void scheduleShow(std::function<bool()> onArriveScreen);
  void dismiss();
  void tick();

  bool asked() const { return m_asked; }
  QWidget* card() const { return m_card; }
  bool following() const { return m_timer != nullptr; }

 private:
  void startFollowing();
  void showCard(const HintCardPlacement& placement);
  void hideCard();

  bool m_asked = false;
  std::optional<QRect> m_lastSeen;
  std::function<bool()> m_onArriveScreen = [] { return true; };
  std::unique_ptr<ClockTimer> m_delay;
  std::unique_ptr<ClockTimer> m_timer;
  QPointer<QWidget> m_card;
};

}  // namespace brevio
