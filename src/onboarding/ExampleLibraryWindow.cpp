#include "onboarding/ExampleLibraryWindow.h"

#include "library/window/LibraryView.h"
#include "ui/Glass.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <memory>

namespace brevio {
namespace {

constexpr double kCornerRadius = 14;

}  // namespace

ExampleLibraryWindow::ExampleLibraryWindow(LibraryState& state, QWidget* parent) : QWidget(parent), m_state(state) {
  setAccessibleName(QStringLiteral("Example library"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The view goes with the window, at once: the state it shows goes right
// after, and a view left for the event loop would answer a settings change
// or a vault change over that freed state.
ExampleLibraryWindow::~ExampleLibraryWindow() = default;

double ExampleLibraryWindow::scaleFor(const QSizeF& available) {
  return std::min(available.width() * 0.72 / kViewSize.width(), std::max(available.height(), 120.0) / kViewSize.height());
}

void ExampleLibraryWindow::setScale(double scale) {
  m_scale = scale;
  setFixedSize(scaledSize());
  update();
}

QSize ExampleLibraryWindow::scaledSize() const {
  return QSize(int(kViewSize.width() * m_scale), int(kViewSize.height() * m_scale));
}

const QPixmap& ExampleLibraryWindow::picture() {
  if (!m_picture.isNull()) return m_picture;
  // Rendered once, off screen, from the real view over the example state.
  auto view = std::make_unique<LibraryView>(m_state, nullptr);
  view->setAttribute(Qt::WA_DontShowOnScreen);
  view->resize(kViewSize);
  view->show();
  QPixmap picture(kViewSize * devicePixelRatioF());
  picture.setDevicePixelRatio(devicePixelRatioF());
  picture.fill(Theme::surface().resolve(view.get()));
  // The view carries its own search field at the top of its sidebar.
  view->render(&picture);
  m_picture = picture;
  view->hide();
  m_view = std::move(view);
  return m_picture;
}

void ExampleLibraryWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = kCornerRadius * m_scale;
  QPainterPath shape;
  shape.addRoundedRect(frame, radius, radius);
  painter.save();
  painter.setClipPath(shape);
  painter.drawPixmap(frame, picture(), QRectF(QPointF(0, 0), picture().size()));
  painter.restore();
  painter.setPen(QPen(QColor(255, 255, 255, 31), 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

}  // namespace brevio
