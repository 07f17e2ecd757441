#pragma once

#include "agent/AgentConnect.h"
#include "library/window/LibraryState.h"
#include "library/window/SettingsModal.h"
#include "audio/AudioInputDevices.h"
#include "platform/core/Clock.h"
#include "platform/core/SecretStore.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/LoginItem.h"
#include "settings/AgentsPage.h"
#include "settings/SettingsHooks.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace brevio::test {

// A login item that fails on request and remembers its state.
class FakeLoginItem final : public LoginItem {
 public:
  Status status() const override { return enabled ? Status::Enabled : Status::NotRegistered; }
  std::optional<QString> registerItem() override;
  std::optional<QString> unregisterItem() override;
  bool enabled = false;
  bool fails = false;
};

// A sound server with the given microphones.
class FakeMicrophones final : public AudioDeviceDirectory {
 public:
  std::vector<PulseSourceInfo> sources() override { return list; }
  std::optional<QString> defaultSourceName() override {
    return list.empty() ? std::nullopt : std::optional<QString>(list.front().name);
  }
  std::vector<PulseSourceInfo> list;
};

// Fresh user defaults, an in-memory keyring, a fake login item and sound
// server, agents that answer at once, a vault folder, an empty dictation
// history, no system dialogs.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest();
  ~SettingsTest() override;

  UserDefaults& defaults() { return *m_defaults; }
  QString vault() const { return m_vault; }
  // Waits (bounded) until `condition` holds, running the event loop.
  static bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000);

  ScopedInMemorySecretStore m_secrets;
  FakeLoginItem m_login;
  std::shared_ptr<FakeMicrophones> m_microphones = std::make_shared<FakeMicrophones>();
  std::vector<AgentConnect::Client> m_connectCalls;
  AgentConnect::Status m_agentStatus{AgentConnect::Status::Kind::notInstalled, {}};
  std::optional<QString> m_bridgeFailure;

 private:
  std::unique_ptr<UserDefaults> m_defaults;
  QString m_vault;
  SettingsHooks m_savedHooks;
  AgentsPage::Services m_savedAgents;
};

// The settings as the library window shows them: a host of the window's
// size for a LibraryModalLayer over `state`, the real sidebar and pane, no
// opening splash, no pending tab.
class SettingsWindowTest : public SettingsTest {
 protected:
  SettingsWindowTest();
  ~SettingsWindowTest() override;

  // Shows the settings in the host, light then dark, and runs `visit` with
  // the settings modal on each offered tab's pane.
  void forEveryPane(const std::function<void(SettingsTab tab, const QString& appearance, QWidget* modal)>& visit);

  LibraryState state;
  QWidget host;

 private:
  SettingsModalHooks m_savedModal;
};

// The stock scroll bars, arrows and all, that `root` shows (the slim bar
// aside), each named by the scroll view that owns it.
QStringList stockScrollBarsShown(const QWidget* root);

// Saves a picture of `widget` for a person to look at: under
// $BREVIO_SCREENSHOT_DIR or /work/screens/agent when it exists, else the
// test's temporary folder.
QString saveScreenshot(QWidget* widget, const QString& name);

}  // namespace brevio::test
