#pragma once

#include "library/window/SettingsModal.h"
#include "library/window/SettingsTab.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace brevio {

// Whether the sidebar offers a tab: the Dictation, Team and iPhone panes
// come from other folders and are offered once the application provides them.
bool settingsTabOffered(SettingsTab tab);

// The pane of the selected settings tab. The selection is the host's when a
// binding is given, else the view's own. Built anew for every tab change, so
// a pane always shows the values stored when it appeared.
class SettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsView(std::optional<SettingsTabBinding> external = std::nullopt, QWidget* parent = nullptr);
  ~SettingsView() override;

  SettingsTab currentTab() const;
  void setCurrentTab(SettingsTab tab);
  QWidget* pane() const { return m_pane; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildPane();
  void disappearing();
  // Scrolls the pane to the section a caller asked for, once it is laid out.
  void revealPendingSection();

  std::optional<SettingsTabBinding> m_external;
  SettingsTab m_ownTab = SettingsTab::General;
  std::optional<SettingsTab> m_builtTab;
  QPointer<QWidget> m_pane;
  bool m_appeared = false;
};

}  // namespace brevio
