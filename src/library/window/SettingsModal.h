#pragma once

#include "library/window/SettingsTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace brevio {

class LibraryState;
class RoundIconButton;

// Reads and writes the selected settings tab wherever its owner keeps it.
struct SettingsTabBinding {
  std::function<SettingsTab()> get;
  std::function<void(SettingsTab)> set;
  // Calls `changed` after every change of the tab while `context` lives.
  std::function<void(QObject* context, std::function<void()> changed)> observe;
};

// The settings sidebar and pane live in the settings folder, above the
// library; the application hands in how to build them.
struct SettingsModalHooks {
  std::function<QWidget*(const SettingsTabBinding& selection, QWidget* parent)> makeNav;
  std::function<QWidget*(const SettingsTabBinding& selection, QWidget* parent)> makeView;
};
SettingsModalHooks& settingsModalHooks();

// The settings as a card over the library window: a dimmed scrim that closes
// them on a click, and a 760 x 540 card holding the sidebar and the pane of
// the selected tab. A tab change builds a new pane, so a pane always shows
// the stored values of the moment it appeared.
class SettingsModal : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kCardSize{760, 540};
  static constexpr int kWindowInset = 40;

  SettingsModal(LibraryState& state, QWidget* parent = nullptr);

  // Lowers the library's settings flag; the layer then removes the modal.
  void closeSettings();

  QWidget* card() const { return m_card; }
  QWidget* nav() const { return m_nav; }
  QWidget* pane() const { return m_pane; }
  RoundIconButton* closeButton() const { return m_close; }
  // The card's rectangle for a modal of the given size.
  static QRect cardRect(const QSize& modalSize);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SettingsTabBinding binding();
  void rebuildPane();
  // Text and fields in the card follow the window's appearance.
  void applyPalette();

  LibraryState& m_state;
  QWidget* m_card = nullptr;
  QWidget* m_nav = nullptr;
  QWidget* m_paneHost = nullptr;
  QPointer<QWidget> m_pane;
  RoundIconButton* m_close = nullptr;
};

}  // namespace brevio
