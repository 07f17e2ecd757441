#include "ui/SnowLeopardShelf.h"

#include "platform/core/Clock.h"
#include "ui/HoverEffect.h"
#include "ui/UiEnvironment.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <numbers>

namespace brevio {

namespace {

constexpr double baseline = 137;
constexpr double pictureScale = 1.2427184466019416;  // 1024 / 824
constexpr double bounceSeconds = 0.62;

struct Keyframe {
  double value;
  double duration;
};
constexpr std::array<Keyframe, 5> bounceKeyframes{{{-26, 0.1736}, {0, 0.1488}, {-9, 0.1116}, {0, 0.0992}, {0, 0.0868}}};

QColor rgba(int r, int g, int b, double a) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, float(a)); }

double smooth(double u) { return u * u * (3 - 2 * u); }

}  // namespace

SnowLeopardShelf::Layout SnowLeopardShelf::layout(int count, double width, std::optional<QPointF> pointer,
                                                   double magnify) {
  Layout out;
  const int n = std::max(0, count);
  const double gaps = n >= 2 ? 3.0 * (n - 1) : 0.0;
  double s = (width - 14 - gaps) / (44.0 * n + 48 + 77);
  s = (s >= 0.5) ? std::min(s, 1.0) : 0.5;  // also when the division gives no number
  const double base = 44 * s;
  const double growth = 72 * s - base;
  const double radius = 132 * s;
  const double step = base + 3;

  QList<double> sizes;
  double total = gaps;
  for (int i = 0; i < n; ++i) {
    const double centre = width / 2 - (n * base + gaps) / 2 + base / 2 + i * step;
    double size = base;
    if (pointer) {
      const double d = std::abs(pointer->x() - centre);
      if (d < radius) size = (std::cos(std::numbers::pi * d / radius) + 1) * growth * 0.5 * magnify + base;
    }
    sizes.append(size);
    total += size;
  }
  double x = width / 2 - total / 2;
  for (int i = 0; i < n; ++i) {
    const double size = sizes.at(i);
    out.frames.append(QRectF(x, baseline - size, size, size));
    x += size + 3;
  }
  if (pointer) {
    for (int i = 0; i < n; ++i) {
      const QRectF& f = out.frames.at(i);
      if (pointer->x() >= f.left() && pointer->x() < f.right() && pointer->y() >= f.top() && pointer->y() < f.bottom()) {
        out.hot = i;
        break;
      }
    }
  }
  out.rowWidth = total + 2 * (24 * s);
  out.rowRect = QRectF(width / 2 - out.rowWidth / 2, 0, out.rowWidth, shelfHeight);
  return out;
}

double SnowLeopardShelf::bounceOffset(double seconds) {
  if (seconds <= 0 || seconds >= bounceSeconds) return 0;
  double start = 0;
  double from = 0;
  for (const Keyframe& frame : bounceKeyframes) {
    if (seconds < start + frame.duration) return from + (frame.value - from) * smooth((seconds - start) / frame.duration);
    start += frame.duration;
    from = frame.value;
  }
  return 0;
}

SnowLeopardShelf::SnowLeopardShelf(const QList<AppIconChoice>& items, AppIconChoice selection,
                                   std::function<void(AppIconChoice)> onPick, QWidget* parent)
    : QWidget(parent), m_items(items), m_selection(selection), m_onPick(std::move(onPick)), m_ticker(this, [this] {
        if (m_magnify.isAnimating() || m_pillFade.isAnimating()) return true;
        for (const AnimatedValue& pearl : m_pearl)
          if (pearl.isAnimating()) return true;
        const qint64 now = Clock::shared().monotonic().count();
        for (qint64 started : m_bounceStartMs)
          if (now - started < qint64(bounceSeconds * 1000)) return true;
        return false;
      }) {
  setMouseTracking(true);
  setFixedHeight(int(shelfHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  installShelfAccessibility();
  setAccessibleName(QStringLiteral("App icons"));
  for (AppIconChoice item : m_items) m_pearl[int(item)].jumpTo(item == selection ? 1 : 0);
}

QSize SnowLeopardShelf::sizeHint() const { return QSize(800, int(shelfHeight)); }

void SnowLeopardShelf::setSelection(AppIconChoice selection) {
  m_selection = selection;
  for (AppIconChoice item : m_items) m_pearl[int(item)].animateTo(item == selection ? 1 : 0, Curve::easeInOut(0.25));
  m_ticker.kick();
}

SnowLeopardShelf::Layout SnowLeopardShelf::currentLayout() const {
  return layout(int(m_items.size()), width(), m_pointer, m_magnify.value());
}

std::optional<int> SnowLeopardShelf::hotIndex() const {
  if (!m_hovering) return std::nullopt;
  return currentLayout().hot;
}

void SnowLeopardShelf::pointerAt(QPointF location) {
  // The range is measured with the stored state, so a magnified (wider) row
  // keeps the magnification on further out than where it switched on.
  const Layout state = layout(int(m_items.size()), width(), m_pointer, m_magnify.target());
  if (location.x() >= state.rowRect.left() && location.x() <= state.rowRect.right()) {
    m_pointer = location;
    m_hovering = true;
    if (m_magnify.target() < 1) m_magnify.animateTo(1, Curve::easeOut(0.22));
  } else {
    pointerEnded();
    return;
  }
  const std::optional<int> hot = hotIndex();
  if (hot != m_pillIndex) {
    // A new name comes in; the old one leaves at once.
    m_pillIndex = hot;
    m_pillFade.jumpTo(0);
  }
  if (hot) m_pillFade.animateTo(1, Curve::easeOut(0.12));
  m_ticker.kick();
}

void SnowLeopardShelf::pointerEnded() {
  if (!m_hovering) return;
  m_hovering = false;  // the pointer stays, so icons shrink back around it
  m_magnify.animateTo(0, Curve::easeOut(0.22));
  m_pillFade.animateTo(0, Curve::easeOut(0.12));
  m_ticker.kick();
}

void SnowLeopardShelf::pick(AppIconChoice choice) {
  if (!UiEnvironment::reduceMotion(this)) {
    m_bounces[int(choice)] += 1;
    m_bounceStartMs[int(choice)] = Clock::shared().monotonic().count();
    m_ticker.kick();
  }
  if (m_onPick) m_onPick(choice);
}

void SnowLeopardShelf::mouseMoveEvent(QMouseEvent* event) { pointerAt(event->position()); }

void SnowLeopardShelf::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  pointerEnded();
}

void SnowLeopardShelf::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Layout now = layout(int(m_items.size()), width(), event->position(), m_magnify.value());
  if (now.hot) pick(m_items.at(*now.hot));
}

void SnowLeopardShelf::paintFloor(QPainter& painter, const Layout& shelf) const {
  const double slant = 22;
  const double wc = shelf.rowWidth;
  const double h = 41;
  painter.save();
  painter.translate(width() / 2.0 - wc / 2, shelfHeight - h);
  // Shadow under the front edge.
  const QRectF shadow(0.03 * wc, h + 12 - 18, 0.94 * wc, 18);
  QRadialGradient shadowGradient(shadow.center(), 9);
  shadowGradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.55f));
  shadowGradient.setColorAt(0.6, QColor::fromRgbF(0, 0, 0, 0.22f));
  shadowGradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
  QPainterPath ellipse;
  ellipse.addEllipse(shadow);
  painter.fillPath(ellipse, shadowGradient);

  QPainterPath trapezoid;
  trapezoid.moveTo(slant, 0);
  trapezoid.lineTo(wc - slant, 0);
  trapezoid.lineTo(wc, h);
  trapezoid.lineTo(0, h);
  trapezoid.closeSubpath();
  painter.setClipPath(trapezoid);
  QLinearGradient body(0, 0, 0, h - 2);
  body.setColorAt(0.36, QColor::fromRgbF(1, 1, 1, 0));
  body.setColorAt(0.43, QColor::fromRgbF(1, 1, 1, 0.42f));
  body.setColorAt(0.44, QColor::fromRgbF(1, 1, 1, 0.7f));
  body.setColorAt(0.45, QColor::fromRgbF(1, 1, 1, 0.22f));
  body.setColorAt(0.46, QColor::fromRgbF(1, 1, 1, 1.0f));
  body.setColorAt(0.54, QColor::fromRgbF(1, 1, 1, 0.405f));
  painter.fillRect(QRectF(0, 0, wc, h - 2), body);
  painter.fillRect(QRectF(slant, 0, wc - 2 * slant, 1), QColor::fromRgbF(1, 1, 1, 0.05f));
  painter.fillRect(QRectF(0, h - 2, wc, 1), QColor::fromRgbF(1, 1, 1, 0.27f));
  QLinearGradient lip(0, 0, wc, 0);
  lip.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.72f));
  lip.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.84f));
  lip.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.72f));
  painter.fillRect(QRectF(0, h - 1, wc, 1), lip);
  painter.restore();
}

void SnowLeopardShelf::paintIconAt(QPainter& painter, int index, const QRectF& frame, bool hot) const {
  const AppIconChoice item = m_items.at(index);
  const QImage image = appIconImage(item);
  const QPointF centre = frame.center();
  const QRectF picture(centre.x() - frame.width() * pictureScale / 2, centre.y() - frame.height() * pictureScale / 2,
                       frame.width() * pictureScale, frame.height() * pictureScale);

  // Reflection: the picture mirrored upside down in a 17-pt band under the
  // icon, faded by a gradient over the icon's width and drawn at 0.42.
  if (!image.isNull()) {
    const double w = frame.width();
    const double dpr = devicePixelRatioF();
    QImage band(QSize(int(std::ceil(w * dpr)), int(std::ceil(17 * dpr))), QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(dpr);
    band.fill(Qt::transparent);
    {
      QPainter reflection(&band);
      reflection.setRenderHint(QPainter::SmoothPixmapTransform);
      reflection.translate(w / 2, 0);
      reflection.scale(1, -1);
      // The mirrored picture's top (the icon's bottom edge) meets the band's top.
      reflection.drawImage(QRectF(-w * pictureScale / 2, -w / 2 - w * pictureScale / 2, w * pictureScale,
                                  w * pictureScale),
                           image);
      reflection.resetTransform();
      QLinearGradient mask(0, 0, 0, w);
      mask.setColorAt(0, QColor(0, 0, 0, 255));
      mask.setColorAt(0.22, QColor::fromRgbF(0, 0, 0, 0.55f));
      mask.setColorAt(0.58, QColor(0, 0, 0, 0));
      reflection.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      reflection.fillRect(QRectF(0, 0, w, 17), mask);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * 0.42);
    painter.drawImage(QPointF(frame.left(), frame.bottom()), band);
    painter.restore();
  }

  const auto started = m_bounceStartMs.constFind(int(item));
  const double offset =
      started == m_bounceStartMs.constEnd()
          ? 0
          : bounceOffset(double(Clock::shared().monotonic().count() - *started) / 1000.0);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (image.isNull()) {
    painter.fillPath(roundedPath(frame.translated(0, offset).adjusted(2, 2, -2, -2), frame.width() * 0.22),
                     QColor::fromRgbF(0.5f, 0.5f, 0.55f, 0.6f));
  } else {
    painter.drawImage(picture.translated(0, offset), image);
  }
  painter.restore();

  // The pearl: centred 11 pt below the icon's bottom edge.
  const double pearl = m_pearl.value(int(item)).value();
  if (pearl > 0) {
    painter.save();
    painter.setOpacity(pearl);
    const QPointF at(centre.x(), frame.bottom() + 11);
    QRadialGradient halo(at, 12);
    halo.setColorAt(0, rgba(150, 210, 255, 0.4));
    halo.setColorAt(1, rgba(150, 210, 255, 0));
    QPainterPath haloPath;
    haloPath.addEllipse(QRectF(at.x() - 12, at.y() - 2, 24, 4));
    painter.fillPath(haloPath, halo);
    for (const auto& [radius, color] : {std::pair{7.5, rgba(80, 160, 255, 0.22)}, std::pair{4.5, rgba(110, 190, 255, 0.65)},
                                        std::pair{2.0, rgba(200, 235, 255, 0.95)}}) {
      QRadialGradient glow(at, 4 + radius);
      glow.setColorAt(0, color);
      glow.setColorAt(1, QColor(0, 0, 0, 0));
      painter.fillRect(QRectF(at.x() - 4 - radius, at.y() - 4 - radius, 8 + 2 * radius, 8 + 2 * radius), glow);
    }
    QRadialGradient bead(QPointF(at.x(), at.y() - 2.5 + 0.42 * 5), 4);
    bead.setColorAt(0, Qt::white);
    bead.setColorAt(0.28, Qt::white);
    bead.setColorAt(0.52, rgba(198, 235, 255, 1.0));
    bead.setColorAt(0.78, rgba(120, 200, 255, 0.0));
    QPainterPath beadPath;
    beadPath.addEllipse(QRectF(at.x() - 4, at.y() - 2.5, 8, 5));
    painter.fillPath(beadPath, bead);
    painter.restore();
  }

  // The name pill: its bottom edge 10 pt above the icon's top edge.
  if (hot && m_pillFade.value() > 0) {
    QFont font = Theme::systemFont(13, QFont::Bold);
    const QString name = displayName(item);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(name) + 24, metrics.height() + 13);
    const QRectF pill(centre.x() - size.width() / 2, frame.top() - 10 - size.height(), size.width(), size.height());
    painter.save();
    painter.setOpacity(m_pillFade.value());
    painter.fillPath(capsulePath(pill.translated(0, 4).adjusted(-2, -2, 2, 2)), QColor::fromRgbF(0, 0, 0, 0.12f));
    painter.fillPath(capsulePath(pill), rgba(34, 36, 42, 0.94));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.28f), 1));
    painter.drawPath(capsulePath(pill.adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.6f));
    painter.drawText(pill.adjusted(12, 6 + 1, -12, -7 + 1), Qt::AlignCenter, name);
    painter.setPen(Qt::white);
    painter.drawText(pill.adjusted(12, 6, -12, -7), Qt::AlignCenter, name);
    painter.restore();
  }
}

void SnowLeopardShelf::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Layout now = currentLayout();
  paintFloor(painter, now);
  // The pill of the last hot icon fades out after the hover ends.
  for (int i = 0; i < m_items.size(); ++i) paintIconAt(painter, i, now.frames.at(i), m_pillIndex == i);
}

}  // namespace brevio
