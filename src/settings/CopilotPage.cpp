#include "settings/CopilotPage.h"

#include "brain/BrainKeyField.h"
#include "brain/CustomEndpoint.h"
#include "brain/CustomEndpointFields.h"
#include "brain/KeyStore.h"
#include "brain/OllamaSetupView.h"
#include "brain/RelayCredential.h"
#include "platform/core/Analytics.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "settings/SettingsValues.h"
#include "ui/Icon.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

namespace brevio {

namespace {

QString storedText(const char* key) {
  return UserDefaults::standard().string(QLatin1String(key)).value_or(QString());
}

QColor verifiedGreen(const QWidget* widget) {
  return Theme::isDark(widget) ? QColor::fromRgbF(0.188f, 0.82f, 0.345f) : QColor::fromRgbF(0.106f, 0.478f, 0.239f);
}

QColor failedOrange(const QWidget* widget) {
  return Theme::isDark(widget) ? QColor::fromRgbF(1.0f, 0.624f, 0.039f) : QColor::fromRgbF(0.639f, 0.29f, 0.0f);
}

}  // namespace

QList<BrainKind> ownModelKinds() {
  return {BrainKind::Kimi, BrainKind::Glm, BrainKind::Anthropic, BrainKind::OpenAI,
          BrainKind::Xai,  BrainKind::Local, BrainKind::Custom};
}

QString providerMenuTitle(BrainKind kind) { return brainKindTitle(kind); }

QString providerDescription(BrainKind kind) {
  switch (kind) {
    case BrainKind::Kimi: return QStringLiteral("Kimi K3 from Moonshot, using your own API key.");
    case BrainKind::Glm: return QStringLiteral("GLM from Z.ai, using your own API key.");
    case BrainKind::Anthropic: return QStringLiteral("Claude from Anthropic, using your own API key.");
    case BrainKind::OpenAI: return QStringLiteral("ChatGPT from OpenAI, using your own API key.");
    case BrainKind::Xai: return QStringLiteral("Grok from xAI, using your own API key.");
    case BrainKind::BrevioCloud:
    case BrainKind::Local:
    case BrainKind::Custom: break;
  }
  return {};
}

CopilotPage::CopilotPage(QWidget* parent)
    : SettingsPage(QStringLiteral("Copilot"), QStringLiteral("Choose what writes the notes."), false, parent),
      m_useOwnModel(usesOwnModel()),
      m_ownKind(preferredOwnBrain()),
      m_ownField(loadAPIKey(brainKeyAccount(m_ownKind)).value_or(QString())),
      m_savedField(m_ownField.trimmed()),
      m_customBase(storedText(kCustomBrainBaseURLKey)),
      m_customModel(storedText(kCustomBrainModelKey)) {
  setObjectName(QStringLiteral("copilotPage"));
  auto* choice = new SettingsSection(std::nullopt, this);
  auto* block = new QWidget(choice);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(12);
  auto* tiles = new QHBoxLayout();
  tiles->setSpacing(12);
  m_relayTile = new SettingsTile(QStringLiteral("Tavlin AI"),
                                 QStringLiteral("Requests go through Tavlin's relay, which passes them to the model."),
                                 !m_useOwnModel, true, std::nullopt, block);
  m_relayTile->setObjectName(QStringLiteral("relayTile"));
  m_ownTile = new SettingsTile(QStringLiteral("Your own model"),
                               QStringLiteral("Requests use your provider and API key. The provider bills usage."),
                               m_useOwnModel, true, std::nullopt, block);
  m_ownTile->setObjectName(QStringLiteral("ownModelTile"));
  connect(m_relayTile, &QAbstractButton::clicked, this, [this] { chooseOwnModel(false); });
  connect(m_ownTile, &QAbstractButton::clicked, this, [this] { chooseOwnModel(true); });
  tiles->addWidget(m_relayTile, 1, Qt::AlignTop);
  tiles->addWidget(m_ownTile, 1, Qt::AlignTop);
  column->addLayout(tiles);
  m_relayCaption = new SettingCaption(QString::fromLatin1(kRelayPrivacy), SettingCaption::Tone::info, false, block);
  column->addWidget(m_relayCaption);
  choice->addRow(block);
  addSection(choice);

  auto* own = new SettingsSection(std::nullopt, this);
  m_ownSection = own;
  m_providerMenu = new SettingsMenuLabel(providerMenuTitle(m_ownKind), own);
  m_providerMenu->setObjectName(QStringLiteral("providerMenu"));
  auto* menu = new QMenu(m_providerMenu);
  for (BrainKind kind : ownModelKinds())
    menu->addAction(providerMenuTitle(kind), this, [this, kind] { selectOwnKind(kind); });
  m_providerMenu->setMenu(menu);
  own->addRow(new SettingsPickerRow(QStringLiteral("Provider"), std::nullopt, m_providerMenu, own));
  m_ownBody = new QWidget(own);
  auto* bodyLayout = new QVBoxLayout(m_ownBody);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  own->addRow(m_ownBody);
  addSection(own);
  rebuildOwnSection();
  refreshTiles();

  NotificationCenter::shared().observe(QLatin1String(kBrainChangedNotification), this, [this](const QVariant&) {
    m_useOwnModel = usesOwnModel();
    refreshTiles();
  });
}

CopilotPage::~CopilotPage() { *m_alive = false; }

void CopilotPage::rebuildOwnSection() {
  QLayout* layout = m_ownBody->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  m_keyField = nullptr;
  m_keyRow = nullptr;
  m_custom = nullptr;
  m_ollama = nullptr;

  m_badge = new QLabel(m_ownBody);
  m_badge->setObjectName(QStringLiteral("probeBadge"));
  m_badge->setFont(Theme::system12());
  if (m_ownKind == BrainKind::Custom) {
    m_custom = new CustomEndpointFields(m_customBase, m_customModel, m_ownField, [this] { commitOwnModel(true); },
                                        m_badge, m_ownBody);
    connect(m_custom->baseEdit(), &QLineEdit::textChanged, this, [this](const QString& text) { m_customBase = text; });
    connect(m_custom->modelEdit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { m_customModel = text; });
    connect(m_custom->keyEdit(), &QLineEdit::textChanged, this, [this](const QString& text) { m_ownField = text; });
    layout->addWidget(m_custom);
  } else if (m_ownKind == BrainKind::Local) {
    m_badge->hide();
    m_ollama = new OllamaSetupView(m_ownField, [this](const QString&) { commitOwnModel(false); }, m_ownBody);
    connect(m_ollama, &OllamaSetupView::modelChanged, this, [this](const QString& model) { m_ownField = model; });
    layout->addWidget(m_ollama);
  } else {
    m_keyField = new BrainKeyField(m_ownKind, m_ownField, [this] { commitOwnModel(true); }, false, true, m_ownBody);
    connect(m_keyField, &BrainKeyField::valueChanged, this, [this](const QString& text) { m_ownField = text; });
    m_keyRow = new SettingsFieldRow(QStringLiteral("API key"), m_keyField, m_badge, ownModelCaption(),
                                    SettingCaption::Tone::info, m_ownBody);
    layout->addWidget(m_keyRow);
  }
  refreshCaptions();
}

void CopilotPage::refreshTiles() {
  m_relayTile->setSelected(!m_useOwnModel);
  m_ownTile->setSelected(m_useOwnModel);
  // Without a relay address Tavlin AI cannot write a note: say so where it
  // is picked, not only when a meeting's note fails.
  const bool relayMissing = !RelayCredential::isRelayConfigured();
  m_relayCaption->setText(relayMissing ? QString::fromLatin1(kRelayMissing) : QString::fromLatin1(kRelayPrivacy));
  m_relayCaption->setTone(relayMissing ? SettingCaption::Tone::warning : SettingCaption::Tone::info);
  m_relayCaption->setVisible(!m_useOwnModel);
  m_ownSection->setVisible(m_useOwnModel);
}

QString CopilotPage::ownModelCaption() const {
  const QString description = providerDescription(m_ownKind);
  if (isBrainKindConfigured(m_ownKind)) return description;
  return description + QStringLiteral(" Without a saved API key, Tavlin uses Tavlin AI.");
}

void CopilotPage::chooseOwnModel(bool own) {
  m_useOwnModel = own;
  refreshTiles();
  applyProviderChoice();
}

void CopilotPage::applyProviderChoice() {
  const BrainKind target = m_useOwnModel && isBrainKindConfigured(m_ownKind) ? m_ownKind : BrainKind::BrevioCloud;
  if (!selectBrainKind(target)) return;
  const std::optional<BrainKind> stored =
      brainKindFromRawValue(storedText(kBrainProviderKey));
  Analytics::track(QStringLiteral("provider_changed"), brainKindRawValue(stored.value_or(BrainKind::BrevioCloud)));
  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
}

void CopilotPage::selectOwnKind(BrainKind kind) {
  if (kind == m_ownKind) return;
  m_ownKind = kind;
  UserDefaults::standard().set(QLatin1String(kLastOwnBrainKey), brainKindRawValue(kind));
  m_ownField = loadAPIKey(brainKeyAccount(kind)).value_or(QString());
  m_savedField = m_ownField.trimmed();
  m_providerMenu->setValue(providerMenuTitle(kind));
  ++m_probeGeneration;
  m_probe = BrainProbeState::idle();
  rebuildOwnSection();
  applyProviderChoice();
}

void CopilotPage::commitOwnModel(bool check) {
  const QString key = m_ownField.trimmed();
  bool stored = true;
  if (m_ownKind == BrainKind::Custom) {
    setCustomBrainBaseURL(m_customBase);
    setCustomBrainModel(m_customModel);
    if (key != m_savedField) stored = storeAPIKey(key, brainKeyAccount(BrainKind::Custom)) || key.isEmpty();
  } else {
    if (key.isEmpty()) return;
    if (key != m_savedField) stored = storeAPIKey(key, brainKeyAccount(m_ownKind));
  }
  if (!stored) {
    setProbe({BrainProbeState::Kind::Failed, QString::fromLatin1(kKeyringFailure)});
    return;
  }
  m_savedField = key;
  applyProviderChoice();
  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
  if (!check || m_gone) {
    refreshCaptions();
    return;
  }
  setProbe(BrainProbeState::checking());
  runCheck(m_ownKind, key, ++m_probeGeneration);
}

QCoro::Task<void> CopilotPage::runCheck(BrainKind kind, QString key, int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  const BrainCheckResult result = co_await checkBrainKey(kind, key);
  if (!*alive || m_gone || generation != m_probeGeneration) co_return;
  setProbe(probeStateFor(kind, result));
}

void CopilotPage::setProbe(const BrainProbeState& probe) {
  m_probe = probe;
  if (m_keyField) m_keyField->setChecking(probe.kind == BrainProbeState::Kind::Checking);
  refreshCaptions();
}

QString CopilotPage::badgeText() const {
  switch (m_probe.kind) {
    case BrainProbeState::Kind::Idle: return {};
    case BrainProbeState::Kind::Checking: return QStringLiteral("Checking");
    case BrainProbeState::Kind::Ok: return QStringLiteral("Verified");
    case BrainProbeState::Kind::Info: return QStringLiteral("Saved");
    case BrainProbeState::Kind::Failed:
      return m_ownKind == BrainKind::Custom ? QStringLiteral("Check failed") : QStringLiteral("Key not accepted");
  }
  return {};
}

QString CopilotPage::keyCaptionText() const {
  const bool carries = m_probe.kind == BrainProbeState::Kind::Ok || m_probe.kind == BrainProbeState::Kind::Info ||
                       m_probe.kind == BrainProbeState::Kind::Failed;
  if (carries) return m_probe.text;
  return m_ownKind == BrainKind::Custom || m_ownKind == BrainKind::Local ? QString() : ownModelCaption();
}

void CopilotPage::refreshCaptions() {
  const bool failed = m_probe.kind == BrainProbeState::Kind::Failed;
  const auto tone = failed ? SettingCaption::Tone::warning : SettingCaption::Tone::info;
  if (m_badge) {
    const bool ok = m_probe.kind == BrainProbeState::Kind::Ok;
    const QString text = badgeText();
    m_badge->setText(ok ? text + QStringLiteral(" ✓") : text);
    QPalette palette = m_badge->palette();
    palette.setColor(QPalette::WindowText, ok       ? verifiedGreen(this)
                                           : failed ? failedOrange(this)
                                                    : Theme::secondaryLabel(this));
    m_badge->setPalette(palette);
    m_badge->setVisible(!text.isEmpty() && m_ownKind != BrainKind::Local);
  }
  if (m_keyRow && m_keyRow->caption()) {
    m_keyRow->caption()->setText(keyCaptionText());
    m_keyRow->caption()->setTone(tone);
  }
  if (m_custom) {
    const bool carries = m_probe.kind == BrainProbeState::Kind::Ok || m_probe.kind == BrainProbeState::Kind::Info || failed;
    m_custom->setCaption(carries ? std::optional<QString>(m_probe.text) : std::nullopt, tone);
  }
}

void CopilotPage::disappearing() {
  if (m_gone) return;
  ++m_probeGeneration;
  if (m_useOwnModel) commitOwnModel(false);
  m_gone = true;
}

}  // namespace brevio
