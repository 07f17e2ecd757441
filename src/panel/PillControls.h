#pragma once

#include "ui/ButtonStyles.h"
#include "ui/RoundIconButton.h"

#include <functional>
#include <optional>

namespace brevio {

// The pill family's glyph-and-text line: a 14-point glyph in `tint`, the
// text in `ink`, and an optional faded trailing glyph.
struct PillLabel {
  AppIcon icon;
  QString label;
  QColor tint;
  QColor ink;
  std::optional<AppIcon> trailing;

  // The parts laid out in a row, spacing 4.
  QSizeF size() const;
  void paint(QPainter& painter, const QRectF& rect) const;
};

// A faint capsule with a glyph and a short label ("Record"); selected draws
// it as a near-opaque capsule in the primary colour with contrasting ink.
class PillButton : public StyledButton {
  Q_OBJECT

 public:
  PillButton(AppIcon icon, const QString& label, const QColor& tint, bool selected, std::function<void()> action,
             QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  QString text() const { return m_text; }
  // What the label draws now, after the environment's colour scheme.
  PillLabel currentLabel() const;

 private:
  AppIcon m_icon;
  QString m_text;
  QColor m_tint;
  bool m_selected;
};

// The small round close button at the end of a prompt; its cross brightens
// while hovered.
class PillDismissButton : public RoundIconButton {
  Q_OBJECT

 public:
  PillDismissButton(bool onDark, std::function<void()> action, QWidget* parent = nullptr);

  bool isHovered() const { return m_hover; }
  QColor glyphColor() const;

 private:
  bool m_onDark;
  bool m_hover = false;
};

}  // namespace brevio
