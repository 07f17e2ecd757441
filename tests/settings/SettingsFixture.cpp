#include "settings/SettingsFixture.h"

#include "dictation/DictationHistory.h"
#include "library/window/LibraryModalLayer.h"
#include "platform/core/CoReturnCopy.h"
#include "settings/SettingsNav.h"
#include "settings/SettingsView.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/ThinScrollBar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QAbstractScrollArea>
#include <QDir>
#include <QScrollBar>
#include <QWidget>

namespace brevio::test {

std::optional<QString> FakeLoginItem::registerItem() {
  if (fails) return QStringLiteral("The autostart folder is read-only.");
  enabled = true;
  return std::nullopt;
}

std::optional<QString> FakeLoginItem::unregisterItem() {
  if (fails) return QStringLiteral("The autostart folder is read-only.");
  enabled = false;
  return std::nullopt;
}

SettingsTest::SettingsTest() {
  const QString folder = makeTempFolder(QStringLiteral("settings"));
  m_defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(m_defaults.get());
  m_vault = folder + QStringLiteral("/notes");
  QDir().mkpath(m_vault + QStringLiteral("/meetings"));
  m_defaults->set(QStringLiteral("vaultPath"), m_vault);
  LoginItem::overrideStandard(&m_login);
  AudioInputDevices::setDirectory(m_microphones);
  m_savedHooks = settingsHooks();
  settingsHooks() = SettingsHooks{};
  m_savedAgents = AgentsPage::services();
  AgentsPage::Services& agents = AgentsPage::services();
  agents.status = [this](AgentConnect::Client) -> QCoro::Task<AgentConnect::Status> { co_return copyOf(m_agentStatus); };
  agents.connect = [this](AgentConnect::Client client, QString) -> QCoro::Task<AgentConnect::Status> {
    m_connectCalls.push_back(client);
    co_return AgentConnect::Status{AgentConnect::Status::Kind::connected, {}};
  };
  agents.bridgeFailure = [this] { return m_bridgeFailure; };
  // The process's one history outlives the cases before this one; a first
  // launch finds it empty.
  DictationHistory::shared().clearForTesting();
}

SettingsTest::~SettingsTest() {
  AgentsPage::services() = m_savedAgents;
  settingsHooks() = m_savedHooks;
  AudioInputDevices::setDirectory(nullptr);
  LoginItem::overrideStandard(nullptr);
  UserDefaults::overrideStandard(nullptr);
}

namespace {

// Library services that touch nothing: the window tests need only the flags.
LibraryServices quietServices() {
  LibraryServices services;
  services.vaultRoot = [] { return QString(); };
  services.listNotes = [](const QString&) { return QList<MeetingNote>(); };
  return services;
}

}  // namespace

SettingsWindowTest::SettingsWindowTest() : state(quietServices()) {
  SettingsModalHooks& hooks = settingsModalHooks();
  m_savedModal = hooks;
  hooks.makeNav = [](const SettingsTabBinding& selection, QWidget* parent) -> QWidget* {
    return new SettingsNav(selection, parent);
  };
  hooks.makeView = [](const SettingsTabBinding& selection, QWidget* parent) -> QWidget* {
    return new SettingsView(selection, parent);
  };
  pendingSettingsTab().reset();
  host.resize(1100, 760);
  // The window's opening splash is another layer; these tests start past it.
  state.setSplashVisible(false);
}

SettingsWindowTest::~SettingsWindowTest() {
  settingsModalHooks() = m_savedModal;
  pendingSettingsTab().reset();
}

void SettingsWindowTest::forEveryPane(
    const std::function<void(SettingsTab tab, const QString& appearance, QWidget* modal)>& visit) {
  auto* layer = new LibraryModalLayer(state, &host);
  for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
    Theme::setAppearanceName(&host, appearance);
    host.show();
    state.setShowingSettings(true);
    for (SettingsTab tab : kAllSettingsTabs) {
      if (!settingsTabOffered(tab)) continue;
      state.setSettingsTab(tab);
      QCoreApplication::processEvents();
      visit(tab, appearance, layer->settingsModal());
    }
    state.setShowingSettings(false);
  }
}

bool SettingsTest::waitFor(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  QString folder = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR", QStringLiteral("/work/screens/agent"));
  if (!QDir(folder).exists()) folder = makeTempFolder(QStringLiteral("screens"));
  const QString path = folder + u'/' + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

QStringList stockScrollBarsShown(const QWidget* root) {
  QStringList shown;
  for (const QScrollBar* bar : root->findChildren<QScrollBar*>()) {
    if (qobject_cast<const ThinScrollBar*>(bar) || !bar->isVisibleTo(root)) continue;
    const QObject* owner = bar->parent();
    while (owner && !qobject_cast<const QAbstractScrollArea*>(owner)) owner = owner->parent();
    const QObject* named = owner ? owner : bar;
    shown << QString::fromLatin1(named->metaObject()->className()) + u' ' + named->objectName() +
                 (bar->orientation() == Qt::Vertical ? QStringLiteral(" (down)") : QStringLiteral(" (across)"));
  }
  return shown;
}

}  // namespace brevio::test
