#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"
#include "ui/glass/LiquidGlassBake.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QPainter;
class QWidget;

namespace brevio {

// The glass one view draws on X11, where no compositor blurs what lies
// behind a window: the bake of the desktop picture under the view's shape.
// A new bake is asked for once the shape has held its place on screen for a
// moment (a panel that is still moving would bake every frame); meanwhile
// the last picture is stretched over the shape.
class LiquidGlassSurface : public QObject {
  Q_OBJECT

 public:
  explicit LiquidGlassSurface(QWidget* view);

  // Draws the glass over `rect` (view coordinates) for a shape of `surface`
  // and radii. False while no picture has been baked yet: the caller draws
  // its stand-in.
  bool paint(QPainter& painter, const QRectF& rect, NotchBackgroundSurface surface, double topCornerRadius,
             double bottomCornerRadius);

  // The picture on show and the geometry it was baked for (tests).
  const QImage& picture() const { return m_picture; }
  std::optional<LiquidGlassBake::Request> bakedFor() const { return m_bakedFor; }
  // Whether a bake was started and has not come back yet (tests).
  bool bakeUnderWay() const { return m_underWay; }

 signals:
  void baked();

 private:
  // A window moved without repainting still needs the picture under its
  // new place.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void watchWindow();

  std::optional<LiquidGlassBake::Request> requestFor(const QRectF& rect, NotchBackgroundSurface surface,
                                                     double topCornerRadius, double bottomCornerRadius) const;
  void bakeWanted();

  QPointer<QWidget> m_view;
  QPointer<QWidget> m_window;
  QImage m_picture;
  std::optional<LiquidGlassBake::Request> m_bakedFor;
  std::optional<LiquidGlassBake::Request> m_wanted;
  QTimer m_settle;
  int m_generation = 0;
  bool m_underWay = false;
};

}  // namespace brevio
