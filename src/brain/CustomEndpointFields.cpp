#include "brain/CustomEndpointFields.h"

#include "platform/core/ControlCharacters.h"
#include "ui/SettingsFields.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

namespace brevio {

namespace {

BrevioField* entry(const QString& text, const QString& prompt, bool masked, const QString& name, QWidget* parent) {
  auto* field = new BrevioField(BrevioField::FocusSource::own, 32.0, parent);
  field->setObjectName(name);
  field->lineEdit()->setText(text);
  field->lineEdit()->setPlaceholderText(prompt);
  if (masked) field->lineEdit()->setEchoMode(QLineEdit::Password);
  return field;
}

}  // namespace

CustomEndpointFields::CustomEndpointFields(const QString& base, const QString& model, const QString& key,
                                           std::function<void()> onCheck, QWidget* status, QWidget* parent)
    : QWidget(parent), m_onCheck(std::move(onCheck)) {
  setObjectName(QStringLiteral("customEndpointFields"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_base = entry(base, QStringLiteral("http://localhost:1234/v1"), false, QStringLiteral("customBaseField"), this);
  m_model = entry(model, QStringLiteral("Model name"), false, QStringLiteral("customModelField"), this);
  m_key = entry(key, QStringLiteral("Optional for most local servers"), true, QStringLiteral("customKeyField"), this);
  column->addWidget(new SettingsFieldRow(QStringLiteral("Base URL"), m_base, nullptr, std::nullopt,
                                         SettingCaption::Tone::info, this));
  column->addWidget(new SettingsHairline(this));
  column->addWidget(new SettingsFieldRow(QStringLiteral("Model"), m_model, nullptr, std::nullopt,
                                         SettingCaption::Tone::info, this));
  column->addWidget(new SettingsHairline(this));
  auto* keyRow = new SettingsFieldRow(QStringLiteral("API key"), m_key, status, QString(), SettingCaption::Tone::info,
                                      this);
  m_caption = keyRow->caption();
  if (m_caption) m_caption->setVisible(false);
  column->addWidget(keyRow);
  for (BrevioField* field : {m_base, m_model, m_key}) {
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, &CustomEndpointFields::commit);
    connect(field->lineEdit(), &QLineEdit::textEdited, this, &CustomEndpointFields::edited);
  }
  connect(qApp, &QApplication::focusChanged, this, &CustomEndpointFields::focusMoved);
  m_committed = currentValues();
}

QLineEdit* CustomEndpointFields::baseEdit() const { return m_base->lineEdit(); }
QLineEdit* CustomEndpointFields::modelEdit() const { return m_model->lineEdit(); }
QLineEdit* CustomEndpointFields::keyEdit() const { return m_key->lineEdit(); }

QStringList CustomEndpointFields::currentValues() const {
  return {trimmedSpacesAndTabs(baseEdit()->text()), trimmedSpacesAndTabs(modelEdit()->text()),
          trimmedSpacesAndTabs(keyEdit()->text())};
}

void CustomEndpointFields::setCaption(const std::optional<QString>& caption, SettingCaption::Tone tone) {
  if (!m_caption) return;
  m_caption->setText(caption.value_or(QString()));
  m_caption->setTone(tone);
  m_caption->setVisible(caption.has_value());
}

void CustomEndpointFields::commit() {
  m_committed = currentValues();
  if (m_onCheck) m_onCheck();
}

bool CustomEndpointFields::ownsEntry(QWidget* widget) const {
  return widget && (widget == baseEdit() || widget == modelEdit() || widget == keyEdit());
}

void CustomEndpointFields::focusMoved(QWidget* from, QWidget* to) {
  if (!ownsEntry(from) || ownsEntry(to)) return;
  const QStringList values = currentValues();
  if (m_committed && *m_committed == values) return;
  m_committed = values;
  if (m_onCheck) m_onCheck();
}

}  // namespace brevio
