#include "brain/BrainKeyField.h"

#include "ui/SettingsContainers.h"
#include "ui/SettingsFields.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace brevio {

namespace {

QString trimmed(const QString& text) { return text.trimmed(); }

}  // namespace

QString brainKeyPlaceholder(BrainKind kind) {
  switch (kind) {
    case BrainKind::BrevioCloud: return QStringLiteral("No key needed");
    case BrainKind::Kimi: return QStringLiteral("Kimi API key (platform.moonshot.ai/console/api-keys)");
    case BrainKind::Glm: return QStringLiteral("Z.ai API key");
    case BrainKind::Anthropic: return QStringLiteral("Anthropic API key");
    case BrainKind::OpenAI: return QStringLiteral("OpenAI API key");
    case BrainKind::Xai: return QStringLiteral("xAI API key (console.x.ai)");
    case BrainKind::Local: return QStringLiteral("Model name, e.g. llama3.2");
    case BrainKind::Custom: return QStringLiteral("API key (leave empty if the server needs none)");
  }
  return {};
}

BrainKeyField::BrainKeyField(BrainKind kind, QString value, std::function<void()> onCheck, bool showsCheck,
                             bool savesOnFocusLoss, QWidget* parent)
    : QWidget(parent), m_onCheck(std::move(onCheck)), m_savesOnFocusLoss(savesOnFocusLoss) {
  setObjectName(QStringLiteral("brainKeyField"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  m_field = new BrevioField(BrevioField::FocusSource::own, 32.0, this);
  QLineEdit* edit = m_field->lineEdit();
  edit->setEchoMode(QLineEdit::Password);
  edit->setPlaceholderText(brainKeyPlaceholder(kind));
  edit->setText(value);
  edit->installEventFilter(this);
  row->addWidget(m_field, 1);
  if (showsCheck) {
    m_check = new SettingsSecondaryButton(QStringLiteral("Check"), false, false, [this] {
      if (m_onCheck) m_onCheck();
    }, this);
    row->addWidget(m_check);
  }
  // What the field shows when it appears counts as handed over already, so
  // a key that is there does not start a check.
  m_committed = trimmed(value);
  connect(edit, &QLineEdit::returnPressed, this, &BrainKeyField::commit);
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    refreshButton();
    Q_EMIT valueChanged(text);
  });
  refreshButton();
}

QLineEdit* BrainKeyField::lineEdit() const { return m_field->lineEdit(); }
QString BrainKeyField::value() const { return m_field->lineEdit()->text(); }
void BrainKeyField::setValue(const QString& value) { m_field->lineEdit()->setText(value); }

void BrainKeyField::setChecking(bool checking) {
  m_checking = checking;
  refreshButton();
}

void BrainKeyField::refreshButton() {
  if (m_check) m_check->setEnabled(!m_checking && !trimmed(value()).isEmpty());
}

void BrainKeyField::commit() {
  m_committed = trimmed(value());
  if (m_onCheck) m_onCheck();
}

void BrainKeyField::commitOnFocusLoss() {
  if (!m_savesOnFocusLoss) return;
  const QString text = trimmed(value());
  if (text.isEmpty()) return;
  if (m_committed && *m_committed == text) return;
  m_committed = text;
  if (m_onCheck) m_onCheck();
}

bool BrainKeyField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field->lineEdit() && event->type() == QEvent::FocusOut) commitOnFocusLoss();
  return QWidget::eventFilter(watched, event);
}

BrainProbeStatus::BrainProbeStatus(QWidget* parent) : QWidget(parent) {
  auto* column = new QHBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  m_checking = new QWidget(this);
  auto* checkingRow = new QHBoxLayout(m_checking);
  checkingRow->setContentsMargins(0, 0, 0, 0);
  checkingRow->setSpacing(6);
  auto* spinner = new QProgressBar(m_checking);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(16, 6);
  checkingRow->addWidget(spinner);
  auto* label = new QLabel(QStringLiteral("Checking…"), m_checking);
  label->setFont(Theme::system11());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::secondaryLabel(label));
  label->setPalette(palette);
  checkingRow->addWidget(label);
  checkingRow->addStretch(1);
  column->addWidget(m_checking);
  m_caption = new SettingCaption(QString(), SettingCaption::Tone::info, false, this);
  column->addWidget(m_caption, 1);
  setState(BrainProbeState::idle());
}

void BrainProbeStatus::setState(const BrainProbeState& state) {
  m_state = state;
  using Kind = BrainProbeState::Kind;
  m_checking->setVisible(state.kind == Kind::Checking);
  const bool captioned = state.kind == Kind::Ok || state.kind == Kind::Info || state.kind == Kind::Failed;
  m_caption->setVisible(captioned);
  m_caption->setText(captioned ? state.text : QString());
  m_caption->setTone(state.kind == Kind::Failed ? SettingCaption::Tone::warning : SettingCaption::Tone::info);
  setVisible(state.kind != Kind::Idle);
}

QString BrainProbeStatus::shownText() const {
  if (m_state.kind == BrainProbeState::Kind::Checking) return QStringLiteral("Checking…");
  return m_caption->isVisibleTo(this) ? m_caption->text() : QString();
}

}  // namespace brevio
