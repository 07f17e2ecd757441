#pragma once

#include "platform/desktop/ScreenLayer.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <optional>

class QWidget;

namespace brevio {

class BrevioModel;

inline constexpr char kDidOnboardKey[] = "didOnboardV1";
inline constexpr char kOnboardingDoneNotification[] = "brevioOnboardingDone";

// How far the notch reaches into the onboarding window from its top edge.
// Main thread; observers hear only real changes.
class OnboardingStageGeometry : public QObject {
  Q_OBJECT

 public:
  explicit OnboardingStageGeometry(double notchInset, QObject* parent = nullptr);
  double notchInset() const { return m_notchInset; }
  void setNotchInset(double inset);

 Q_SIGNALS:
  void notchInsetChanged(double inset);

 private:
  double m_notchInset;
};

// The onboarding window's place on a screen: the whole screen below the top
// bar, and how far a notch reaches into it.
struct OnboardingStageFrame {
  QRectF frame;  // global points, y up
  double notchInset = 0;
  bool operator==(const OnboardingStageFrame&) const = default;
};

// The process-wide state of the onboarding window: the open window, the
// levels it is kept at, and the alerts that may come over it. Main thread.
class OnboardingOverlay {
 public:
  // The onboarding's beats, in the order they are shown ("card" is the
  // announcement card's own step).
  enum class Beat { Card, Arrive, Meeting, Note, Dictate };
  // The rights onboarding asks for, in the order of its rows.
  enum class Right { microphone, systemAudio, accessibility };
  // Stacking: among normal windows, above them while waiting for a prompt or
  // a settings window (floating), or above everything (raised). X11 knows
  // one "above" state, which both upper levels map to.
  enum class Level { normal, floating, raised };

  // True while onboarding is not finished (the launch sets it from
  // didOnboardV1; it is cleared when no window could be opened).
  static bool pending;
  // True while the onboarding window is open.
  static bool windowOpen;

  static QWidget* window();
  static OnboardingStageGeometry* geometry();
  static bool lowered();
  static Level level();  // the level the window was last put at
  // Run when the application quits while the window is open.
  static std::function<void()> terminateHook;

  // Opens the window on the best screen with `onFinish` as the flow's last
  // step; does nothing when there is no screen.
  static void show(std::function<void()> onFinish);
  static void dismiss();
  static void applyLevel();
  static void setLowered(bool lowered);
  // Puts the window among normal windows until the next applyLevel(): done
  // before another program's settings window is brought up.
  static void dropToNormalLevel();
  static void refit();
  static void raise();

  // Update alerts over the onboarding: while one is up the window must not
  // float above it.
  static void beginModalAlert();
  static void endModalAlert();
  static void modalAlertWillShow() { beginModalAlert(); }
  static void modalAlertDidShow() { endModalAlert(); }
  static int modalAlertCount();
  // Whether the window floats above other windows: only while no alert is
  // up and the application is active.
  static bool shouldFloat();
  // The level the rule gives for these facts.
  static Level levelFor(int modalDepth, bool applicationActive, bool lowered);

  // Screen choice, in the screens' order: the one overlapping `previous`
  // most, else the one under the mouse, else the first with a notch, else
  // the first. None without screens.
  static std::optional<int> pickScreen(const QList<ScreenGeometry>& screens, QPointF mouse,
                                       std::optional<QRectF> previous);
  static OnboardingStageFrame stageFrame(const ScreenGeometry& screen);
};

// Opens the onboarding when it is not done and no window is open; when no
// screen can take it, tries again when the application is activated or the
// screens change.
void presentOnboardingIfNeeded();
// Records onboarding as done, once per installation, and tells the launch.
void finishOnboarding();

// The application's model, for code that has no delegate at hand.
BrevioModel*& sharedModel();

}  // namespace brevio
