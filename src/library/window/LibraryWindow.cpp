#include "library/window/LibraryWindow.h"

#include "library/window/AppIcon.h"
#include "library/window/LibraryClickAway.h"
#include "library/window/LibraryModalLayer.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "library/window/WindowFrameAutosave.h"
#include "platform/core/Analytics.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "ui/InstantTip.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcLibrary, "Library")

namespace {

constexpr int kMinimumWidth = 700;
constexpr int kMinimumHeight = 717;

class LibraryWindow;
QPointer<LibraryWindow> g_window;

// The window around the library view: it reloads when it becomes active,
// clears the marks when it closes, and takes Ctrl-A and Ctrl-Delete before
// the widgets unless a text field holds the focus.
class LibraryWindow : public QWidget {
 public:
  LibraryWindow() : QWidget(nullptr, Qt::Window) {
    setWindowTitle(QStringLiteral("Tavlin"));
    setObjectName(QStringLiteral("BrevioLibrary"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString appearance = UserDefaults::standard().string(QStringLiteral("appearance")).value_or(QString());
    Theme::setAppearanceName(this, appearance);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new LibraryView(LibraryState::shared(), libraryWindowHooks().appModel, this);
    layout->addWidget(m_view);
    new LibraryModalLayer(LibraryState::shared(), this);
    InstantTipLayer::install(this);
    connect(m_view, &LibraryView::closeRequested, this, &QWidget::close);
    connect(m_view, &LibraryView::quitRequested, this, [] {
      if (const auto& quit = libraryWindowHooks().quit)
        quit();
      else
        QApplication::quit();
    });
    connect(m_view, &LibraryView::settingsRequested, this, [](SettingsTab tab) {
      pendingSettingsTab() = tab;
      showLibrarySettings();
    });
    qApp->installEventFilter(this);
    m_clickAway = new LibraryClickAway(*this);
  }

  LibraryView* view() const { return m_view; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) {
      LibraryState::shared().reload();
      // Offered after this turn, once whatever activated the window is done.
      QTimer::singleShot(0, this, [] {
        if (const auto& offer = libraryWindowHooks().offerAnnouncementsWhenIdle) offer();
      });
    }
    return QWidget::event(event);
  }

  void closeEvent(QCloseEvent* event) override {
    qApp->removeEventFilter(this);
    delete m_clickAway;
    restoreActivationPolicy();
    LibraryState::shared().clearMarks();
    QWidget::closeEvent(event);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                          Qt::MetaModifier);
    if (held != Qt::ControlModifier) return false;
    QString characters;
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) characters = QChar(u'a' + (key->key() - Qt::Key_A));
    return m_view->handleCommandKey(characters, key->key());
  }

 private:
  LibraryView* m_view = nullptr;
  QPointer<LibraryClickAway> m_clickAway;
};

LibraryWindow* createWindow() {
  auto* window = new LibraryWindow();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const std::optional<QSize> frame = screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt;
  const QSize size = libraryContentSize(frame);
  window->setMinimumSize(kMinimumWidth, libraryMinimumHeight(size.height()));
  window->resize(size);
  if (screen) {
    const QRect available = screen->availableGeometry();
    window->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  // Centred the first time; afterwards where the user left it.
  auto* autosave = new WindowFrameAutosave(*window, QString::fromLatin1(kLibraryFrameName), UserDefaults::standard());
  autosave->restore();
  return window;
}

}  // namespace

LibraryWindowHooks& libraryWindowHooks() {
  static LibraryWindowHooks hooks;
  return hooks;
}

QSize libraryContentSize(std::optional<QSize> visibleFrame) {
  if (!visibleFrame) return {1240, 838};
  const double w = visibleFrame->width();
  const double h = visibleFrame->height();
  const double scale = std::min({h / 838.0, w / 1240.0, 1.0});
  int width = int(std::round(1240 * scale));
  width = std::max(width, kMinimumWidth);
  width = std::min(width, int(w));
  return {width, int(std::round(838 * scale))};
}

int libraryMinimumHeight(int usableHeight) { return std::min(kMinimumHeight, usableHeight); }

void markAppAnnounceShown(AppAnnounceKind kind) {
  LibraryState::shared().setAppAnnounce(kind);
  Analytics::track(QStringLiteral("app_announce_shown"), appAnnounceLabel(kind));
}

bool libraryHandleEscape(LibraryState& state) {
  const LibraryWindowHooks& hooks = libraryWindowHooks();
  if (state.showingDictationAnnounce()) {
    if (hooks.dictationAnnounceDismiss)
      hooks.dictationAnnounceDismiss();
    else
      state.setShowingDictationAnnounce(false);
    return true;
  }
  if (const std::optional<AppAnnounceKind> kind = state.appAnnounce()) {
    // The panel placement card stays due: it comes back next time.
    const bool remember = *kind != AppAnnounceKind::whatsNewPanel;
    if (hooks.dismissAppAnnounce)
      hooks.dismissAppAnnounce(*kind, remember, QStringLiteral("escape"));
    else
      state.setAppAnnounce(std::nullopt);
    return true;
  }
  return false;
}

namespace {

void offerAnnouncements() {
  LibraryState& state = LibraryState::shared();
  const LibraryWindowHooks& hooks = libraryWindowHooks();
  if (hooks.dictationAnnounceShouldShow && hooks.dictationAnnounceShouldShow()) {
    state.setShowingDictationAnnounce(true);
    Analytics::track(QStringLiteral("dictation_announce_shown"));
    return;
  }
  if (state.appAnnounce() || !hooks.pendingAppAnnounce) return;
  if (const std::optional<AppAnnounceKind> kind = hooks.pendingAppAnnounce()) markAppAnnounceShown(*kind);
}

}  // namespace

bool showLibrary(const std::optional<QString>& noteFile, bool allowAnnouncements) {
  const LibraryWindowHooks& hooks = libraryWindowHooks();
  if (hooks.onboardingOpen && hooks.onboardingOpen()) {
    if (hooks.raiseOnboarding) hooks.raiseOnboarding();
    return false;
  }
  if (hooks.onboardingPresenting && hooks.onboardingPresenting()) return false;
  LibraryState& state = LibraryState::shared();
  state.reload();
  if (allowAnnouncements) offerAnnouncements();
  if (noteFile) {
    state.setSelection(*noteFile);
    state.setShowingSettings(false);
  }
  if (!g_window) {
    g_window = createWindow();
    qCInfo(lcLibrary) << "library: window opened";
  }
  LibraryWindow* window = g_window;
  const bool justShown = !window->isVisible();
  window->show();
  enterRegularAppMode(justShown);
  QTimer::singleShot(0, window, [window] {
    if (QWidget* focus = window->focusWidget()) focus->clearFocus();
  });
  return true;
}

void showLibrarySettings() {
  if (showLibrary(std::nullopt, false)) {
    LibraryState& state = LibraryState::shared();
    if (pendingSettingsTab()) state.setSettingsTab(*pendingSettingsTab());
    state.setShowingSettings(true);
  }
  pendingSettingsTab().reset();
}

std::optional<SettingsTab> shownSettingsTab() {
  const LibraryState& state = LibraryState::shared();
  if (!g_window || !state.showingSettings()) return std::nullopt;
  return state.settingsTab();
}

QWidget* libraryWindow() { return g_window; }

LibraryView* libraryView() { return g_window ? g_window->view() : nullptr; }

}  // namespace brevio
