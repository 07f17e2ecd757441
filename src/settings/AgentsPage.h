#pragma once

#include "agent/AgentConnect.h"
#include "agent/VaultSecretScan.h"
#include "platform/core/Clock.h"
#include "settings/SettingsSheet.h"
#include "ui/SettingsPage.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QLabel;

namespace brevio {

class SecretScanSheet;
class SettingsSecondaryButton;
class SettingsToggleRow;

// The path every set-up text names: this executable, else the installed one.
QString agentExecutablePath();
// The set-up texts for other agent-protocol clients.
QString agentCommandText(const QString& executable);
QString agentTomlText(const QString& executable);
// "Couldn't connect: " and the reason, for a failed registration only.
std::optional<QString> agentFailureLine(const AgentConnect::Status& status);
// The one-line summary of a clean scan.
QString secretScanSummary(int notes, int skipped);

// The scan in progress or its findings still to review.
struct AgentScanScanning {
  bool operator==(const AgentScanScanning&) const = default;
};
struct AgentScanFindings {
  QList<SecretScanner::SecretFinding> findings;
  QList<SecretScanner::SkippedFile> skipped;
  bool operator==(const AgentScanFindings&) const = default;
};
using AgentScanPhase = std::variant<AgentScanScanning, AgentScanFindings>;

// The Agents page: registration with the command-line coding agents, set-up
// texts for other clients, and live-transcript access, which only turns on
// after a clean scan of the notes folder or the user's review of its findings.
class AgentsPage : public SettingsPage {
  Q_OBJECT

 public:
  // How agents are asked and registered; tests replace them.
  struct Services {
    std::function<QCoro::Task<AgentConnect::Status>(AgentConnect::Client)> status;
    std::function<QCoro::Task<AgentConnect::Status>(AgentConnect::Client, QString executable)> connect;
    std::function<std::optional<QString>()> bridgeFailure;
    static Services system();
  };
  static Services& services();

  explicit AgentsPage(QWidget* parent = nullptr);
  ~AgentsPage() override;

  bool agentLiveAccess() const { return m_liveAccess; }
  const AgentConnect::Status& status(AgentConnect::Client client) const { return m_status.at(client); }
  const std::optional<QString>& copiedSnippet() const { return m_copied; }
  const std::optional<AgentScanPhase>& scanPhase() const { return m_scanPhase; }
  const std::optional<QString>& scanConfirmation() const { return m_scanConfirmation; }
  const QSet<QString>& acceptedFingerprints() const { return m_accepted; }
  int scanGeneration() const { return m_scanGeneration; }

  SettingsToggleRow* accessRow() const { return m_accessRow; }
  SettingsSecondaryButton* rescanButton() const { return m_rescan; }
  QWidget* clientRow(AgentConnect::Client client) const { return m_clientRows.at(client); }
  SettingsSecondaryButton* copyCommandButton() const { return m_copyCommand; }
  SettingsSecondaryButton* copyTomlButton() const { return m_copyToml; }
  class SettingsPrimaryButton* copyJsonButton() const { return m_copyJson; }
  SecretScanSheet* scanSheet() const;

  void refreshStatuses();
  void connectAgent(AgentConnect::Client client);
  void copyAgentSnippet(const QString& key, const QString& text);
  void enableAgentAccess();
  void disableAgentAccess();
  void startSecretScan(bool enableAfter);
  void cancelSecretScan();
  void acceptFinding(const SecretScanner::SecretFinding& finding);
  void revealFinding(const SecretScanner::SecretFinding& finding);
  // "Enable anyway", then "Enable" in its confirmation.
  void enableAnyway();

 Q_SIGNALS:
  // The last scan ended (applied or dropped); tests wait for it.
  void scanSettled();

 private:
  QCoro::Task<void> askStatuses(int generation);
  QCoro::Task<void> runConnect(AgentConnect::Client client);
  void setStatus(AgentConnect::Client client, const AgentConnect::Status& status);
  void applyScan(int generation, bool enableAfter, const SecretScanner::VaultScanResult& result, int notes,
                 const QSet<QString>& accepted);
  void refreshAccess();
  void refreshSnippets();
  void refreshSheet();

  bool m_liveAccess;
  std::map<AgentConnect::Client, AgentConnect::Status> m_status;
  std::optional<QString> m_copied;
  std::vector<std::unique_ptr<ClockTimer>> m_copyTimers;
  std::optional<QString> m_bridgeError;
  std::optional<AgentScanPhase> m_scanPhase;
  std::optional<QString> m_scanConfirmation;
  QSet<QString> m_accepted;
  int m_scanGeneration = 0;
  int m_statusGeneration = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  std::map<AgentConnect::Client, QWidget*> m_clientRows;
  QWidget* m_clientsSection = nullptr;
  SettingsToggleRow* m_accessRow = nullptr;
  SettingsSecondaryButton* m_rescan = nullptr;
  SettingsSecondaryButton* m_copyCommand = nullptr;
  SettingsSecondaryButton* m_copyToml = nullptr;
  class SettingsPrimaryButton* m_copyJson = nullptr;
  QPointer<SettingsSheet> m_sheet;
};

}  // namespace brevio
