#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"
#include "ui/LedgelineKit/PanelShadows.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace brevio {

class Ledgeline;
class NotchView;
class NotchlessView;

// The root of what the kit's window shows: the panel over the notch for the
// notch style, the floating card otherwise, with the panel's drop shadows
// under it and the style handed down to all content. It tells its window
// the shape the panel draws, which is where the window takes clicks.
class NotchContentView : public QWidget {
  Q_OBJECT

 public:
  // `style` is already resolved for the screen (notch or floating).
  NotchContentView(Ledgeline* ledgeline, LedgelineStyle style, QWidget* parent = nullptr);

  // This view passed through the controller's root wrapper: what the
  // window hosts.
  QWidget* wrapped();

  const LedgelineStyle& style() const { return m_style; }
  NotchView* notchView() const { return m_notchView; }
  NotchlessView* notchlessView() const { return m_notchlessView; }
  // The outline drawn now, in this view's coordinates.
  QPainterPath presentedShape() const;
  PanelShadows shadows() const;
  int geometryNamespace() const { return m_namespace; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void shapeChanged();

  QPointer<Ledgeline> m_ledgeline;
  LedgelineStyle m_style;
  int m_namespace;
  NotchView* m_notchView = nullptr;
  NotchlessView* m_notchlessView = nullptr;
};

}  // namespace brevio
