#pragma once

#include "ui/IconMotion.h"
#include "ui/IconVector.h"

#include "platform/core/Clock.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace brevio {

enum class IconWeight { regular, bold, fill };

// Draws `icon` in `rect` (a square; one unit is rect.width() / 24) in one
// colour: fills with the even-odd rule, strokes with round caps and joins.
// `flushLeft` moves the ink to the rect's leading edge. With an engine, each
// layer is drawn moved and faded as the engine's springs say; layers of equal
// opacity are merged so their crossings are painted once.
void paintIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color, bool flushLeft = false,
               const IconMotionEngine* engine = nullptr);

// One group of layers drawn at one opacity, as paintIcon draws them.
struct IconLayerGroup {
  int opacityKey = 1000;  // opacity x 1000
  QList<int> layers;
};
QList<IconLayerGroup> iconLayerGroups(AppIcon icon, const IconMotionEngine* engine);

// Plays a glyph's choreography inside a widget: the icon's hover gate
// (`setActive`), its tap counter (`setTrigger`) and a frozen moment
// (`setFreeze`) start, release or pin the motion; a frame clock on the shared
// Clock repaints the widget while the springs move and stops once they rest.
class IconMotionPlayer {
 public:
  explicit IconMotionPlayer(QWidget* host);
  ~IconMotionPlayer();
  IconMotionPlayer(const IconMotionPlayer&) = delete;
  IconMotionPlayer& operator=(const IconMotionPlayer&) = delete;

  void setGlyph(AppIcon icon, IconMotionVariant variant);
  void setActive(bool active);
  void setTrigger(qint64 trigger);
  void setFreeze(std::optional<double> seconds);

  bool isActive() const { return m_active; }
  qint64 trigger() const { return m_trigger; }
  bool isAnimating() const { return m_animating; }
  const IconMotionEngine& engine() const { return m_engine; }

  void paint(QPainter& painter, const QRectF& rect, const QColor& color, bool flushLeft) const;

 private:
  void play(bool engaged);
  void frame();

  QWidget* m_host;
  AppIcon m_icon = AppIcon::check;
  IconMotionVariant m_variant = IconMotionVariant::standard;
  bool m_active = false;
  qint64 m_trigger = 0;
  std::optional<double> m_freeze;
  IconMotionEngine m_engine;
  bool m_animating = false;
  std::unique_ptr<ClockTimer> m_frames;
};

// The glyph view: `icon` centred in a size x size square, in the colour
// `color` answers for this widget at paint time, moving when the control
// around it hovers (setMotionActive) or taps (setMotionTrigger) it.
class Icon : public QWidget {
  Q_OBJECT

 public:
  using ColorSource = std::function<QColor(const QWidget*)>;

  Icon(AppIcon icon, double size, ColorSource color, IconWeight weight = IconWeight::bold,
       IconMotionVariant motion = IconMotionVariant::standard, bool flushLeft = false, QWidget* parent = nullptr);
  ~Icon() override;

  AppIcon icon() const { return m_icon; }
  void setIcon(AppIcon icon);
  void setColor(ColorSource color);
  QColor currentColor() const { return m_color ? m_color(this) : QColor(Qt::black); }
  IconWeight weight() const { return m_weight; }
  IconMotionVariant motionVariant() const { return m_motion; }
  void setMotionActive(bool active) { m_player->setActive(active); }
  bool motionActive() const { return m_player->isActive(); }
  void setMotionTrigger(qint64 trigger) { m_player->setTrigger(trigger); }
  qint64 motionTrigger() const { return m_player->trigger(); }
  void setMotionFreeze(std::optional<double> seconds) { m_player->setFreeze(seconds); }
  const IconMotionPlayer& motion() const { return *m_player; }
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
  std::unique_ptr<IconMotionPlayer> m_player;
};

}  // namespace brevio
