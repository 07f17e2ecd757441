#include "panel/LedgelineKit/NotchContentView.h"

#include "panel/LedgelineKit/Ledgeline.h"
#include "panel/LedgelineKit/LedgelinePanel.h"
#include "panel/LedgelineKit/NotchView.h"
#include "panel/LedgelineKit/NotchlessView.h"
#include "ui/LedgelineKit/LedgelineEnvironment.h"

#include <QPainter>

namespace brevio {

namespace {

int nextNamespace() {
  static int last = 0;
  return ++last;
}

}  // namespace

NotchContentView::NotchContentView(Ledgeline* ledgeline, LedgelineStyle style, QWidget* parent)
    : QWidget(parent), m_ledgeline(ledgeline), m_style(style), m_namespace(nextNamespace()) {
  setAttribute(Qt::WA_TranslucentBackground);
  LedgelineEnvironment::setNotchStyle(this, style);
  QWidget* panel = nullptr;
  if (style.kind == LedgelineStyle::Kind::notch) {
    m_notchView = new NotchView(ledgeline, this);
    connect(m_notchView, &NotchView::shapeChanged, this, &NotchContentView::shapeChanged);
    panel = m_notchView;
  } else {
    m_notchlessView = new NotchlessView(ledgeline, this);
    connect(m_notchlessView, &NotchlessView::shapeChanged, this, &NotchContentView::shapeChanged);
    panel = m_notchlessView;
  }
  panel->setGeometry(rect());
  // Shadows follow the state and the pointer.
  connect(ledgeline, &Ledgeline::changed, this, qOverload<>(&QWidget::update));
}

QWidget* NotchContentView::wrapped() {
  if (!m_ledgeline || !m_ledgeline->rootWrapper) return this;
  QWidget* root = m_ledgeline->rootWrapper(this);
  return root ? root : this;
}

QPainterPath NotchContentView::presentedShape() const {
  if (m_notchView) return m_notchView->presentedShape().translated(m_notchView->pos());
  if (m_notchlessView) return m_notchlessView->presentedShape().translated(m_notchlessView->pos());
  return {};
}

PanelShadows NotchContentView::shadows() const {
  if (!m_ledgeline) return {};
  return PanelShadows::forPanel(m_ledgeline->state(), m_ledgeline->hoverBehavior(), m_ledgeline->isHovering(),
                                m_ledgeline->backgroundProvider());
}

void NotchContentView::shapeChanged() {
  update();
  if (auto* panel = qobject_cast<LedgelinePanel*>(window())) {
    panel->setContentShape(presentedShape().translated(mapTo(panel, QPoint(0, 0))));
  }
}

void NotchContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_notchView) m_notchView->setGeometry(rect());
  if (m_notchlessView) m_notchlessView->setGeometry(rect());
}

void NotchContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_ledgeline) m_ledgeline->adoptGeometryNamespace(m_namespace);
  shapeChanged();
}

void NotchContentView::paintEvent(QPaintEvent*) {
  const QPainterPath shape = presentedShape();
  if (shape.isEmpty()) return;
  QPainter painter(this);
  for (const NotchPanelShadow& layer : shadows().drawn()) paintPanelShadow(painter, shape, layer);
}

}  // namespace brevio
