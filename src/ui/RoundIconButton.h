#pragma once

#include "ui/ButtonStyles.h"
#include "ui/Icon.h"

#include <functional>
#include <optional>

namespace brevio {

// The look and behaviour switches of a round icon button, with the values
// callers get when they set nothing.
struct RoundIconButtonOptions {
  double size = 26;
  std::optional<DynamicColor> fill;
  bool hairline = false;
  bool glass = false;
  HoverRole role = HoverRole::normal;
  std::optional<QString> tip;   // instant tooltip, shown at once
  std::optional<QString> help;  // the desktop's own tooltip
  bool motionOnTap = false;
  bool motionOnHover = false;
  bool motionHeld = false;
};

// A glyph label drawing `icon` at `size` in the colour `color` answers at
// paint time, moving with the choreographies of `motion`.
ButtonLabel iconLabel(AppIcon icon, double size, std::function<QColor()> color,
                      IconMotionVariant motion = IconMotionVariant::standard);

// The icon-only button used across the app: a glyph in a round (or glass)
// disc with the shared hover effect, an instant tooltip, an optional desktop
// tooltip and an accessibility label. Counts clicks while motionOnTap is on;
// the count is the glyph's motion trigger.
class RoundIconButton : public StyledButton {
  Q_OBJECT

 public:
  RoundIconButton(const RoundIconButtonOptions& options, const QString& label, std::function<void()> action,
                  const ButtonLabel& glyph, QWidget* parent = nullptr);

  void setOptions(const RoundIconButtonOptions& options);
  const RoundIconButtonOptions& options() const { return m_options; }
  void setGlyph(const ButtonLabel& glyph) { setLabel(glyph); }
  void setAction(std::function<void()> action) { m_action = std::move(action); }

  qint64 taps() const { return m_taps; }
  // Whether the glyph's hover motion is let through now.
  bool iconMotionActive() const { return hover().iconMotionOpen(); }

 Q_SIGNALS:
  // The glyph's motion trigger changed: play the motion once.
  void motionTriggered(qint64 taps);

 private:
  void handleClick();

  RoundIconButtonOptions m_options;
  std::function<void()> m_action;
  qint64 m_taps = 0;
};

}  // namespace brevio
