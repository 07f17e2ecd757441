#pragma once

#include "ui/HoverEffect.h"
#include "ui/Icon.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QFont>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace brevio {

// A padded capsule with a tinted fill, an optional hairline, an optional
// glass fill and the shared hover effect.
struct CapsuleButtonStyle {
  DynamicColor fill = Theme::ink07();
  std::optional<DynamicColor> stroke = Theme::ink12();
  double hPadding = 12;
  double vPadding = 6;
  std::optional<double> height;
  bool fillsWidth = false;
  bool flatten = false;
  HoverRole role = HoverRole::normal;
  double scale = 1.05;
  bool hover = true;
  bool iconMotion = false;
  bool glass = false;
};

// A square hit area with an optional circle fill, hairline and glass disc.
struct RoundIconButtonStyle {
  double size = 26;
  std::optional<DynamicColor> fill;
  bool hairline = false;
  bool glass = false;
  HoverRole role = HoverRole::normal;
  bool hover = true;
  double scale = 1.05;
  bool iconMotion = false;
  bool iconHeld = false;
};

// The call-to-action capsule: loud (ink capsule under two soft shadows) or
// quiet (a faint capsule with a hairline, optionally over glass).
struct PrimaryCTAButtonStyle {
  bool loud = true;
  bool glassWhenQuiet = false;
  bool glass = false;
  double hPadding = 16;
  double vPadding = 0;
  std::optional<double> height;
  bool fillsWidth = false;
};

// A capsule plate of fixed height with a fill, an optional hairline and an
// always-on hover effect.
struct PlateButtonStyle {
  DynamicColor fill = Theme::ink07();
  std::optional<DynamicColor> stroke;
  double height = 32;
  double hPadding = 14;
  bool fillsWidth = false;
  bool flatten = false;
  double scale = 1.02;
};

using ButtonStyle = std::variant<CapsuleButtonStyle, RoundIconButtonStyle, PrimaryCTAButtonStyle, PlateButtonStyle>;

// What a styled button shows: a text in a font and colour, or a glyph of a
// given size drawn by a callback.
struct ButtonLabel {
  QString text;
  QFont font = Theme::system12();
  std::optional<DynamicColor> color;  // the primary label colour when absent
  QSizeF glyphSize;
  std::function<void(QPainter&, const QRectF&)> glyph;
  // A glyph of the icon set, drawn by the button itself so that its hover
  // and taps can move it; answers the glyph to show now. Takes the place of
  // `glyph` when set.
  std::function<AppIcon()> icon;
  IconMotionVariant iconMotion = IconMotionVariant::standard;
  std::function<QColor()> iconColor;
};

// A button drawn by one of the four styles. Pressed draws it whole at 0.75
// opacity; hover goes to the shared hover effect; the enabled state does not
// change the look (callers that show a disabled button dim it themselves with
// setDisabledOpacity).
class StyledButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit StyledButton(ButtonStyle style = CapsuleButtonStyle{}, QWidget* parent = nullptr);
  ~StyledButton() override;

  void setButtonStyle(const ButtonStyle& style);
  const ButtonStyle& buttonStyle() const { return m_style; }
  void setLabel(const ButtonLabel& label);
  const ButtonLabel& label() const { return m_label; }
  void setDisabledOpacity(double opacity);
  // An extra opacity for the whole button, for containers that fade it.
  void setLayerOpacity(double opacity);

  // The opacity the whole button is drawn at now (press and disabled dimming).
  double drawnOpacity() const;
  const HoverButtonEffect& hover() const { return *m_hover; }
  const IconMotionPlayer& iconMotion() const { return *m_iconMotion; }
  QSizeF labelSize() const;
  // The outline hover and clicks use: the capsule, or the full square.
  QPainterPath hitShape() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void hoverChanged(bool hovering);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

  // Draws the label centred in `rect`; subclasses may draw more.
  virtual void paintLabel(QPainter& painter, const QRectF& rect);
  // The capsule style's fill for this frame; subclasses may ease it.
  virtual QColor capsuleFill(const CapsuleButtonStyle& style, Appearance appearance) const;
  // Plays the label glyph's motion once, as a tap does.
  void triggerIconMotion(qint64 count);

 private:
  void pointerAt(QPointF position);
  // The hover gate reaches the glyph one event-loop turn after the hover
  // changes, so a button shown held still plays its glyph's motion.
  void updateIconGate();
  void applyStyle();
  HoverButtonEffect::Options hoverOptions() const;

  ButtonStyle m_style;
  ButtonLabel m_label;
  double m_disabledOpacity = 1.0;
  double m_layerOpacity = 1.0;
  std::unique_ptr<HoverButtonEffect> m_hover;
  std::unique_ptr<IconMotionPlayer> m_iconMotion;
  ScaleEffect* m_scaleEffect = nullptr;
  bool m_reportedHover = false;
};

}  // namespace brevio
