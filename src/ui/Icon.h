#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QPainter;

namespace brevio {

// The application's own glyphs, each drawn in a 24 x 24 unit box.
enum class AppIcon {
  calendar, caretDown, chatCircleText, check, checkBold, checkCircle, copy, detach, ellipsis, export_, gear, gift,
  image, key, library, magnifyingGlass, microphone, pause, pencil, play, pushPin, pushPinFill, record, sparkle,
  speakerHigh, tag, terminal, trash, users, videoCamera, warning, warningFill, x, webcam, lightbulb, celebrate,
  phone, gearFill, keyFill, microphoneFill, pauseFill, phoneFill, playFill, sparkleFill, terminalFill, usersFill,
  checkCircleFill
};

enum class IconWeight { regular, bold, fill };
enum class IconMotionVariant { standard, nav, lidHold };

QString appIconName(AppIcon icon);
std::optional<AppIcon> appIconFromName(const QString& name);
QList<AppIcon> allAppIcons();

// The vector data of the glyphs: stroked paths (with their widths in glyph
// units) and an optional fill per layer.
namespace IconVector {

struct Layer {
  QList<std::pair<double, QPainterPath>> strokes;
  QPainterPath fill;
  QPointF origin{12, 12};
};

const QList<Layer>& layers(AppIcon icon);
// The box the glyph's ink covers, in glyph units; (0, 0, 24, 24) when empty.
QRectF inkBounds(AppIcon icon);

}  // namespace IconVector

// Draws `icon` centred in `rect` (a square; one unit is rect.width() / 24) in
// one colour: fills with the even-odd rule, strokes with round caps and joins.
// `flushLeft` moves the ink to the rect's leading edge.
void paintIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color, bool flushLeft = false);

// The glyph view: `icon` centred in a size x size square, in the colour
// `color` answers for this widget at paint time. It records the hover gate
// and the motion trigger its control hands it; the motion engine that plays
// choreographies from them belongs to the icon set.
class Icon : public QWidget {
  Q_OBJECT

 public:
  using ColorSource = std::function<QColor(const QWidget*)>;

  Icon(AppIcon icon, double size, ColorSource color, IconWeight weight = IconWeight::bold,
       IconMotionVariant motion = IconMotionVariant::standard, bool flushLeft = false, QWidget* parent = nullptr);

  AppIcon icon() const { return m_icon; }
  void setIcon(AppIcon icon);
  void setColor(ColorSource color);
  QColor currentColor() const { return m_color ? m_color(this) : QColor(Qt::black); }
  IconMotionVariant motionVariant() const { return m_motion; }
  void setMotionActive(bool active) { m_motionActive = active; }
  bool motionActive() const { return m_motionActive; }
  void setMotionTrigger(qint64 trigger) { m_trigger = trigger; }
  qint64 motionTrigger() const { return m_trigger; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon m_icon;
  double m_size;
  ColorSource m_color;
  IconWeight m_weight;
  IconMotionVariant m_motion;
  bool m_flushLeft;
  bool m_motionActive = false;
  qint64 m_trigger = 0;
};

}  // namespace brevio
