#pragma once

#include "library/window/SettingsModal.h"
#include "library/window/SettingsTab.h"
#include "settings/SettingsSheet.h"
#include "ui/IconVector.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <map>

namespace brevio {

class Icon;
class SlidingHoverList;

// One tab's glyph: the outline glyph, or the filled one while selected; it
// plays its motion each time the tab becomes selected after it was first
// shown.
class SettingsNavIcon : public QWidget {
  Q_OBJECT

 public:
  SettingsNavIcon(SettingsTab tab, bool selected, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  qint64 plays() const { return m_plays; }
  bool settled() const { return m_settled; }
  AppIcon shownGlyph() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  SettingsTab m_tab;
  bool m_selected;
  qint64 m_plays = 0;
  bool m_settled = false;
  Icon* m_icon;
};

// A sidebar row: the tab's glyph and title, 34 pt tall.
class SettingsNavRow : public QAbstractButton {
  Q_OBJECT

 public:
  SettingsNavRow(SettingsTab tab, bool selected, QWidget* parent = nullptr);
  SettingsTab tab() const { return m_tab; }
  void setSelected(bool selected);
  SettingsNavIcon* icon() const { return m_icon; }
  QSize sizeHint() const override { return {144, 34}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SettingsTab m_tab;
  bool m_selected;
  SettingsNavIcon* m_icon;
};

// The settings sidebar: one row per tab, "Send feedback" at its foot, and
// the feedback sheet. Up and down move the selection.
class SettingsNav : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsNav(SettingsTabBinding selection, QWidget* parent = nullptr);
  ~SettingsNav() override;

  SettingsNavRow* row(SettingsTab tab) const { return m_rows.at(tab); }
  QAbstractButton* feedbackRow() const { return m_feedback; }
  bool feedbackOpen() const { return m_sheet != nullptr; }
  SettingsSheet* feedbackSheet() const { return m_sheet; }
  void openFeedback();
  void closeFeedback();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();

  SettingsTabBinding m_selection;
  std::map<SettingsTab, SettingsNavRow*> m_rows;
  QAbstractButton* m_feedback = nullptr;
  QPointer<SettingsSheet> m_sheet;
};

}  // namespace brevio
