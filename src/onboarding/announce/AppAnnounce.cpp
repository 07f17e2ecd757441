#include "onboarding/announce/AppAnnounce.h"

#include "dictation/settings/DictationKey.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryWindow.h"
#include "library/window/SettingsTab.h"
#include "onboarding/OnboardingOverlay.h"
#include "onboarding/announce/DictationAnnounce.h"
#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/UserDefaults.h"

#include <QDesktopServices>
#include <QTimer>
#include <QWidget>

namespace brevio::AppAnnounce {

namespace {

constexpr qint64 kFirstDaySeconds = 86400;

const QString kRenameDismissed = QStringLiteral("renameAnnounceDismissed");
const QString kProductHuntDismissed = QStringLiteral("productHuntAnnounceDismissed");
const QString kScreenDismissed = QStringLiteral("whatsNewScreenDismissed");
const QString k25Dismissed = QStringLiteral("whatsNew25Dismissed");
const QString k24Dismissed = QStringLiteral("whatsNew24Dismissed");
const QString k23Dismissed = QStringLiteral("whatsNew23Dismissed");
const QString kScreenContextEnabled = QStringLiteral("screenContextEnabled");

bool has(const QString& key) { return UserDefaults::standard().value(key).isValid(); }

QString holdKeyName() {
  const QString label = DictationKey::current().label;
  return label.isEmpty() ? QStringLiteral("the dictation key") : label;
}

bool recording() {
  const BrevioModel* model = sharedModel();
  return model && model->mode() == BrevioModel::Mode::Recording;
}

}  // namespace

AppAnnounceTexts texts(AppAnnounceKind kind) {
  using K = AppAnnounceKind;
  switch (kind) {
    case K::rename:
      return {QStringLiteral("Brevio is now Tavlin"),
              QStringLiteral("Same app, new name. Your notes and settings stay as they are. There are 13 icons to "
                             "pick from in Settings."),
              QStringLiteral("Pick an icon"), QStringLiteral("Got it"), QStringLiteral("rename-announce"),
              {kRenameDismissed}};
    case K::productHuntWithRename:
      return {QStringLiteral("Brevio is now Tavlin"),
              QStringLiteral("Same app, new name, and 13 icons to pick from. Today it's on Product Hunt, come say hi."),
              QStringLiteral("Take a look"), QStringLiteral("Not now"), QStringLiteral("rename-announce"),
              {kProductHuntDismissed, kRenameDismissed}};
    case K::productHunt:
      return {QStringLiteral("Tavlin is on Product Hunt today"),
              QStringLiteral("It's a big day for a one-person app. Come say hi."), QStringLiteral("Take a look"),
              QStringLiteral("Not now"), QStringLiteral("ph-announce"), {kProductHuntDismissed}};
    case K::whatsNewPanel:
      return {QStringLiteral("Notch or floating"),
              QStringLiteral("The meeting panel can now float as a card on any screen. Notch opens from the notch and "
                             "floats where there is none. You can change it in Settings."),
              QStringLiteral("Continue"), QStringLiteral("Skip"), {}, {k23Dismissed}};
    case K::whatsNewPill:
      return {QStringLiteral("A new dictation pill"),
              QStringLiteral("It weaves your voice into dotted lines while you hold %1. Let go, and the words land "
                             "where you were typing.")
                  .arg(holdKeyName()),
              QStringLiteral("Done"), std::nullopt, {}, {k23Dismissed}};
    case K::whatsNewMirror:
      return {QStringLiteral("A mirror before every meeting"),
              QStringLiteral("Click the camera on the meeting pill and a round mirror opens under it. Nothing is "
                             "recorded."),
              QStringLiteral("Try it"), QStringLiteral("Got it"), {}, {k24Dismissed, k23Dismissed}};
    case K::whatsNewIPhone:
      return {QStringLiteral("Tavlin is on iPhone now"),
              QStringLiteral("It records meetings in the room and pairs with this computer."),
              QStringLiteral("Get it on the App Store"), QStringLiteral("Not now"), QStringLiteral("iphone-announce"),
              {k25Dismissed, k24Dismissed, k23Dismissed}};
    case K::whatsNewScreen:
      return {QStringLiteral("Tavlin now sees what's shared on screen."),
              QStringLiteral("Turn it on and that's it. The shots are under Screen on each meeting, and your agents "
                             "can already see them when you ask about a call."),
              QStringLiteral("Turn on"), QStringLiteral("Not now"), {},
              {kScreenDismissed, k25Dismissed, k24Dismissed, k23Dismissed}};
  }
  return {};
}

bool isProductHunt(AppAnnounceKind kind) {
  return kind == AppAnnounceKind::productHuntWithRename || kind == AppAnnounceKind::productHunt;
}

QDateTime renameCutoff() { return QDateTime::fromSecsSinceEpoch(1791763200, Qt::UTC); }

std::optional<std::pair<QDateTime, QDateTime>>& productHuntWindow() {
  static std::optional<std::pair<QDateTime, QDateTime>> window;
  return window;
}

AppAnnounceServices& services() {
  static AppAnnounceServices shared;
  return shared;
}

AnnounceExit& exitSlot() {
  static AnnounceExit slot;
  return slot;
}

std::optional<AppAnnounceKind> pending() {
  if (dictationAnnounceShouldShow()) return std::nullopt;
  const QDateTime first = Analytics::firstLaunchDate();
  const QDateTime now = Clock::shared().now();
  if (first.secsTo(now) < kFirstDaySeconds) return std::nullopt;
  if (OnboardingOverlay::windowOpen || recording()) return std::nullopt;
  const bool renameHandled = has(kRenameDismissed) || first >= renameCutoff();
  const auto& launchDay = productHuntWindow();
  if (launchDay && launchDay->first <= now && now < launchDay->second && !has(kProductHuntDismissed))
    return renameHandled ? AppAnnounceKind::productHunt : AppAnnounceKind::productHuntWithRename;
  if (!renameHandled) return AppAnnounceKind::rename;
  // Offered only where screen context can be switched on; someone who set
  // the setting either way already knows it.
  if (services().turnOnScreenContext && !has(kScreenDismissed) && !has(kScreenContextEnabled))
    return AppAnnounceKind::whatsNewScreen;
  // The phone app's store page has no counterpart here, so its card is
  // never offered; its dismissal still retires the older cards below.
  if (!has(k24Dismissed)) return AppAnnounceKind::whatsNewMirror;
  if (!has(k23Dismissed))
    return featureSwitch(FeatureSwitch::PanelPlacement, true) ? AppAnnounceKind::whatsNewPanel
                                                              : AppAnnounceKind::whatsNewPill;
  return std::nullopt;
}

void markShown(AppAnnounceKind kind) { markAppAnnounceShown(kind); }

void checkOnFocus() {
  QWidget* window = libraryWindow();
  if (!window || !window->isVisible()) return;
  const LibraryState& state = LibraryState::shared();
  if (state.appAnnounce() || state.showingDictationAnnounce() || state.showingSettings() ||
      state.showingBrainSetup() || dictationSetUpFromAnnounce())
    return;
  const std::optional<AppAnnounceKind> kind = pending();
  if (kind && isProductHunt(*kind)) markShown(*kind);
}

void choosePrimary(AppAnnounceKind kind) {
  close(kind, kind != AppAnnounceKind::whatsNewPanel, QStringLiteral("primary"), [kind] { followUp(kind); });
}

void chooseSecondary(AppAnnounceKind kind) { close(kind, true, QStringLiteral("secondary"), {}); }

void close(AppAnnounceKind kind, bool persist, const QString& via, std::function<void()> then) {
  auto finish = [kind, persist, via, then = std::move(then)] { dismiss(kind, persist, via, then); };
  if (const AnnounceExit exit = exitSlot()) {
    exit(std::move(finish));
    return;
  }
  finish();
}

void dismiss(AppAnnounceKind kind, bool persist, const QString& via, const std::function<void()>& then) {
  if (persist) {
    UserDefaults& defaults = UserDefaults::standard();
    for (const QString& key : texts(kind).dismissKeys) defaults.set(key, true);
  }
  Analytics::track(QStringLiteral("app_announce_dismissed"), appAnnounceLabel(kind) + QLatin1Char('/') + via);
  LibraryState& state = LibraryState::shared();
  if (state.appAnnounce()) state.setAppAnnounce(std::nullopt);
  if (then) then();
}

namespace {

void open(const QUrl& url) {
  if (!url.isValid()) return;
  if (const auto& openUrl = services().openUrl)
    openUrl(url);
  else
    QDesktopServices::openUrl(url);
}

}  // namespace

void followUp(AppAnnounceKind kind) {
  using K = AppAnnounceKind;
  switch (kind) {
    case K::rename:
      pendingSettingsTab() = SettingsTab::AppIcon;
      showLibrarySettings();
      return;
    case K::productHuntWithRename:
    case K::productHunt: open(services().launchPage); return;
    case K::whatsNewPanel:
      // After this closing has finished: the pill card follows at once.
      QTimer::singleShot(0, [] { markShown(AppAnnounceKind::whatsNewPill); });
      return;
    case K::whatsNewPill: return;
    case K::whatsNewMirror:
      if (const auto& showMirror = services().showMirror) showMirror();
      return;
    case K::whatsNewIPhone: return;
    case K::whatsNewScreen:
      if (const auto& turnOn = services().turnOnScreenContext) turnOn();
      return;
  }
}

}  // namespace brevio::AppAnnounce
