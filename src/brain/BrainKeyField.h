#pragma once

#include "brain/BrainCheck.h"
#include "brain/BrainKind.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace brevio {

class BrevioField;
class SettingsSecondaryButton;

// The entry's prompt for a kind of provider.
QString brainKeyPlaceholder(BrainKind kind);

// The masked one-line entry for a provider's key, with an optional "Check"
// button. It stores nothing: it decides when the caller's save-and-check
// runs (Return, the button, and when asked a focus loss with a changed key).
class BrainKeyField : public QWidget {
  Q_OBJECT

 public:
  BrainKeyField(BrainKind kind, QString value, std::function<void()> onCheck, bool showsCheck, bool savesOnFocusLoss,
                QWidget* parent = nullptr);

  QString value() const;
  void setValue(const QString& value);
  void setChecking(bool checking);
  bool checking() const { return m_checking; }
  const std::optional<QString>& committed() const { return m_committed; }
  QLineEdit* lineEdit() const;
  BrevioField* field() const { return m_field; }
  SettingsSecondaryButton* checkButton() const { return m_check; }

  // What Return and a focus loss do.
  void commit();
  void commitOnFocusLoss();

 Q_SIGNALS:
  void valueChanged(const QString& value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshButton();

  BrevioField* m_field;
  SettingsSecondaryButton* m_check = nullptr;
  std::function<void()> m_onCheck;
  bool m_savesOnFocusLoss;
  bool m_checking = false;
  std::optional<QString> m_committed;
};

// The result of the last save and check as a caption, or a small
// "Checking…" line; nothing while idle.
class BrainProbeStatus : public QWidget {
  Q_OBJECT

 public:
  explicit BrainProbeStatus(QWidget* parent = nullptr);
  void setState(const BrainProbeState& state);
  const BrainProbeState& state() const { return m_state; }
  QString shownText() const;

 private:
  BrainProbeState m_state;
  QWidget* m_checking;
  class SettingCaption* m_caption;
};

}  // namespace brevio
