#include "brain/OllamaSetupView.h"

#include "platform/core/ControlCharacters.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

namespace brevio {

namespace {

QLabel* smallCaption(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::system11());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::secondaryLabel(label));
  label->setPalette(palette);
  return label;
}

QProgressBar* spinner(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(16, 6);
  return bar;
}

}  // namespace

QString ollamaStatusText(qsizetype modelCount) {
  if (modelCount == 0) return QStringLiteral("Ollama is running. No models installed.");
  if (modelCount == 1) return QStringLiteral("Ollama is running. 1 model installed.");
  return QStringLiteral("Ollama is running. ") + QString::number(modelCount) + QStringLiteral(" models installed.");
}

OllamaSetupView::OllamaSetupView(QString model, std::function<void(const QString&)> onCommit, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_onCommit(std::move(onCommit)) {
  setObjectName(QStringLiteral("ollamaSetup"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(10);

  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(8);
  m_lookingSpinner = spinner(this);
  statusRow->addWidget(m_lookingSpinner);
  m_status = smallCaption(this);
  m_status->setWordWrap(true);
  statusRow->addWidget(m_status, 1);
  m_getOllama = new SettingsSecondaryButton(QStringLiteral("Get Ollama"), true, false,
                                            [] { QDesktopServices::openUrl(OllamaService::downloadPage()); }, this);
  statusRow->addWidget(m_getOllama);
  m_checkAgain = new SettingsSecondaryButton(QStringLiteral("Check again"), false, false, [this] { startDetection(); },
                                             this);
  statusRow->addWidget(m_checkAgain);
  column->addLayout(statusRow);
  m_installHint = smallCaption(this);
  m_installHint->setWordWrap(true);
  m_installHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_installHint->setText(QStringLiteral("Install it from ") + OllamaService::downloadPage().toString() +
                         QStringLiteral(", then start it with: ollama serve"));
  column->addWidget(m_installHint);

  m_modelRow = new QWidget(this);
  auto* modelLine = new QHBoxLayout(m_modelRow);
  modelLine->setContentsMargins(0, 0, 0, 0);
  modelLine->setSpacing(8);
  m_edit = new BrevioField(BrevioField::FocusSource::own, 32.0, m_modelRow);
  m_edit->setObjectName(QStringLiteral("ollamaModelField"));
  m_edit->lineEdit()->setPlaceholderText(QStringLiteral("Model name, e.g. llama3.2"));
  m_edit->lineEdit()->setText(m_model);
  connect(m_edit->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { setModel(text); });
  connect(m_edit->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (m_onCommit) m_onCommit(m_model);
  });
  modelLine->addWidget(m_edit, 1);
  m_useInstalled = new SettingsSecondaryButton(QStringLiteral("Use installed"), true, false,
                                               [this] { setTyping(false); }, m_modelRow);
  modelLine->addWidget(m_useInstalled);
  m_menuTitle = new QLabel(QStringLiteral("Model"), m_modelRow);
  m_menuTitle->setFont(Theme::system13());
  modelLine->addWidget(m_menuTitle);
  modelLine->addStretch(1);
  m_menu = new SettingsMenuLabel(QString(), m_modelRow);
  m_menu->setObjectName(QStringLiteral("ollamaModelMenu"));
  m_menu->setMenu(new QMenu(m_menu));
  modelLine->addWidget(m_menu);
  column->addWidget(m_modelRow);

  m_offerRow = new QWidget(this);
  auto* offerLine = new QHBoxLayout(m_offerRow);
  offerLine->setContentsMargins(0, 0, 0, 0);
  offerLine->setSpacing(10);
  m_offer = smallCaption(m_offerRow);
  m_offer->setWordWrap(true);
  offerLine->addWidget(m_offer, 1);
  m_download = new SettingsPrimaryButton(QStringLiteral("Download"), true, [this] {
    if (const std::optional<QString> name = missingModel()) startPull(*name);
  }, m_offerRow);
  offerLine->addWidget(m_download);
  column->addWidget(m_offerRow);

  m_progressRow = new QWidget(this);
  auto* progressLine = new QHBoxLayout(m_progressRow);
  progressLine->setContentsMargins(0, 0, 0, 0);
  progressLine->setSpacing(10);
  m_progressBar = new QProgressBar(m_progressRow);
  m_progressBar->setTextVisible(false);
  m_progressBar->setFixedSize(140, 6);
  progressLine->addWidget(m_progressBar);
  m_progressLabel = smallCaption(m_progressRow);
  progressLine->addWidget(m_progressLabel, 1);
  progressLine->addWidget(
      new SettingsSecondaryButton(QStringLiteral("Cancel"), true, false, [this] { cancelPull(); }, m_progressRow));
  column->addWidget(m_progressRow);

  m_failure = new SettingCaption(QString(), SettingCaption::Tone::warning, false, this);
  column->addWidget(m_failure);
  refresh();
  startDetection();
}

OllamaSetupView::~OllamaSetupView() {
  *m_alive = false;
  if (m_stream) m_stream->cancel();
}

QLineEdit* OllamaSetupView::modelEdit() const { return m_edit->lineEdit(); }

std::optional<QString> OllamaSetupView::missingModel() const {
  if (!std::holds_alternative<PullIdle>(m_pull)) return std::nullopt;
  if (!m_detection || !m_detection->isRunning) return std::nullopt;
  const QString name = trimmedSpacesAndTabs(m_model);
  if (name.isEmpty()) {
    if (m_detection->models.isEmpty()) return QStringLiteral("llama3.2");
    return std::nullopt;
  }
  if (OllamaService::hasModel(name, m_detection->models)) return std::nullopt;
  return name;
}

QString OllamaSetupView::menuLabel() const { return m_model.isEmpty() ? QStringLiteral("Choose a model") : m_model; }

void OllamaSetupView::setModel(const QString& model) {
  if (m_model == model) return;
  m_model = model;
  if (m_edit->lineEdit()->text() != model) m_edit->lineEdit()->setText(model);
  Q_EMIT modelChanged(model);
  refresh();
}

void OllamaSetupView::chooseModel(const QString& name) {
  setModel(name);
  if (m_onCommit) m_onCommit(name);
}

void OllamaSetupView::setTyping(bool typing) {
  m_typing = typing;
  refresh();
}

void OllamaSetupView::startDetection() {
  runDetection(++m_detectGeneration);
}

QCoro::Task<void> OllamaSetupView::runDetection(int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  const QUrl base = OllamaService::defaultEndpoint();
  const OllamaService::Detection detection = co_await OllamaService::detect(base);
  if (!*alive || generation != m_detectGeneration) co_return;
  applyDetection(detection);
}

void OllamaSetupView::applyDetection(const OllamaService::Detection& detection) {
  // Finding models picks none of them: only the user's choice is stored, so
  // a pane that is merely looked at writes nothing to the keyring.
  m_detection = detection;
  refresh();
}

void OllamaSetupView::startPull(const QString& name) {
  m_pull = PullRunning{};
  refresh();
  runPull(name, ++m_pullGeneration);
}

QCoro::Task<void> OllamaSetupView::runPull(QString name, int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  auto stream = std::make_shared<OllamaService::PullStream>(OllamaService::pull(name, OllamaService::defaultEndpoint()));
  m_stream = stream;
  while (true) {
    const std::optional<OllamaService::PullProgress> progress = co_await stream->next();
    if (!*alive || generation != m_pullGeneration) co_return;
    if (!progress) break;
    m_pull = PullRunning{*progress};
    refresh();
  }
  m_stream.reset();
  if (const auto& failure = stream->failure()) {
    QString message;
    if (const auto* pullFailure = std::get_if<OllamaService::PullFailure>(&*failure)) message = pullFailure->message;
    else message = std::get<BrainError>(*failure).message;
    m_pull = PullFailed{message};
    refresh();
    co_return;
  }
  m_pull = PullIdle{};
  setModel(name);
  if (m_onCommit) m_onCommit(name);
  startDetection();
}

void OllamaSetupView::cancelPull() {
  ++m_pullGeneration;
  if (m_stream) m_stream->cancel();
  m_stream.reset();
  m_pull = PullIdle{};
  refresh();
}

void OllamaSetupView::refresh() {
  const bool known = m_detection.has_value();
  const bool running = known && m_detection->isRunning;
  m_lookingSpinner->setVisible(!known);
  m_status->setText(!known ? QStringLiteral("Looking for Ollama…")
                           : running ? ollamaStatusText(m_detection->models.size())
                                     : QStringLiteral("Ollama isn't running on this computer."));
  m_getOllama->setVisible(known && !running);
  m_installHint->setVisible(known && !running);
  m_checkAgain->setEnabled(known);

  m_modelRow->setVisible(running);
  const bool textMode = running && (m_typing || m_detection->models.isEmpty());
  m_edit->setVisible(textMode);
  m_useInstalled->setVisible(textMode && !m_detection->models.isEmpty());
  m_menuTitle->setVisible(running && !textMode);
  m_menu->setVisible(running && !textMode);
  if (running && !textMode) {
    m_menu->setValue(menuLabel());
    QMenu* menu = m_menu->menu();
    menu->clear();
    for (const QString& name : m_detection->models) menu->addAction(name, this, [this, name] { chooseModel(name); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Type a model name…"), this, [this] { setTyping(true); });
  }

  const std::optional<QString> missing = running ? missingModel() : std::nullopt;
  m_offerRow->setVisible(missing.has_value());
  if (missing) {
    m_offer->setText(trimmedSpacesAndTabs(m_model).isEmpty()
                         ? QStringLiteral("Nothing to run yet. ") + *missing +
                               QStringLiteral(" is a good first model, about 2 GB.")
                         : QLatin1Char('"') + *missing + QStringLiteral("\" isn't downloaded yet."));
  }

  const auto* pulling = std::get_if<PullRunning>(&m_pull);
  m_progressRow->setVisible(pulling != nullptr);
  if (pulling) {
    const auto& progress = pulling->progress;
    const bool sized = progress && progress->completed && progress->total && *progress->total > 0;
    m_progressBar->setRange(0, sized ? 1000 : 0);
    if (sized)
      m_progressBar->setValue(int(std::clamp(double(*progress->completed) / double(*progress->total), 0.0, 1.0) * 1000));
    m_progressLabel->setText(progress ? progress->label() : QStringLiteral("Starting the download…"));
  }
  const auto* failed = std::get_if<PullFailed>(&m_pull);
  m_failure->setVisible(failed != nullptr);
  m_failure->setText(failed ? failed->message : QString());
  Q_EMIT contentChanged();
}

}  // namespace brevio
