#include "onboarding/OnboardingOverlay.h"

#include "library/window/AppIcon.h"
#include "onboarding/OnboardingKeyWindow.h"
#include "onboarding/OnboardingOverlayView.h"
#include "platform/core/Analytics.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/X11WindowTraits.h"
#include "speech/whisper/ModelLoadCoordinator.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace brevio {

bool OnboardingOverlay::pending = false;
bool OnboardingOverlay::windowOpen = false;
std::function<void()> OnboardingOverlay::terminateHook;

namespace {

// The stage's own ground once the window has settled: white 0.08.
const QColor kBackdrop = QColor::fromRgbF(0.08f, 0.08f, 0.08f, 1.0f);
constexpr int kSettleMs = 1000;

QPointer<OnboardingKeyWindow> g_window;
QPointer<OnboardingStageGeometry> g_geometry;
int g_modalDepth = 0;
bool g_lowered = false;
OnboardingOverlay::Level g_level = OnboardingOverlay::Level::normal;
std::vector<QMetaObject::Connection> g_windowObservers;
std::vector<QMetaObject::Connection> g_retryObservers;
bool g_retrying = false;

bool applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void putAtLevel(OnboardingOverlay::Level level) {
  g_level = level;
  if (!g_window) return;
  X11WindowTraits::keepAbove(g_window->windowHandle(), level != OnboardingOverlay::Level::normal);
}

double area(const QRectF& rect) { return rect.isValid() ? rect.width() * rect.height() : 0; }

bool containsWithEdges(const QRectF& frame, QPointF point) {
  return point.x() >= frame.left() && point.x() <= frame.right() && point.y() >= frame.top() &&
         point.y() <= frame.bottom();
}

void removeRetryObservers() {
  for (const QMetaObject::Connection& connection : g_retryObservers) QObject::disconnect(connection);
  g_retryObservers.clear();
  g_retrying = false;
}

void installRetryObservers() {
  if (g_retrying || !qGuiApp) return;
  g_retrying = true;
  g_retryObservers.push_back(
      QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) presentOnboardingIfNeeded();
      }));
  g_retryObservers.push_back(
      QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [] { presentOnboardingIfNeeded(); }));
  g_retryObservers.push_back(
      QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, qGuiApp, [] { presentOnboardingIfNeeded(); }));
}

void installWindowObservers() {
  if (!qGuiApp) return;
  g_windowObservers.push_back(QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp,
                                               [](Qt::ApplicationState) { OnboardingOverlay::applyLevel(); }));
  g_windowObservers.push_back(
      QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, [] { OnboardingOverlay::refit(); }));
  g_windowObservers.push_back(
      QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, [] { OnboardingOverlay::refit(); }));
  g_windowObservers.push_back(QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, qGuiApp, [] {
    if (OnboardingOverlay::terminateHook) OnboardingOverlay::terminateHook();
  }));
}

}  // namespace

OnboardingStageGeometry::OnboardingStageGeometry(double notchInset, QObject* parent)
    : QObject(parent), m_notchInset(std::max(0.0, notchInset)) {}

void OnboardingStageGeometry::setNotchInset(double inset) {
  inset = std::max(0.0, inset);
  if (inset == m_notchInset) return;
  m_notchInset = inset;
  Q_EMIT notchInsetChanged(inset);
}

QWidget* OnboardingOverlay::window() { return g_window; }

OnboardingStageGeometry* OnboardingOverlay::geometry() { return g_geometry; }

bool OnboardingOverlay::lowered() { return g_lowered; }

OnboardingOverlay::Level OnboardingOverlay::level() { return g_level; }

std::optional<int> OnboardingOverlay::pickScreen(const QList<ScreenGeometry>& screens, QPointF mouse,
                                                 std::optional<QRectF> previous) {
  if (screens.isEmpty()) return std::nullopt;
  if (previous) {
    int best = 0;
    double bestArea = -1;
    for (int i = 0; i < screens.size(); ++i) {
      const double overlap = area(screens[i].frame.intersected(*previous));
      if (overlap > bestArea) {
        best = i;
        bestArea = overlap;
      }
    }
    if (bestArea > 0) return best;
  }
  for (int i = 0; i < screens.size(); ++i)
    if (containsWithEdges(screens[i].frame, mouse)) return i;
  for (int i = 0; i < screens.size(); ++i)
    if (screens[i].safeAreaTop > 0) return i;
  // The first screen is the main one: its frame anchors the global space.
  return 0;
}

OnboardingStageFrame OnboardingOverlay::stageFrame(const ScreenGeometry& screen) {
  const double topBar = std::max(0.0, screen.frame.bottom() - screen.visibleFrame.bottom());
  OnboardingStageFrame stage;
  stage.frame = QRectF(screen.frame.x(), screen.frame.y(), screen.frame.width(), screen.frame.height() - topBar);
  const double inset = screen.safeAreaTop - (screen.frame.bottom() - stage.frame.bottom());
  stage.notchInset = inset > 0 ? inset : 0;
  return stage;
}

OnboardingOverlay::Level OnboardingOverlay::levelFor(int modalDepth, bool active, bool isLowered) {
  if (modalDepth >= 1 || !active) return Level::normal;
  return isLowered ? Level::floating : Level::raised;
}

void OnboardingOverlay::applyLevel() {
  if (!g_window) return;
  putAtLevel(levelFor(g_modalDepth, applicationActive(), g_lowered));
}

void OnboardingOverlay::setLowered(bool isLowered) {
  g_lowered = isLowered;
  applyLevel();
}

void OnboardingOverlay::dropToNormalLevel() {
  if (g_window) putAtLevel(Level::normal);
}

void OnboardingOverlay::beginModalAlert() {
  ++g_modalDepth;
  applyLevel();
}

void OnboardingOverlay::endModalAlert() {
  g_modalDepth = std::max(0, g_modalDepth - 1);
  applyLevel();
}

int OnboardingOverlay::modalAlertCount() { return g_modalDepth; }

bool OnboardingOverlay::shouldFloat() { return levelFor(g_modalDepth, applicationActive(), g_lowered) != Level::normal; }

void OnboardingOverlay::show(std::function<void()> onFinish) {
  const ScreenLayer& screens = ScreenLayer::shared();
  const QList<ScreenGeometry> all = screens.screens();
  const std::optional<int> index = pickScreen(all, screens.mouseLocation(), std::nullopt);
  if (!index) return;
  const OnboardingStageFrame stage = stageFrame(all[*index]);

  if (g_window) g_window->deleteLater();
  if (g_geometry) g_geometry->deleteLater();
  auto* window = new OnboardingKeyWindow();
  g_geometry = new OnboardingStageGeometry(stage.notchInset, window);
  g_lowered = false;
  auto* view = new OnboardingOverlayView(*g_geometry, [onFinish = std::move(onFinish)] {
    OnboardingOverlay::dismiss();
    if (onFinish) onFinish();
  });
  window->setContent(view);
  window->setGeometry(screens.toNative(stage.frame));
  g_window = window;
  windowOpen = true;
  installWindowObservers();

  // No larger speech model is swapped in while the example meeting plays.
  ModelLoadCoordinator::shared().deferUpgrades(true);
  enterRegularAppMode();
  window->show();
  window->raise();
  window->activateWindow();
  putAtLevel(g_modalDepth > 0 ? Level::normal : Level::raised);

  QPointer<OnboardingKeyWindow> shown(window);
  QTimer::singleShot(kSettleMs, window, [shown] {
    if (!shown || shown != g_window) return;
    shown->setBackdrop(kBackdrop);
    applyLevel();
  });
}

void OnboardingOverlay::dismiss() {
  ModelLoadCoordinator::shared().deferUpgrades(false);
  if (g_window) {
    g_window->hide();
    // The finish runs inside the window's own event handling.
    g_window->deleteLater();
  }
  g_window = nullptr;
  windowOpen = false;
  terminateHook = nullptr;
  g_geometry = nullptr;
  for (const QMetaObject::Connection& connection : g_windowObservers) QObject::disconnect(connection);
  g_windowObservers.clear();
}

void OnboardingOverlay::refit() {
  if (!g_window) return;
  const ScreenLayer& screens = ScreenLayer::shared();
  const QList<ScreenGeometry> all = screens.screens();
  const std::optional<int> index =
      pickScreen(all, screens.mouseLocation(), screens.fromNative(QRectF(g_window->geometry())));
  if (!index) return;
  const OnboardingStageFrame stage = stageFrame(all[*index]);
  if (g_geometry) g_geometry->setNotchInset(stage.notchInset);
  const QRect frame = screens.toNative(stage.frame);
  if (g_window->geometry() != frame) g_window->setGeometry(frame);
}

void OnboardingOverlay::raise() {
  if (!g_window) return;
  g_window->show();
  g_window->raise();
  g_window->activateWindow();
}

void presentOnboardingIfNeeded() {
  const bool onboarded = UserDefaults::standard().boolean(QLatin1String(kDidOnboardKey));
  if (!onboarded && !OnboardingOverlay::window()) {
    OnboardingOverlay::pending = true;
    OnboardingOverlay::show(finishOnboarding);
    if (!OnboardingOverlay::window()) {
      OnboardingOverlay::pending = false;
      installRetryObservers();
      return;
    }
  }
  removeRetryObservers();
}

void finishOnboarding() {
  UserDefaults& defaults = UserDefaults::standard();
  if (defaults.boolean(QLatin1String(kDidOnboardKey))) return;
  defaults.set(QLatin1String(kDidOnboardKey), true);
  OnboardingOverlay::pending = false;
  Analytics::track(QStringLiteral("onboarding_completed"));
  NotificationCenter::shared().post(QLatin1String(kOnboardingDoneNotification));
}

BrevioModel*& sharedModel() {
  static BrevioModel* model = nullptr;
  return model;
}

}  // namespace brevio
