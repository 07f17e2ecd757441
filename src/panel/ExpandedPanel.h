#pragma once

#include "panel/BrevioModel.h"
#include "ui/Theme.h"

#include <QWidget>

namespace brevio {

// The open panel's content at its fixed width of 560 points, and exactly 360
// tall while a recording runs (idle, as tall as its content). Hangs from the
// notch as it is; the floating card wraps it in PanelChrome.
class ExpandedPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 560;
  static constexpr int kRecordingHeight = 360;

  ExpandedPanel(BrevioModel& model, PanelTheme theme, bool liquidGlass, QWidget* parent = nullptr);

  PanelTheme theme() const { return m_theme; }
  bool liquidGlass() const { return m_liquidGlass; }
  QWidget* content() const { return m_content; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void modelChanged();

  BrevioModel& m_model;
  PanelTheme m_theme;
  bool m_liquidGlass;
  QWidget* m_content;
  BrevioModel::Mode m_mode;
};

// The floating card: the expanded panel with a 15-point margin on every
// edge, hanging from the top of whatever height it is given.
class PanelChrome : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMargin = 15;

  PanelChrome(BrevioModel& model, PanelTheme theme, bool liquidGlass, QWidget* parent = nullptr);

  ExpandedPanel* panel() const { return m_panel; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  ExpandedPanel* m_panel;
};

}  // namespace brevio
