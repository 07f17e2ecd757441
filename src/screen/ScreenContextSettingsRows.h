#pragma once

#include <QWidget>

#include <functional>

namespace brevio {

class SettingsControlRow;
class SettingsMenuLabel;
class SettingsToggleRow;

// The settings rows of screen context: the switch "Include screen", with
// what keeps it from working, and, while it is on, "Keep screenshots" and
// the consent to have frames described by the meeting's model.
class ScreenContextSettingsRows : public QWidget {
  Q_OBJECT

 public:
  // `keepDaysChanged` runs after a new keep-days value is stored (the
  // retention run that removes what the new limit no longer keeps).
  explicit ScreenContextSettingsRows(std::function<void()> keepDaysChanged, QWidget* parent = nullptr);

  SettingsToggleRow* includeRow() const { return m_include; }
  SettingsControlRow* keepRow() const { return m_keep; }
  SettingsToggleRow* describeRow() const { return m_describe; }
  SettingsMenuLabel* keepMenu() const { return m_keepMenu; }

  void setKeepDays(int days);
  static QString keepDaysLabel(int days);

 protected:
  bool event(QEvent* event) override;

 private:
  void toggleChanged(bool on);
  void refresh();

  std::function<void()> m_keepDaysChanged;
  bool m_enabled = false;
  bool m_granted = false;
  int m_keepDays = 30;
  SettingsToggleRow* m_include = nullptr;
  SettingsControlRow* m_keep = nullptr;
  SettingsMenuLabel* m_keepMenu = nullptr;
  SettingsToggleRow* m_describe = nullptr;
  QWidget* m_keepLine = nullptr;
  QWidget* m_describeLine = nullptr;
};

}  // namespace brevio
