#pragma once

#include "ui/Animation.h"
#include "ui/AppIconChoice.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevio {

// A picker drawn as a row of application icons standing on a shelf: icons
// near the pointer grow, the one under it shows its name in a dark pill, the
// selected one has a glowing pearl beneath it, each has a faded reflection,
// and a picked icon bounces once. The shelf never changes the selection: it
// reports picks through onPick and shows the selection it is given.
void installShelfAccessibility();

class SnowLeopardShelf : public QWidget {
  Q_OBJECT

 public:
  static constexpr double shelfHeight = 156;

  struct Layout {
    QList<QRectF> frames;
    double rowWidth = 0;
    QRectF rowRect;
    std::optional<int> hot;
  };

  // The shelf's geometry for n items in width W with the pointer at P and
  // the magnification M (0..1).
  static Layout layout(int count, double width, std::optional<QPointF> pointer, double magnify);
  // The vertical offset of a bouncing icon `seconds` into its bounce.
  static double bounceOffset(double seconds);

  SnowLeopardShelf(const QList<AppIconChoice>& items, AppIconChoice selection,
                   std::function<void(AppIconChoice)> onPick, QWidget* parent = nullptr);

  const QList<AppIconChoice>& items() const { return m_items; }
  void setSelection(AppIconChoice selection);
  AppIconChoice selection() const { return m_selection; }

  // View state, for the owner and tests.
  std::optional<QPointF> pointer() const { return m_pointer; }
  bool isHovering() const { return m_hovering; }
  double magnifyTarget() const { return m_magnify.target(); }
  double magnify() const { return m_magnify.value(); }
  int bounces(AppIconChoice choice) const { return m_bounces.value(int(choice), 0); }
  // The layout drawn now (with the animated magnification).
  Layout currentLayout() const;
  std::optional<int> hotIndex() const;  // the hot icon while hovering
  double namePillOpacity() const { return m_pillFade.value(); }

  // Hover reports in the shelf's coordinates, and a pick.
  void pointerAt(QPointF location);
  void pointerEnded();
  void pick(AppIconChoice choice);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paintFloor(QPainter& painter, const Layout& layout) const;
  void paintIconAt(QPainter& painter, int index, const QRectF& frame, bool hot) const;

  QList<AppIconChoice> m_items;
  AppIconChoice m_selection;
  std::function<void(AppIconChoice)> m_onPick;
  std::optional<QPointF> m_pointer;
  bool m_hovering = false;
  AnimatedValue m_magnify;
  QHash<int, int> m_bounces;
  QHash<int, qint64> m_bounceStartMs;
  AnimatedValue m_pillFade;
  std::optional<int> m_pillIndex;
  QHash<int, AnimatedValue> m_pearl;
  FrameTicker m_ticker;
};

}  // namespace brevio
