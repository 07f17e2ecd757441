#pragma once

#include "ui/SettingsContainers.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace brevio {

class BrevioField;
class SettingsFieldRow;

// The three entries of an OpenAI-compatible server: base address, model and
// an optional key. It stores nothing; Return in any entry, and focus leaving
// all three with changed values, run the caller's save-and-check.
class CustomEndpointFields : public QWidget {
  Q_OBJECT

 public:
  CustomEndpointFields(const QString& base, const QString& model, const QString& key, std::function<void()> onCheck,
                       QWidget* status, QWidget* parent = nullptr);

  QLineEdit* baseEdit() const;
  QLineEdit* modelEdit() const;
  QLineEdit* keyEdit() const;
  // [base, model, key], each trimmed of spaces and tabs only.
  QStringList currentValues() const;
  const std::optional<QStringList>& committed() const { return m_committed; }
  void setCaption(const std::optional<QString>& caption, SettingCaption::Tone tone);
  SettingCaption* caption() const { return m_caption; }

  void commit();
  // Focus moved from `from` to `to`; leaving the three entries may commit.
  void focusMoved(QWidget* from, QWidget* to);

 Q_SIGNALS:
  void edited();

 private:
  bool ownsEntry(QWidget* widget) const;

  BrevioField* m_base;
  BrevioField* m_model;
  BrevioField* m_key;
  SettingCaption* m_caption = nullptr;
  std::function<void()> m_onCheck;
  std::optional<QStringList> m_committed;
};

}  // namespace brevio
