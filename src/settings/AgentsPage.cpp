#include "settings/AgentsPage.h"

#include "agent/AgentBridge.h"
#include "library/window/FileReveal.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PostedHandover.h"
#include "platform/core/UserDefaults.h"
#include "settings/SecretScanSheet.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsSheet.h"
#include "settings/SettingsValues.h"
#include "settings/SettingsWidgets.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "vault/VaultStore.h"

#include <QThreadPool>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMutex>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace brevio {

namespace {

using Client = AgentConnect::Client;

constexpr char kBridgeChangedNotification[] = "brevioAgentBridgeChanged";

QString clientTitle(Client client) {
  return client == Client::claudeCode ? QStringLiteral("Claude Code") : QStringLiteral("Codex");
}

void putOnClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

// Acceptances write the file one at a time, so none is lost to another's
// read-modify-write.
QMutex& acceptedFileLock() {
  static QMutex lock;
  return lock;
}

struct ScanOutcome {
  SecretScanner::VaultScanResult result;
  int notes = 0;
  QSet<QString> accepted;
};

}  // namespace

QString agentExecutablePath() {
  const QString running = QCoreApplication::applicationFilePath();
  if (!running.isEmpty() && QFileInfo(running).fileName() == QLatin1String("tavlin")) return running;
  return AgentConnect::defaultExecutablePath();
}

QString agentCommandText(const QString& executable) {
  return QLatin1Char('"') + executable + QStringLiteral("\" --mcp");
}

QString agentTomlText(const QString& executable) {
  QString escaped = executable;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return QStringLiteral("[mcp_servers.tavlin]\ncommand = \"") + escaped + QStringLiteral("\"\nargs = [\"--mcp\"]\n");
}

std::optional<QString> agentFailureLine(const AgentConnect::Status& status) {
  if (status.kind != AgentConnect::Status::Kind::failed) return std::nullopt;
  return QStringLiteral("Couldn't connect: ") + status.message;
}

QString secretScanSummary(int notes, int skipped) {
  QString line = QStringLiteral("Scanned ") + QString::number(notes) +
                 (notes == 1 ? QStringLiteral(" note") : QStringLiteral(" notes"));
  if (skipped < 1) return line + QStringLiteral(", nothing found.");
  return line + QStringLiteral(", ") + QString::number(skipped) +
         QStringLiteral(" skipped (too large or unreadable), nothing found in the rest.");
}

AgentsPage::Services AgentsPage::Services::system() {
  Services services;
  services.status = [](Client client) { return AgentConnect::status(client); };
  services.connect = [](Client client, QString executable) { return AgentConnect::connect(client, executable); };
  services.bridgeFailure = [] { return AgentBridge::shared().startFailure(); };
  return services;
}

AgentsPage::Services& AgentsPage::services() {
  static Services services = Services::system();
  return services;
}

AgentsPage::AgentsPage(QWidget* parent)
    : SettingsPage(QStringLiteral("Agents"), std::nullopt, false, parent),
      m_liveAccess(UserDefaults::standard().boolean(QLatin1String(kAgentLiveAccessKey))) {
  setObjectName(QStringLiteral("agentsPage"));
  for (Client client : AgentConnect::kClients) m_status[client] = AgentConnect::Status{};

  auto* clients = new SettingsSection(QStringLiteral("Clients"), this);
  m_clientsSection = clients;
  for (Client client : AgentConnect::kClients) {
    auto* holder = new QWidget(clients);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    m_clientRows[client] = holder;
    clients->addRow(holder);
    setStatus(client, AgentConnect::Status{});
  }
  addSection(clients);

  auto* others = new SettingsSection(QStringLiteral("Other MCP clients"), this);
  const QString executable = agentExecutablePath();
  m_copyCommand = new SettingsSecondaryButton(QStringLiteral("Copy command"), true, false, [this, executable] {
    copyAgentSnippet(QStringLiteral("command"), agentCommandText(executable));
  });
  m_copyCommand->setObjectName(QStringLiteral("copyCommand"));
  others->addRow(new SettingsListRow(AppIcon::terminal, QStringLiteral("Command"), agentCommandText(executable),
                                     nullptr, m_copyCommand, others));
  auto* snippetButtons = new QWidget(others);
  auto* snippetRow = new QHBoxLayout(snippetButtons);
  snippetRow->setContentsMargins(0, 0, 0, 0);
  snippetRow->setSpacing(10);
  m_copyToml = new SettingsSecondaryButton(QStringLiteral("Copy TOML"), true, false, [this, executable] {
    copyAgentSnippet(QStringLiteral("toml"), agentTomlText(executable));
  }, snippetButtons);
  m_copyToml->setObjectName(QStringLiteral("copyToml"));
  m_copyJson = new SettingsPrimaryButton(QStringLiteral("Copy JSON"), true, [this, executable] {
    copyAgentSnippet(QStringLiteral("json"), AgentConnect::setupJSON(executable));
  }, snippetButtons);
  m_copyJson->setObjectName(QStringLiteral("copyJson"));
  snippetRow->addWidget(m_copyToml);
  snippetRow->addWidget(m_copyJson);
  others->addRow(new SettingsListRow(AppIcon::terminal, QStringLiteral("Cursor, Claude Desktop, others"),
                                     QStringLiteral("Paste into the client's MCP settings."), nullptr, snippetButtons,
                                     others));
  addSection(others);

  auto* live = new SettingsSection(QStringLiteral("Live transcripts"), this);
  m_accessRow = new SettingsToggleRow(QStringLiteral("Let agents read live transcripts"), QString(),
                                      SettingCaption::Tone::info, m_liveAccess, true, nullptr, live);
  m_accessRow->setObjectName(QStringLiteral("agentAccessToggle"));
  connect(m_accessRow, &SettingsToggleRow::toggled, this, [this](bool on) {
    if (on) {
      // Access waits for the scan: the switch shows off until it is granted.
      const QSignalBlocker blocker(m_accessRow);
      m_accessRow->setOn(false);
      startSecretScan(true);
    } else {
      disableAgentAccess();
    }
  });
  live->addRow(m_accessRow);
  m_rescan = new SettingsSecondaryButton(QStringLiteral("Rescan vault"), true, false,
                                         [this] { startSecretScan(false); }, live);
  m_rescan->setObjectName(QStringLiteral("rescanVault"));
  live->addRow(new SettingsControlRow({QStringLiteral("Vault scan"),
                                       QStringLiteral("Finds possible secrets for redaction in agent responses. Direct "
                                                      "file access is not covered.")},
                                      m_rescan, live));
  addSection(live);

  const auto readBridge = [this] {
    const auto& failure = services().bridgeFailure;
    m_bridgeError = failure ? failure() : std::nullopt;
    refreshAccess();
  };
  readBridge();
  NotificationCenter::shared().observe(QLatin1String(kBridgeChangedNotification), this,
                                       [readBridge](const QVariant&) { readBridge(); });
  refreshAccess();
  refreshStatuses();
}

AgentsPage::~AgentsPage() {
  *m_alive = false;
  if (m_sheet) m_sheet->closeSheet();
}

void AgentsPage::refreshStatuses() { askStatuses(++m_statusGeneration); }

QCoro::Task<void> AgentsPage::askStatuses(int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  for (Client client : AgentConnect::kClients) {
    auto ask = services().status;
    if (!ask) co_return;
    const AgentConnect::Status status = co_await ask(client);
    if (!*alive || generation != m_statusGeneration) co_return;
    setStatus(client, status);
  }
}

void AgentsPage::connectAgent(Client client) {
  setStatus(client, AgentConnect::Status{});
  runConnect(client);
}

QCoro::Task<void> AgentsPage::runConnect(Client client) {
  const std::shared_ptr<bool> alive = m_alive;
  auto connect = services().connect;
  if (!connect) co_return;
  const AgentConnect::Status status = co_await connect(client, agentExecutablePath());
  if (!*alive) co_return;
  setStatus(client, status);
}

void AgentsPage::setStatus(Client client, const AgentConnect::Status& status) {
  m_status[client] = status;
  QWidget* holder = m_clientRows.at(client);
  QLayout* layout = holder->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  using Kind = AgentConnect::Status::Kind;
  QWidget* statusView = nullptr;
  QWidget* action = nullptr;
  const auto connectButton = [this, client, holder] {
    auto* button = new SettingsPrimaryButton(QStringLiteral("Connect"), true, [this, client] { connectAgent(client); },
                                             holder);
    button->setObjectName(QStringLiteral("connect"));
    return button;
  };
  switch (status.kind) {
    case Kind::checking: {
      auto* spinner = new QProgressBar(holder);
      spinner->setRange(0, 0);
      spinner->setTextVisible(false);
      spinner->setFixedSize(16, 6);
      statusView = spinner;
      break;
    }
    case Kind::notInstalled: statusView = new SettingsRowStatus(QStringLiteral("Not installed"), holder); break;
    case Kind::notConnected:
      statusView = new SettingsRowStatus(QStringLiteral("Not connected"), holder);
      action = connectButton();
      break;
    case Kind::connected:
      statusView = new SettingsRowStatus(QStringLiteral("Connected"), holder);
      action = new SettingsSecondaryButton(QStringLiteral("Reconnect"), true, false,
                                           [this, client] { connectAgent(client); }, holder);
      action->setObjectName(QStringLiteral("reconnect"));
      break;
    case Kind::failed: {
      statusView = new SettingsRowStatus(QStringLiteral("Failed"), holder);
      action = new QWidget(holder);
      auto* row = new QHBoxLayout(action);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(10);
      auto* copy = new SettingsSecondaryButton(QStringLiteral("Copy command"), true, false, [client] {
        putOnClipboard(AgentConnect::setupCommand(client, agentExecutablePath()));
      }, action);
      copy->setObjectName(QStringLiteral("copyRegistration"));
      row->addWidget(copy);
      QWidget* connect = connectButton();
      connect->setParent(action);
      row->addWidget(connect);
      break;
    }
  }
  auto* row = new SettingsListRow(AppIcon::terminal, clientTitle(client),
                                  agentFailureLine(status).value_or(QStringLiteral("Reads notes through MCP.")),
                                  statusView, action, holder);
  row->setObjectName(AgentConnect::commandWord(client));
  layout->addWidget(row);
}

void AgentsPage::copyAgentSnippet(const QString& key, const QString& text) {
  putOnClipboard(text);
  m_copied = key;
  refreshSnippets();
  // Each copy keeps its own reset; an older one finds the key changed and
  // leaves the newer "Copied" alone.
  const std::shared_ptr<bool> alive = m_alive;
  m_copyTimers.push_back(Clock::shared().schedule(Milliseconds(2000), [this, alive, key] {
    if (!*alive || m_copied != key) return;
    m_copied.reset();
    refreshSnippets();
  }));
}

void AgentsPage::refreshSnippets() {
  setButtonTitle(m_copyCommand, m_copied == QStringLiteral("command") ? QStringLiteral("Copied")
                                                                       : QStringLiteral("Copy command"));
  setButtonTitle(m_copyToml,
                 m_copied == QStringLiteral("toml") ? QStringLiteral("Copied") : QStringLiteral("Copy TOML"));
  setButtonTitle(m_copyJson,
                 m_copied == QStringLiteral("json") ? QStringLiteral("Copied") : QStringLiteral("Copy JSON"));
}

void AgentsPage::enableAgentAccess() {
  m_liveAccess = true;
  UserDefaults::standard().set(QLatin1String(kAgentLiveAccessKey), true);
  NotificationCenter::shared().post(QLatin1String(kAgentAccessChangedNotification));
  refreshAccess();
}

void AgentsPage::disableAgentAccess() {
  m_liveAccess = false;
  m_scanConfirmation.reset();
  UserDefaults::standard().set(QLatin1String(kAgentLiveAccessKey), false);
  NotificationCenter::shared().post(QLatin1String(kAgentAccessChangedNotification));
  refreshAccess();
}

void AgentsPage::refreshAccess() {
  const bool scanning = m_scanPhase && std::holds_alternative<AgentScanScanning>(*m_scanPhase);
  QString line = QStringLiteral("The recording panel shows when an agent reads the transcript.");
  if (scanning) line = QStringLiteral("Scanning your notes for secrets…");
  else if (m_bridgeError)
    line = QStringLiteral("Couldn't start listening for agents: ") + *m_bridgeError +
           QStringLiteral(". Switch this off and on to try again.");
  else if (m_scanConfirmation) line = *m_scanConfirmation;
  m_accessRow->caption()->setText(line);
  {
    const QSignalBlocker blocker(m_accessRow);
    m_accessRow->setOn(m_liveAccess);
  }
  m_accessRow->toggle()->setEnabled(!scanning);
  m_rescan->setEnabled(QFileInfo::exists(VaultStore::vaultRoot()) && !scanning);
}

SecretScanSheet* AgentsPage::scanSheet() const {
  return m_sheet ? qobject_cast<SecretScanSheet*>(m_sheet->content()) : nullptr;
}

void AgentsPage::startSecretScan(bool enableAfter) {
  const int generation = ++m_scanGeneration;
  m_scanConfirmation.reset();
  m_scanPhase = AgentScanScanning{};
  refreshSheet();
  refreshAccess();
  const QString root = VaultStore::vaultRoot();
  auto* watcher = new QFutureWatcher<ScanOutcome>(this);
  connect(watcher, &QFutureWatcher<ScanOutcome>::finished, this, [this, watcher, generation, enableAfter] {
    const ScanOutcome outcome = watcher->result();
    watcher->deleteLater();
    applyScan(generation, enableAfter, outcome.result, outcome.notes, outcome.accepted);
  });
  watcher->setFuture(QtConcurrent::run([root] {
    ScanOutcome outcome;
    outcome.result = SecretScanner::scanVault(root);
    outcome.notes = int(VaultStore::listNotes(root).size());
    const QMutexLocker locker(&acceptedFileLock());
    outcome.accepted = SecretScanner::loadAccepted();
    return outcome;
  }));
}

void AgentsPage::applyScan(int generation, bool enableAfter, const SecretScanner::VaultScanResult& result, int notes,
                           const QSet<QString>& accepted) {
  if (generation != m_scanGeneration || !m_scanPhase) {
    Q_EMIT scanSettled();
    return;
  }
  m_accepted = accepted;
  QList<SecretScanner::SecretFinding> remaining;
  const bool keyKept = SecretScanner::hasPersistentFingerprintKey();
  for (const SecretScanner::SecretFinding& finding : result.findings)
    if (!keyKept || !accepted.contains(finding.fingerprint)) remaining << finding;
  if (!remaining.isEmpty()) {
    m_scanPhase = AgentScanFindings{remaining, result.skipped};
  } else {
    m_scanPhase.reset();
    if (enableAfter) enableAgentAccess();
    m_scanConfirmation = secretScanSummary(notes, int(result.skipped.size()));
  }
  refreshSheet();
  refreshAccess();
  Q_EMIT scanSettled();
}

void AgentsPage::cancelSecretScan() {
  ++m_scanGeneration;
  m_scanPhase.reset();
  refreshSheet();
  refreshAccess();
}

void AgentsPage::acceptFinding(const SecretScanner::SecretFinding& finding) {
  const QString fingerprint = finding.fingerprint;
  QThreadPool::globalInstance()->start(handedOver([fingerprint] {
    const QMutexLocker locker(&acceptedFileLock());
    QSet<QString> stored = SecretScanner::loadAccepted();
    stored.insert(fingerprint);
    SecretScanner::saveAccepted(stored);
  }));
  m_accepted.insert(fingerprint);
  if (m_scanPhase)
    if (auto* findings = std::get_if<AgentScanFindings>(&*m_scanPhase)) {
      findings->findings.removeIf(
          [&](const SecretScanner::SecretFinding& other) { return other.fingerprint == fingerprint; });
      refreshSheet();
    }
}

void AgentsPage::revealFinding(const SecretScanner::SecretFinding& finding) {
  const QString path = QDir(VaultStore::vaultRoot()).filePath(finding.file);
  if (const auto& reveal = settingsHooks().revealFile) reveal(path);
  else revealInFileManager(path, failureShownBeside(window()));
}

void AgentsPage::enableAnyway() {
  enableAgentAccess();
  m_scanPhase.reset();
  refreshSheet();
  refreshAccess();
}

void AgentsPage::refreshSheet() {
  if (!m_scanPhase) {
    if (m_sheet) m_sheet->closeSheet();
    m_sheet = nullptr;
    return;
  }
  if (!m_sheet) {
    SecretScanSheet::Actions actions;
    actions.cancel = [this] { cancelSecretScan(); };
    actions.accept = [this](const SecretScanner::SecretFinding& finding) { acceptFinding(finding); };
    actions.reveal = [this](const SecretScanner::SecretFinding& finding) { revealFinding(finding); };
    actions.enable = [this] { enableAnyway(); };
    auto* review = new SecretScanSheet(actions);
    m_sheet = new SettingsSheet(this, review, SecretScanSheet::kSize, [this] { cancelSecretScan(); });
  }
  SecretScanSheet* review = scanSheet();
  if (const auto* findings = std::get_if<AgentScanFindings>(&*m_scanPhase))
    review->showFindings(std::make_pair(findings->findings, findings->skipped));
  else if (!review->showsScanning())
    review->showFindings(std::nullopt);
}

}  // namespace brevio
