#pragma once

#include "ui/Animation.h"
#include "ui/HoverEffect.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>

namespace brevio {

// The look of the glass pill: label font, whether the label area takes the
// whole offered width, and an optional accent that replaces the neutral tint.
struct GlassPillButtonStyle {
  QFont font;
  bool fillsWidth = false;
  std::optional<QColor> accent;
};

// A 38-pt glass pill (the library's record pill): a translucent tinted
// capsule that brightens and grows to 1.05 while hovered (no growth under
// reduce motion), with an opaque capsule behind it while the panels are
// captured. A destructive role stays on the button.
class GlassPillButton : public QAbstractButton {
  Q_OBJECT

 public:
  GlassPillButton(const QString& title, const GlassPillButtonStyle& style, QWidget* parent = nullptr);

  void setPillStyle(const GlassPillButtonStyle& style);
  const GlassPillButtonStyle& pillStyle() const { return m_style; }
  void setDestructive(bool destructive) { m_destructive = destructive; }
  bool isDestructive() const { return m_destructive; }

  bool isHovering() const { return m_hovering; }
  double currentScale() const;
  QColor tint() const;        // as drawn now (eased)
  QColor labelColor() const;
  // The label area's height: the font's line height even for an empty title.
  double labelLineHeight() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QColor tintFor(bool hovering) const;

  GlassPillButtonStyle m_style;
  bool m_destructive = false;
  bool m_hovering = false;
  AnimatedValue m_hoverMix;
  FrameTicker m_ticker;
};

}  // namespace brevio
