#include "settings/team/TeamServiceField.h"

#include "platform/core/UserDefaults.h"
#include "team/TeamServiceAddress.h"
#include "team/TeamSyncAPI.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsFields.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace brevio {

namespace {

QString storedAddress() {
  return UserDefaults::standard().string(QString::fromLatin1(TeamSyncAPI::kBaseURLKey)).value_or(QString()).trimmed();
}

}  // namespace

TeamServiceField::TeamServiceField(QString purpose, QWidget* parent) : QWidget(parent), m_purpose(std::move(purpose)) {
  setObjectName(QStringLiteral("teamServiceField"));
  m_field = new BrevioField(BrevioField::FocusSource::own, 32.0);
  QLineEdit* edit = m_field->lineEdit();
  edit->setObjectName(QStringLiteral("teamServiceAddress"));
  edit->setPlaceholderText(QStringLiteral("https://team.example.com"));
  edit->setAccessibleName(QStringLiteral("Team service"));
  m_row = new SettingsFieldRow(QStringLiteral("Team service"), m_field, nullptr, m_purpose);
  m_row->caption()->setMinimumWidth(0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_row);
  connect(edit, &QLineEdit::textEdited, this, &TeamServiceField::follow);
  connect(edit, &QLineEdit::editingFinished, this, &TeamServiceField::apply);
  // Another tab's field, or an edit of the settings file, moves this one too.
  connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(TeamSyncAPI::kBaseURLKey)) showStored();
  });
  showStored();
}

QString TeamServiceField::captionText() const { return m_row->caption()->text(); }

bool TeamServiceField::captionWarns() const { return m_row->caption()->tone() == SettingCaption::Tone::warning; }

void TeamServiceField::setCaption(const QString& text, bool warning) {
  SettingCaption* caption = m_row->caption();
  caption->setText(text);
  caption->setTone(warning ? SettingCaption::Tone::warning : SettingCaption::Tone::info);
  fitCaption();
}

// The caption wraps to all its lines at the field's width.
void TeamServiceField::fitCaption() {
  SettingCaption* caption = m_row->caption();
  if (width() <= 0) return;
  caption->setMinimumHeight(caption->heightForWidth(width()));
  updateGeometry();
}

void TeamServiceField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitCaption();
}

void TeamServiceField::showStored() {
  const QString stored = storedAddress();
  if (!m_field->lineEdit()->hasFocus()) m_field->lineEdit()->setText(stored);
  if (stored.isEmpty()) {
    m_checked.clear();
    setCaption(m_purpose, false);
    return;
  }
  const TeamServiceAddress address = readTeamServiceAddress(stored);
  if (!address.url) {
    m_checked.clear();
    setCaption(address.problem.value_or(m_purpose), true);
    return;
  }
  if (m_checked == stored) return;
  m_checked = stored;
  QCoro::connect(check(*address.url), this, [] {});
}

void TeamServiceField::follow(const QString& typed) {
  const TeamServiceAddress address = readTeamServiceAddress(typed);
  if (typed.trimmed().isEmpty())
    setCaption(storedAddress().isEmpty() ? m_purpose : QStringLiteral("Press Return to forget the address."), false);
  else if (address.problem)
    setCaption(*address.problem, true);
  else if (typed.trimmed() != storedAddress())
    setCaption(QStringLiteral("Press Return to use this address."), false);
}

void TeamServiceField::apply() {
  const QString typed = m_field->lineEdit()->text().trimmed();
  if (typed == storedAddress()) return;
  UserDefaults& defaults = UserDefaults::standard();
  if (typed.isEmpty()) {
    defaults.remove(QString::fromLatin1(TeamSyncAPI::kBaseURLKey));
    return;
  }
  // A bad address is never stored; its caption already says what to change.
  if (!readTeamServiceAddress(typed).url) return;
  defaults.set(QString::fromLatin1(TeamSyncAPI::kBaseURLKey), typed);
}

QCoro::Task<void> TeamServiceField::check(QUrl url) {
  QPointer<TeamServiceField> alive(this);
  const int ticket = ++m_checks;
  const QString where = teamServiceHost(url);
  setCaption(QStringLiteral("Checking the team service at %1…").arg(where), false);
  const std::optional<QString> problem = co_await checkTeamService(url, std::make_shared<NetworkTeamTransport>());
  // Only the answer about the address shown now counts.
  if (!alive || ticket != m_checks) co_return;
  if (problem)
    setCaption(*problem, true);
  else
    setCaption(QStringLiteral("Tavlin reaches the team service at %1.").arg(where), false);
}

}  // namespace brevio
